// The station as an operator meets its windows on a real X server with a window manager and the
// real control library: the main window covers the display, every window the toolbar opens comes
// to the front with the focus and lies on the display, a question waits in front of the main
// window, a layout change leaves no old pixels behind (no cameras), and a lock holds against the
// window manager's close while a stand-in camera records. The screens are kept as pictures.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/control_rect.h"
#include "apps/station/liveview/toolbar_ids.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/wait.h"
#include "tools/testsupport/x_desktop.h"

namespace {

using namespace KLV::ToolbarButtonId;
using testsupport::XDesktop;

struct DisplaySize {
    int width;
    int height;
};

std::string displayName(const testing::TestParamInfo<DisplaySize>& size)
{
    return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
}

// The displays the main window is designed for and the test machines' usual one.
class DesktopWindowsTest : public testing::TestWithParam<DisplaySize> {
protected:
    void SetUp() override
    {
        desktop_ = std::make_unique<XDesktop>(kWidth, kHeight);
        ASSERT_TRUE(desktop_->ready()) << desktop_->error();
        ASSERT_NO_FATAL_FAILURE(beforeStation());
        ::setenv("LANG", "C", 1);
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        zorvel_ = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{ZORVEL_PROGRAM, "site.ini", "DISPLAY1", "admin", "quenk"},
            testsupport::ChildStreams{.showErrors = true});
        ASSERT_TRUE(zorvel_->started());
        ASSERT_TRUE(testsupport::waitUntil([&] { return (mainWindow_ = fullScreenWindow()) != 0; },
                                           std::chrono::seconds(60)))
            << "no window covers the display";
    }
    void TearDown() override
    {
        if (zorvel_)
            zorvel_->stop();
        zorvel_.reset();
        desktop_.reset();
    }

    // What the station finds when it starts, set up by a test of its own.
    virtual void beforeStation() {}

