/*
 * Starts Xvfb and openbox as child processes and answers questions about the desktop by running X
 * command-line tools and parsing their text output. The constructor reads the display number Xvfb
 * reports, exports DISPLAY and QT_QPA_PLATFORM, then waits for openbox to announce itself on the
 * root window; the queries mean something only when ready() holds. Window ids pass between the
 * tools as hex text.
 */
#include "tools/testsupport/x_desktop.h"

#include "tools/testsupport/wait.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace testsupport {

namespace {

// The X tools take ids as hex with 0x, so 4194311 becomes "0x400007".
std::string hex(XDesktop::Window window)
{
    std::ostringstream text;
    text << "0x" << std::hex << window;
    return text.str();
}

// The window ids of an xprop line such as "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400007".
std::vector<XDesktop::Window> windowIds(const std::string& text)
{
    std::vector<XDesktop::Window> ids;
    // Every 0x number in the text counts, in order, so the stacking list yields all its windows.
    static const std::regex id("0x[0-9a-fA-F]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        ids.push_back(static_cast<XDesktop::Window>(std::stoul(it->str(), nullptr, 16)));
    return ids;
}

// The whole xprop output for a property of the root window, error text included.
std::string rootProperty(const char* name)
{
    return runProgram({"xprop", "-root", name}).output;
}

} // namespace

XDesktop::XDesktop(int width, int height)
{
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server picks a free display number and writes it to its standard output.
    // -noreset: a server resets when its last client leaves, and one of the queries below may be
    // that client before the window manager connects; during the reset, on a busy machine, the
    // window manager's connection failed and it ended at once.
    server_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                screen, "-nolisten", "tcp", "-noreset"},
                                       ChildStreams{.pipeOutput = true});
    // Xvfb writes the display number as a line to its piped standard output; failing, or taking
    // over 60 s, leaves no number.
    const std::optional<std::string> number = server_->readLine(std::chrono::seconds(60));
    if (!server_->started() || !number || number->empty()) {
        error_ = "Xvfb did not start (package xvfb)";
        return;
    }
    ::setenv("DISPLAY", (":" + *number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
    // openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen; until
    // then xprop reports no window id.
    const bool managed = waitUntil(
        [] { return rootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
        std::chrono::seconds(60));
    if (!windowManager_->started() || !managed)
        error_ = "openbox did not manage display :" + *number + " (packages openbox, x11-utils)";
}

XDesktop::~XDesktop()
{
    // The window manager is stopped before the server it is connected to.
    if (windowManager_)
        windowManager_->stop();
    if (server_)
        server_->stop();
}

XDesktop::Window XDesktop::activeWindow() const
{
    const std::vector<Window> ids = windowIds(rootProperty("_NET_ACTIVE_WINDOW"));
    // No id, as when nothing has focus or xprop fails, gives 0.
    return ids.empty() ? 0 : ids.front();
}

std::vector<XDesktop::Window> XDesktop::stackingOrder() const
{
    return windowIds(rootProperty("_NET_CLIENT_LIST_STACKING"));
}

std::string XDesktop::title(Window window) const
{
    const std::string text = runProgram({"xprop", "-id", hex(window), "_NET_WM_NAME"}).output;
    // The title is the text between the first and last double quote, so quotes inside it are kept;
    // without a pair of quotes it is empty.
    const size_t open = text.find('"');
    const size_t close = text.rfind('"');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1)
                                                     : std::string();
}

XDesktop::Window XDesktop::windowTitled(const std::string& wanted) const
{
    // Titles are asked for bottom to top, one xprop run per window, so the lowest match wins.
    for (Window window : stackingOrder()) {
        if (title(window) == wanted)
            return window;
    }
    return 0;
}

std::optional<XDesktop::Geometry> XDesktop::geometry(Window window) const
{
    const std::string text = runProgram({"xwininfo", "-id", hex(window)}).output;
    const auto field = [&](const char* name) -> std::optional<int> {
        const size_t at = text.find(name);
        if (at == std::string::npos)
            return std::nullopt;
        // atoi skips the spaces after the label and yields 0 for text that is not a number.
        return std::atoi(text.c_str() + at + std::string(name).size());
    };
    const auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
    const auto width = field("Width:"), height = field("Height:");
    // Any missing label, as when xwininfo cannot find the window, gives nothing.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Geometry{*x, *y, *width, *height};
}

std::vector<int> XDesktop::frameExtents(Window window) const
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 21, 5"
    const std::string text = runProgram({"xprop", "-id", hex(window), "_NET_FRAME_EXTENTS"}).output;
    std::vector<int> widths;
    // For "= 1, 1, 21, 5" the text after '=' splits on commas into 1, 1, 21 and 5; without '=' the
    // list is empty.
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return widths;
    std::istringstream values(text.substr(equals + 1));
    for (std::string value; std::getline(values, value, ',');)
        widths.push_back(std::atoi(value.c_str()));
    return widths;
}

bool XDesktop::isAbove(Window above, Window below) const
{
    const std::vector<Window> order = stackingOrder();
    const auto high = std::find(order.begin(), order.end(), above);
    const auto low = std::find(order.begin(), order.end(), below);
    // The order runs bottom to top, so a later position lies higher; a window missing from the
    // list is neither above nor below.
    return high != order.end() && low != order.end() && high > low;
}

bool XDesktop::click(int x, int y) const
{
    // --sync waits until the pointer has moved before clicking; the result is whether xdotool
    // exited with 0.
    return runProgram({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
               .exitCode == 0;
}

} // namespace testsupport
