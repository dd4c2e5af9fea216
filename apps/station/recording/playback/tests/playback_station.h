#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/app/tests/engine_marker.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/recording/playback/playback_window.h"
#include "apps/station/recording/playback/tests/fake_program.h"
#include "apps/station/recording/record_file_commands.h"
#include "apps/station/recording/tests/database_fixture.h"
#include "apps/station/res/languages/languages.h"
#include "platform/base/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tools/testsupport/event_loop.h"

// The station as the playback pages meet it: a user data folder with the configuration
// "config.ini" and one media path whose channel folders are set, the English resources, the main
// window with 36 stand-in controls on an offscreen display (viewer 3 current), its command engine,
// the application object with the administrator logged in, a stand-in for the VLC-based player and
// message boxes answered by the test.
class PlaybackStation : public testing::Test {
protected:
    static constexpr int32_t CurrentChannel = 3;

    void SetUp() override
    {
        platform::ui::setResourceModule(&resources_);
        fake_media_viewer::registerControl();
        KLV::AppConfig::setInstance(config_);
        config_->setConfigName(L"config.ini");
        config_->enumerateDisplays();
        config_->selectDisplay(0);
        config_->setViewerLayout(4);
        config_->setMediaPath(0, fromUtf8(mediaPath()).c_str());
        for (int32_t number = 1; number <= KLV::MainForm::ViewerCount; ++number) {
            KLV::Channel* channel = KLV::getChannel(number);
            channel->setMediaFilePath(fromUtf8(videoFolder(number)).c_str());
            channel->setSnapshotFilePath(fromUtf8(snapshotFolder(number)).c_str());
        }
        platform::registry::setString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillo", L"InstallDir",
                                      fromUtf8(playerFolder()));
        logIn(true);
        KLV::AppObject::setInstance(&app_);
        app_.setMainFormFactory(KLV::MainForm::makeMainForm);
        app_.setPlaybackWindowFactory(makePlaybackWindow);
        app_.setMainWnd(app_.getMainForm());
        mainForm()->selectViewer(mainForm()->getViewer(CurrentChannel));
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            boxes.push_back(request);
            if (duringBox)
                std::exchange(duringBox, nullptr)();
            if (answers.empty())
                return (request.style & 0xF) == platform::ui::MbYesNo ? int(platform::ui::IdYes)
                                                                      : int(platform::ui::IdOk);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        platform::ui::setMessageBoxPresenter({});
        CActiveObjectEngine::destroyInstance();
        app_.shutdown();
        KLV::freeChannelRegistry();
        KLV::Logger::destroyInstance();
        KLV::LogDAO::destroyInstance();
        platform::ui::setResourceModule(nullptr);
    }

    static KLV::MainForm* mainForm() { return KLV::MainForm::instance(); }

    void logIn(bool administrator)
    {
        KLV::User* user = KLV::getUser(administrator ? KLV::User::AdministratorIndex : KLV::User::GuestIndex);
        user->setLoginId(administrator ? L"admin" : L"guest");
        app_.setCurrentUser(user);
    }

    std::string root() const { return home_.root().string(); }
    std::string mediaPath() const { return root() + "/media"; }
    std::string channelFolder(int32_t channel, const char* kind) const
    {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", channel);
        const std::string folder = mediaPath() + "/" + number + "/" + kind;
        std::filesystem::create_directories(folder);
        return folder;
    }
    std::string videoFolder(int32_t channel) const { return channelFolder(channel, "video"); }
    std::string snapshotFolder(int32_t channel) const { return channelFolder(channel, "snapshot"); }
    std::string playerFolder() const { return root() + "/player"; }
    std::string databaseFile() const { return root() + "/Dacro36/var/config.ini/PlaybackDB.QDB"; }
    std::string playlistFile() const { return root() + "/Dacro36/tmp/playlist.m3u"; }

    // A finished recording at path holding the events, entered into the event database by the
    // record-file command as for a control of that channel.
    static void record(int32_t channel, const std::string& path, const std::vector<EventRecord>& events,
                       int seconds = 1)
    {
        std::vector<std::vector<uint8_t>> samples;
        for (const EventRecord& event : events)
            samples.push_back(bytesOf(event));
        writeFinishedRecording(path, samples, seconds);
        ASSERT_EQ(CRecFileProcessAOECommand(channel, fromUtf8(path).c_str()).execute(), 0) << path;
    }

    // Seconds since 1970 of today's local time of day.
    static int32_t today(int hour, int minute = 0, int second = 0)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return int32_t(std::mktime(&local));
    }

    // How many kept log lines hold the text.
    static long logged(const std::wstring& text)
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        ThreadSyncGuard guard(*store);
        return std::count_if(store->lines().begin(), store->lines().end(),
                             [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
    }

    static bool waitFor(const std::function<bool()>& done)
    {
        return testsupport::processEventsUntil(done, std::chrono::seconds(20));
    }
    // Waits until the command engine has run every command pushed before (a look at the database
    // file meanwhile could make the station's writes busy).
    static bool waitForEngine()
    {
        const auto ran = pushEngineMarker(*CActiveObjectEngine::getInstance());
        return ran != nullptr && waitFor([&] { return ran->load(); });
    }

    // Keeps a picture of the window with the test's artefacts.
    static void keepScreenshot(QWidget* window, const char* name)
    {
        QDir().mkpath(PLAYBACK_ARTEFACT_DIR);
        const QImage shot = window->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QString(PLAYBACK_ARTEFACT_DIR) + "/" + name + ".png"));
    }

    std::vector<platform::ui::MessageBoxRequest> boxes;
    std::deque<int> answers;
    std::function<void()> duringBox; // runs once while the next box is shown

    TempHome home_;
    FakeProgram player_{playerFolder(), "vlc", 0, kPlays};

private:
    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
    KLV::AppConfig* config_ = KLV::AppConfig::create();
    KLV::AppObject app_;

protected:
    KLV::AppObject& app() { return app_; }
};
