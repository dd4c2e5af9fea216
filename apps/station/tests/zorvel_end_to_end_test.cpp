// The main program started with a four-argument command line on the offscreen platform.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/tests/fake_media_viewer.h"
#include "platform/base/registry.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/wait.h"

namespace {

class ZorvelEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto screens = home_.root() / "screens.json";
        writeBytes(screens,
                   R"({"screens": [{"name": "DISPLAY1", "x": 0, "y": 0, "width": 1280, "height": 1024,
            "logicalDpi": 96, "dpr": 1}]})");
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
        ::setenv("LANG", "C", 1);
        // The viewers' control: a stand-in registered under the control's ProgID.
        void* control = ::dlopen(MEDIA_VIEWER_LIBRARY, RTLD_NOW);
        ASSERT_NE(control, nullptr) << ::dlerror();
        auto registerServer = reinterpret_cast<int32_t (*)()>(::dlsym(control, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), 0);
        ::setenv(fake_media_viewer::windowJournalVariable, windowJournal_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(fake_media_viewer::windowJournalVariable); }

    // Runs zorvel and asks it to exit with SIGTERM once it handles that signal and, when
    // untilControlsPlaced, once its main window has placed the viewers' controls; returns its exit
    // status.
    int runSession(std::vector<std::string> arguments, bool untilControlsPlaced)
    {
        arguments.insert(arguments.begin(), ZORVEL_PROGRAM);
        testsupport::ChildProcess zorvel(arguments);
        if (!zorvel.started())
            return -1;
        testsupport::waitUntil(
            [&] {
                const bool ready = zorvel.handlesSignal(SIGTERM) &&
                                   (!untilControlsPlaced || std::filesystem::exists(windowJournal_));
                return ready || !zorvel.running();
            },
            std::chrono::seconds(60));
        return zorvel.stop();
    }

    // The log lines, oldest first.
    std::vector<std::wstring> logLines() const
    {
        const std::string bytes = readBytes(home_.userData() / "var" / "log.bin");
        std::vector<std::wstring> lines;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            const uint32_t length = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 |
                                    uint8_t(bytes[at + 2]) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
            at += 4;
            lines.insert(lines.begin(),
                         fromUtf16le(reinterpret_cast<const unsigned char*>(bytes.data() + at), length));
            at += length;
        }
        return lines;
    }

    // The index of the first line at or after from that ends with text; -1 when none does.
    static int find(const std::vector<std::wstring>& lines, const std::wstring& text, int from = 0)
    {
        for (int i = from; i < int(lines.size()); ++i) {
            if (lines[i].size() >= text.size() &&
                lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0)
                return i;
        }
        return -1;
    }

    TempHome home_;
    const std::filesystem::path windowJournal_ = home_.root() / "control_windows.txt";
};

// A new installation: the registry holds no default passwords until the program's start-up writes them.
TEST_F(ZorvelEndToEndTest, RunsTheSessionAfterTheLoginAndShutsDownInOrder)
{
    EXPECT_EQ(runSession({"site.ini", "DISPLAY1", "admin", "quenk"}, true), 0);
    EXPECT_TRUE(std::filesystem::exists(windowJournal_)) << "the main window placed its viewers";
    const wchar_t key[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV";
    EXPECT_EQ(platform::registry::getString(key, L"AdminDefaultPasswordHash"),
              L"eb475fef0f17ad61115c0fd7584e0161");
    EXPECT_EQ(platform::registry::getString(key, L"GuestDefaultPasswordHash"),
              L"c324b734c3e8cf1cf33b43af9428eba4");
    const auto lines = logLines();
    EXPECT_GE(
        find(lines, L"warn: the default password of admin is in use (AdminDefaultPasswordHash written to " +
                        (home_.root() / "registry.reg").wstring() + L")"),
        0);
    const int startUp = find(lines, L"info: system start up");
    const int login = find(lines, L"info: admin login");
    const int shutdown = find(lines, L"info: system shutdown");
    ASSERT_GE(login, 0);
    EXPECT_GT(startUp, login);
    EXPECT_GT(shutdown, startUp);
    EXPECT_EQ(find(lines, L"fail to create the main window"), -1);
    EXPECT_TRUE(std::filesystem::exists(home_.userData() / "etc" / "site.ini"));
}

TEST_F(ZorvelEndToEndTest, AWrongPasswordEndsTheProgramWithoutASession)
{
    EXPECT_EQ(runSession({"new.ini", "DISPLAY1", "admin", "quenk!"}, false), 1);
    EXPECT_FALSE(std::filesystem::exists(windowJournal_));
    const auto lines = logLines();
    EXPECT_GE(find(lines, L"info: admin login failed"), 0);
    EXPECT_EQ(find(lines, L"system start up"), -1);
    EXPECT_FALSE(std::filesystem::exists(home_.userData() / "etc" / "new.ini"));
}

} // namespace