    XDesktop::Window fullScreenWindow() const
    {
        for (XDesktop::Window window : desktop_->stackingOrder()) {
            if (desktop_->geometry(window) == XDesktop::Geometry{0, 0, kWidth, kHeight})
                return window;
        }
        return 0;
    }
    // A click on a toolbar button of the main window (which lies at the display's origin).
    bool clickButton(int32_t id) const
    {
        const KLV::ControlRect rect = KLV::getControlRect(id, kWidth, kHeight);
        return desktop_->click(rect.x + rect.width / 2, rect.y + rect.height / 2);
    }
    // What the display shows now, kept with the test's pictures.
    QImage screen(const std::string& name) const
    {
        std::filesystem::create_directories(TEST_ARTEFACT_DIR);
        const std::string file = std::string(TEST_ARTEFACT_DIR) + "/desktop_" + std::to_string(kWidth) + "x" +
                                 std::to_string(kHeight) + "_" + name + ".png";
        EXPECT_EQ(testsupport::runProgram({SCREEN_GRAB_PROGRAM, file}).exitCode, 0);
        return QImage(QString::fromStdString(file));
    }
    // The main window's tiles as the screen shows them once wanted holds of them; the last picture
    // when that does not come about.
    QImage tilesOnceThey(const std::string& name, const std::function<bool(const QImage&)>& wanted) const
    {
        const QRect tiles(0, 41, kWidth - 112, kHeight - 41 - 40);
        QImage now;
        testsupport::waitUntil(
            [&] {
                now = screen(name).copy(tiles);
                return wanted(now);
            },
            std::chrono::seconds(60));
        return now;
    }
    // The tiles once the main window is drawn and has stayed the same for a while.
    QImage drawnTiles(const std::string& name) const
    {
        QImage last;
        auto since = std::chrono::steady_clock::now();
        return tilesOnceThey(name, [&](const QImage& tiles) {
            if (tiles != last) {
                last = tiles;
                since = std::chrono::steady_clock::now();
                return false;
            }
            return !blank(tiles) &&
                   std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500);
        });
    }
    // The tiles once they show something other than previous, the same in two pictures in a row.
    QImage changedTiles(const std::string& name, const QImage& previous) const
    {
        QImage last;
        const QImage now = tilesOnceThey(name, [&](const QImage& tiles) {
            const bool still = tiles == last;
            last = tiles;
            return still && tiles != previous;
        });
        EXPECT_NE(now, previous) << name << ": nothing new on the screen";
        return now;
    }
    // Nothing drawn: every pixel the same.
    static bool blank(const QImage& picture)
    {
        QImage uniform(picture.size(), picture.format());
        uniform.fill(picture.isNull() ? 0 : picture.pixel(0, 0));
        return picture == uniform;
    }
    // Waits for a window other than the main window to be the active one and above the main window.
    XDesktop::Window frontWindow() const
    {
        XDesktop::Window front = 0;
        testsupport::waitUntil(
            [&] {
                front = desktop_->activeWindow();
                return front != 0 && front != mainWindow_ && desktop_->isAbove(front, mainWindow_);
            },
            std::chrono::seconds(20));
        return front != mainWindow_ && desktop_->isAbove(front, mainWindow_) ? front : 0;
    }

    // Waits until the window manager has kept the focus on the window for a second: a key sent
    // sooner may reach the window that had the focus before.
    bool focusSettledOn(XDesktop::Window window) const
    {
        auto since = std::chrono::steady_clock::now();
        return testsupport::waitUntil(
            [&] {
                if (desktop_->activeWindow() != window)
                    since = std::chrono::steady_clock::now();
                return std::chrono::steady_clock::now() - since >= std::chrono::seconds(1);
            },
            std::chrono::seconds(20));
    }

    bool managed(XDesktop::Window window) const
    {
        const std::vector<XDesktop::Window> windows = desktop_->stackingOrder();
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // The window with its frame lies on the display.
    bool onTheDisplay(XDesktop::Window window) const
    {
        const std::optional<XDesktop::Geometry> at = desktop_->geometry(window);
        const std::vector<int> frame = desktop_->frameExtents(window);
        if (!at || frame.size() != 4u)
            return false;
        return at->x - frame[0] >= 0 && at->y - frame[2] >= 0 && at->x + at->width + frame[1] <= kWidth &&
               at->y + at->height + frame[3] <= kHeight;
    }

    // The frame below the window is no thicker than at its sides: no resize handle hides its bottom.
    void expectNoResizeHandle(XDesktop::Window window) const
    {
        const std::vector<int> frame = desktop_->frameExtents(window);
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_LE(frame[3], frame[0]) << desktop_->title(window);
    }

    const int kWidth = GetParam().width;
    const int kHeight = GetParam().height;
    std::unique_ptr<XDesktop> desktop_;
    TempHome home_;
    std::unique_ptr<testsupport::ChildProcess> zorvel_;
    XDesktop::Window mainWindow_ = 0;
};

