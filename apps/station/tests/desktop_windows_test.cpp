// The station as an operator meets its windows on a real X server with a window manager: the main
// window covers the display, every window the toolbar opens comes to the front with the focus,
// and a question waits in front of the main window.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/control_rect.h"
#include "apps/station/liveview/tests/fake_media_viewer.h"
#include "apps/station/liveview/toolbar_ids.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/wait.h"
#include "tools/testsupport/x_desktop.h"

namespace {

using namespace KLV::ToolbarButtonId;
using testsupport::XDesktop;

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

class DesktopWindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop_.ready()) << desktop_.error();
        ::setenv("LANG", "C", 1);
        // The viewers' control: a stand-in registered under the control's ProgID.
        void* control = ::dlopen(MEDIA_VIEWER_LIBRARY, RTLD_NOW);
        ASSERT_NE(control, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<int32_t (*)()>(::dlsym(control, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), 0);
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
    }

    XDesktop::Window fullScreenWindow() const
    {
        for (XDesktop::Window window : desktop_.stackingOrder()) {
            if (desktop_.geometry(window) == XDesktop::Geometry{0, 0, kWidth, kHeight})
                return window;
        }
        return 0;
    }
    // A click on a toolbar button of the main window (which lies at the display's origin).
    bool clickButton(int32_t id) const
    {
        const KLV::ControlRect rect = KLV::getControlRect(id, kWidth, kHeight);
        return desktop_.click(rect.x + rect.width / 2, rect.y + rect.height / 2);
    }
    // Waits for a window other than the main window to be the active one and above the main window.
    XDesktop::Window frontWindow() const
    {
        XDesktop::Window front = 0;
        testsupport::waitUntil(
            [&] {
                front = desktop_.activeWindow();
                return front != 0 && front != mainWindow_ && desktop_.isAbove(front, mainWindow_);
            },
            std::chrono::seconds(20));
        return front != mainWindow_ && desktop_.isAbove(front, mainWindow_) ? front : 0;
    }

    // The frame below the window is no thicker than at its sides: no resize handle hides its bottom.
    void expectNoResizeHandle(XDesktop::Window window) const
    {
        const std::vector<int> frame = desktop_.frameExtents(window);
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_LE(frame[3], frame[0]) << desktop_.title(window);
    }

    XDesktop desktop_{kWidth, kHeight};
    TempHome home_;
    std::unique_ptr<testsupport::ChildProcess> zorvel_;
    XDesktop::Window mainWindow_ = 0;
};

TEST_F(DesktopWindowsTest, EveryToolbarWindowComesToTheFrontAndAQuestionWaitsInFrontOfTheMainWindow)
{
    // Nothing of the main window lies beyond the display: no frame, no title bar.
    EXPECT_EQ(desktop_.geometry(mainWindow_), (XDesktop::Geometry{0, 0, kWidth, kHeight}));

    struct Case {
        const char* name;
        int32_t button;
        const char* title;
        bool fixedSize; // a dialog: no resize handle below it
    };
    // Each click raises the main window over the windows opened before; Log brings the
    // configuration dialog opened by Config to the front again.
    const Case cases[] = {
        {"configuration", Configuration, "Application Config", true},
        {"playback", Playback, "Playback", true},
        {"eMap", EMap, "eMap", false},
        {"IP finder", IpFinder, "IP Finder", true},
        {"log", Log, "Application Config", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clickButton(c.button));
        const XDesktop::Window front = frontWindow();
        ASSERT_NE(front, 0u) << "active: " << desktop_.title(desktop_.activeWindow());
        EXPECT_NE(desktop_.title(front).find(c.title), std::string::npos) << desktop_.title(front);
        if (c.fixedSize) {
            expectNoResizeHandle(front);
        }
    }

    // The lock dialog stays in front until the password unlocks the station.
    ASSERT_TRUE(clickButton(Lock));
    const XDesktop::Window lock = frontWindow();
    ASSERT_NE(lock, 0u) << "active: " << desktop_.title(desktop_.activeWindow());
    EXPECT_EQ(desktop_.title(lock), "Lock");
    expectNoResizeHandle(lock);
    ASSERT_EQ(testsupport::runProgram({"xdotool", "type", "--delay", "20", "quenk"}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "Return"}).exitCode, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return desktop_.windowTitled("Lock") == 0; }));

    // The question of Exit waits in front of the main window; Escape answers No.
    ASSERT_TRUE(clickButton(Exit));
    const XDesktop::Window question = frontWindow();
    ASSERT_NE(question, 0u) << "active: " << desktop_.title(desktop_.activeWindow());
    expectNoResizeHandle(question);
    EXPECT_TRUE(zorvel_->running());
    ASSERT_EQ(testsupport::runProgram({"xdotool", "key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return desktop_.windowTitled(desktop_.title(question)) == 0 || desktop_.activeWindow() != question;
    }));
    EXPECT_TRUE(zorvel_->running()) << "No keeps the station running";
}

} // namespace
