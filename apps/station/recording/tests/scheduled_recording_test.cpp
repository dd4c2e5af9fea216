// A recording schedule on the station's clock starts and stops the recording of a stand-in
// camera's channel: the main window's viewer hosts the real control, which writes the MP4.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/tests/fake_task_clock.h"
#include "platform/base/files.h"
#include "tools/simcam/server.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;

namespace {

constexpr int32_t Wednesday = 3;

class ScheduledRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_TRUE(LiveStation::registerControl());
        simcam::CameraConfig camera;
        camera.path = "cam1";
        camera.video = simcam::VideoCodec::H264;
        camera.width = 320;
        camera.height = 240;
        camera.fps = 15;
        std::string error;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        KLV::AppObject::setInstance(&app);
        station = std::make_unique<LiveStation>(server.port(), 1, 1, [this](KLV::AppConfig& config) {
            config.setMediaPath(0, L"media");
            config.setReservedSpace(100);
            config.setReservedSpacePercentage(0);
            recording.emplace(app, clock);
        });
        ASSERT_NE(station->form().getState(), FormFailed);
    }
    void TearDown() override
    {
        station.reset();
        app.shutdown();
        recording.reset();
        ::unsetenv("TZ");
        ::tzset();
    }

    TempHome home;
    simcam::Server server;
    KLV::AppObject app;
    FakeTaskClock clock{FakeTaskClock::localMs("2024-06-12 07:59:59")};
    std::optional<StationRecording> recording;
    std::unique_ptr<LiveStation> station;
};

TEST_F(ScheduledRecordingTest, AScheduleRecordsTheChannelFromItsStartToItsEnd)
{
    KLV::Viewer* viewer = station->form().getViewer(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer->IsConnected(); }, 15s));
    ASSERT_TRUE(app.getAppUseCase()->applyMediaFolders());
    const std::string folder = toUtf8(viewer->getMediaFilePath());
    EXPECT_EQ(folder, (home.userData() / "media" / "01" / "video").string());

    KLV::Channel* channel = KLV::getChannel(1);
    RecSchedule* schedule = channel->createRecSchedule(0);
    schedule->setHour(8);
    schedule->setMinute(0);
    schedule->setWeekday(Wednesday);
    schedule->setDuration(60);
    ASSERT_TRUE(channel->addSchedule(schedule));

    ASSERT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:00:00"), 2));
    ASSERT_TRUE(processEventsUntil([&] { return viewer->isRecording(); }, 10s));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto files = platform::fs::list(folder, "*.mp4");
            return files.size() == 1 && files[0].size > 20000;
        },
        15s))
        << "pictures reach the file";
    ASSERT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:00:59"), 2));
    EXPECT_TRUE(viewer->isRecording());
    ASSERT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:01:00"), 2));
    ASSERT_TRUE(processEventsUntil([&] { return !viewer->isRecording(); }, 10s));

    const auto files = platform::fs::list(folder, "*.mp4");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folder + "/" + files[0].name;
    EXPECT_FALSE(platform::fs::isBeingWritten(path)) << "the file is closed";
    const auto events = recording_test::readEvents(path);
    ASSERT_FALSE(events.empty());
    const EventRecord& first = events.front();
    EXPECT_EQ(first.Type, 'S');
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(first.Weekdays[day], day == Wednesday ? 1 : 0) << "day " << day;
    EXPECT_EQ(first.StartTime[2], 8);
    EXPECT_EQ(first.StartTime[1], 0);
    EXPECT_EQ(first.Duration[2], 0);
    EXPECT_EQ(first.Duration[1], 1);
    EXPECT_EQ(first.Duration[0], 0);
    EXPECT_GE(recording_test::readVideo(path).frames.size(), 5u);
}

} // namespace