TEST_P(DesktopWindowsTest, EveryToolbarWindowComesToTheFrontAndAQuestionWaitsInFrontOfTheMainWindow)
{
    // Nothing of the main window lies beyond the display: no frame, no title bar.
    EXPECT_EQ(desktop_->geometry(mainWindow_), (XDesktop::Geometry{0, 0, kWidth, kHeight}));

    struct Case {
        const char* name;
        int32_t button;
        const char* title;
        bool fixedSize; // a dialog: no resize handle below it
        bool closed;    // closed afterwards, as the operator would (a window may cover the toolbar)
    };
    // The click on Log activates the main window: the configuration dialog, still open, takes the
    // focus again.
    const Case cases[] = {
        {"configuration", Configuration, "Application Config", true, false},
        {"log", Log, "Application Config", true, true},
        {"playback", Playback, "Playback", true, true},
        {"eMap", EMap, "eMap", false, true},
        {"IP finder", IpFinder, "IP Finder", true, true},
    };
    // Each step goes on once its window or page is drawn: a click on Log while the configuration
    // dialog is in front changes only the dialog's page.
    QImage shown = drawnTiles("main");
    ASSERT_FALSE(blank(shown)) << "the main window was not drawn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clickButton(c.button));
        shown = changedTiles(c.name, shown);
        const XDesktop::Window front = frontWindow();
        ASSERT_NE(front, 0u) << "active: " << desktop_->title(desktop_->activeWindow());
        EXPECT_NE(desktop_->title(front).find(c.title), std::string::npos) << desktop_->title(front);
        EXPECT_TRUE(testsupport::waitUntil([&] { return onTheDisplay(front); }, std::chrono::seconds(5)))
            << "beyond the display";
        if (c.fixedSize) {
            expectNoResizeHandle(front);
        }
        if (c.closed) {
            // The key goes to the window with the focus: the window manager, which may handle the
            // click after the station did, has kept the focus on the front window for a while.
            ASSERT_TRUE(focusSettledOn(front)) << "active: " << desktop_->title(desktop_->activeWindow());
            // A key the window manager passed on while it was still busy with the click may be
            // lost: it is sent again while the window stays in front.
            auto sent = std::chrono::steady_clock::time_point{};
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    if (!managed(front))
                        return true;
                    if (desktop_->activeWindow() == front &&
                        std::chrono::steady_clock::now() - sent >= std::chrono::seconds(5)) {
                        sent = std::chrono::steady_clock::now();
                        testsupport::runProgram({"xdotool", "key", "alt+F4"});
                    }
                    return false;
                },
                std::chrono::seconds(60)))
                << "not closed; active: " << desktop_->title(desktop_->activeWindow());
            EXPECT_TRUE(testsupport::waitUntil([&] { return desktop_->activeWindow() == mainWindow_; },
                                               std::chrono::seconds(30)))
                << "active: " << desktop_->title(desktop_->activeWindow());
            shown = changedTiles(std::string(c.name) + "_closed", shown);
        }
    }

    // The lock dialog stays in front until the password unlocks the station.
    ASSERT_TRUE(clickButton(Lock));
    const XDesktop::Window lock = frontWindow();
    ASSERT_NE(lock, 0u) << "active: " << desktop_->title(desktop_->activeWindow());
    EXPECT_EQ(desktop_->title(lock), "Lock");
    screen("lock");
    expectNoResizeHandle(lock);
    ASSERT_EQ(testsupport::runProgram({"xdotool", "type", "--delay", "20", "quenk"}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "Return"}).exitCode, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return desktop_->windowTitled("Lock") == 0; }));

    // The question of Exit waits in front of the main window; Escape answers No.
    ASSERT_TRUE(clickButton(Exit));
    const XDesktop::Window question = frontWindow();
    ASSERT_NE(question, 0u) << "active: " << desktop_->title(desktop_->activeWindow());
    expectNoResizeHandle(question);
    screen("exit_question");
    EXPECT_TRUE(zorvel_->running());
    ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return desktop_->windowTitled(desktop_->title(question)) == 0 || desktop_->activeWindow() != question;
    }));
    EXPECT_TRUE(zorvel_->running()) << "No keeps the station running";
}

TEST_P(DesktopWindowsTest, ALayoutChangeLeavesNoPixelsOfTheOtherLayouts)
{
    // A layout change and back leaves the tiles as they were: no frame of the other layout stays
    // on the screen (the clock in the top bar and the status line are left out). The first picture
    // is taken once the main window is drawn and has stayed the same for a while; each other layout
    // is on the screen before the next is chosen.
    ASSERT_TRUE(clickButton(Layout4));
    const QImage before = drawnTiles("layout4");
    ASSERT_FALSE(blank(before)) << "the main window was not drawn";
    QImage shown = before;
    const std::pair<int32_t, const char*> others[] = {
        {Layout6, "layout6"}, {Layout9, "layout9"}, {Layout1, "layout1"}, {Layout13, "layout13"}};
    for (const auto& [layout, name] : others) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clickButton(layout));
        shown = changedTiles(name, shown);
    }
    ASSERT_TRUE(clickButton(Layout4));
    // Old pixels that stay on the screen never match the first picture.
    const QImage after = tilesOnceThey("layout4_again", [&](const QImage& tiles) { return tiles == before; });
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            changed += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changed, 0) << "pixels left from the other layouts";
}

