#pragma once

#include "tools/testsupport/child_process.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A real X server (Xvfb on a free display number) with a light window manager (openbox), for the
// tests of what an operator sees of the windows' order and focus. Programs started afterwards,
// this one's Qt included, use it: DISPLAY is set and QT_QPA_PLATFORM is "xcb". Both are ended when
// the desktop is destroyed. The queries and clicks go through the X tools xprop, xwininfo and
// xdotool.
class XDesktop {
public:
    using Window = uint32_t;
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Geometry&) const = default;
    };

    XDesktop(int width, int height);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // True once the server answers and the window manager manages it; else why not.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The window with the focus as the window manager tells it; 0 for none.
    Window activeWindow() const;
    // The managed windows from the bottom of the window order to its top.
    std::vector<Window> stackingOrder() const;
    std::string title(Window window) const;
    // The first managed window whose title is title; 0 when none is.
    Window windowTitled(const std::string& title) const;
    // Where the window and its frame lie on the screen.
    std::optional<Geometry> geometry(Window window) const;
    // The widths of the window manager's frame around the window: left, right, top, bottom.
    std::vector<int> frameExtents(Window window) const;
    // True when above lies higher in the window order than below.
    bool isAbove(Window above, Window below) const;
    // A left click at a screen point.
    bool click(int x, int y) const;

private:
    std::string error_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
};

} // namespace testsupport