// The station records a stand-in camera on channel 1, the current tile.
class LockedStationTest : public DesktopWindowsTest {
protected:
    void beforeStation() override
    {
        simcam::CameraConfig camera;
        camera.path = "cam";
        std::string error;
        ASSERT_TRUE(camera_.addCamera(camera, error)) << error;
        ASSERT_TRUE(camera_.start(error)) << error;
        writeBytes(home_.userData() / "etc" / "site.ini",
                   "[CHANNEL1]\nIP=127.0.0.1\nStreamingPort=" + std::to_string(camera_.port()) +
                       "\nStreamingURL=/cam\n");
    }

    // The bytes of every recording file so far.
    uintmax_t recordedBytes() const
    {
        uintmax_t bytes = 0;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(home_.userData() / "media", error)) {
            if (entry.is_regular_file(error) && entry.path().extension() == ".mp4")
                bytes += entry.file_size(error);
        }
        return bytes;
    }
    bool recordingGrowsFrom(uintmax_t bytes) const
    {
        return testsupport::waitUntil([&] { return recordedBytes() > bytes; }, std::chrono::seconds(60));
    }

    // Channel 1 plays and records; then the toolbar's Lock. The lock's window.
    XDesktop::Window recordAndLock()
    {
        EXPECT_TRUE(testsupport::waitUntil([&] { return camera_.videoFramesSent("cam") >= 25; },
                                           std::chrono::seconds(60)))
            << "channel 1 does not play";
        EXPECT_TRUE(clickButton(Record));
        EXPECT_TRUE(recordingGrowsFrom(0)) << "no recording";
        EXPECT_TRUE(clickButton(Lock));
        const XDesktop::Window lock = frontWindow();
        EXPECT_EQ(desktop_->title(lock), "Lock");
        return lock;
    }

    // A click on a tile of the matrix, then the window manager's close (alt+F4) of the main window.
    void closeMainWindow() const
    {
        ASSERT_TRUE(desktop_->click(kWidth / 4, kHeight / 4));
        ASSERT_TRUE(focusSettledOn(mainWindow_)) << "active: " << desktop_->title(desktop_->activeWindow());
        ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "alt+F4"}).exitCode, 0);
    }

    simcam::Server camera_;
};

TEST_P(LockedStationTest, OnlyThePasswordEndsTheLockAndAnUnlockedCloseEndsTheSession)
{
    const XDesktop::Window lock = recordAndLock();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());

    // A click on the lock's title bar goes through the window manager after the close it sent.
    const std::optional<XDesktop::Geometry> at = desktop_->geometry(lock);
    const std::vector<int> frame = desktop_->frameExtents(lock);
    ASSERT_TRUE(at && frame.size() == 4u);
    ASSERT_TRUE(desktop_->click(at->x + at->width / 2, at->y - frame[2] / 2));
    ASSERT_TRUE(focusSettledOn(lock)) << "active: " << desktop_->title(desktop_->activeWindow());
    ASSERT_EQ(testsupport::runProgram({"xdotool", "type", "--delay", "20", "quenk"}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !managed(lock); }, std::chrono::seconds(20)));

    // The session and its recording went on through the close.
    EXPECT_TRUE(recordingGrowsFrom(recordedBytes())) << "the recording stopped";
    ASSERT_TRUE(zorvel_->running());
    EXPECT_TRUE(managed(mainWindow_));

    // Unlocked, the same close ends the session at once, without a question.
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    EXPECT_EQ(zorvel_->waitForExit(std::chrono::seconds(60)), 0);
}

// The system's request to end the program (SIGTERM, as at a shut-down of the computer) is no window's
// close: it ends a locked session in order.
TEST_P(LockedStationTest, TheSystemsRequestToEndEndsALockedSessionInOrder)
{
    recordAndLock();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(zorvel_->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Display, LockedStationTest, testing::Values(DisplaySize{1024, 768}), displayName);

INSTANTIATE_TEST_SUITE_P(Displays, DesktopWindowsTest,
                         testing::Values(DisplaySize{1024, 768}, DisplaySize{1280, 1024}), displayName);

} // namespace
