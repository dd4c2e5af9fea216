// Recording schedules on the station's clock start and stop the recording of the channels of
// stand-in cameras, also through outages of the cameras: the main window's viewers host the real
// control, which writes the MP4s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/liveview/tests/station_parts_fakes.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/tests/fake_task_clock.h"
#include "platform/base/files.h"
#include "tools/simcam/tests/camera_outage.h"
#include "tools/testsupport/timeline.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;
using simcam_test::Outage;

namespace {

// The weekday given to the Wednesday schedule, and the index of the one set flag in the recorded
// Weekdays array.
constexpr int32_t Wednesday = 3;

// Channel n watches path cam<n>. The events flag is not set here, unlike the motion test.
simcam::CameraConfig camera(int channel)
{
    simcam::CameraConfig camera;
    camera.path = "cam" + std::to_string(channel);
    camera.video = simcam::VideoCodec::H264;
    camera.width = 320;
    camera.height = 240;
    camera.fps = 15;
    return camera;
}

// SetUp fixes TZ to UTC, so localMs strings and schedule hours mean the same times. TearDown
// removes the main window before shutting the app down and drops StationRecording after it.
class ScheduledRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_TRUE(LiveStation::registerControl());
        KLV::AppObject::setInstance(&app);
    }
    void TearDown() override
    {
        station.reset();
        app.shutdown();
        recording.reset();
        ::unsetenv("TZ");
        ::tzset();
    }
    // The main window with channels 1 to cameraCount watching cam1 to cam<cameraCount> of the server,
    // which starts here; beforeMainWindow may move a channel to another port.
    void openStation(int cameraCount, int32_t layout, const std::function<void()>& beforeMainWindow = {})
    {
        // Cameras must be added before this call, because the server starts here.
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        // The hook runs before the main window is made. It sets the media root "media", reserves
        // 100 with no percentage, and creates StationRecording on the test's clock, so recording
        // exists once the window is built.
        station =
            std::make_unique<LiveStation>(server.port(), cameraCount, layout, [&](KLV::AppConfig& config) {
                config.setMediaPath(0, L"media");
                config.setReservedSpace(100);
                config.setReservedSpacePercentage(0);
                if (beforeMainWindow)
                    beforeMainWindow();
                recording.emplace(app, clock);
            });
        ASSERT_NE(station->form().getState(), FormFailed);
    }
    // A schedule of the channel that records from minute to minute + duration of any day.
    static void addSchedule(int32_t channelNumber, int32_t hour, int32_t minute, int32_t durationSeconds,
                            int32_t weekday = -1)
    {
        // Builds the schedule through setters rather than from text. An hour or minute of -1 means
        // any, and a weekday of -1 means every day.
        KLV::Channel* channel = KLV::getChannel(channelNumber);
        RecSchedule* schedule = channel->createRecSchedule(0);
        schedule->setHour(hour);
        schedule->setMinute(minute);
        schedule->setWeekday(weekday);
        schedule->setDuration(durationSeconds);
        ASSERT_TRUE(channel->addSchedule(schedule));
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
    std::string error;
    ASSERT_TRUE(server.addCamera(camera(1), error)) << error;
    ASSERT_NO_FATAL_FAILURE(openStation(1, 1));
    KLV::Viewer* viewer = station->form().getViewer(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer->IsConnected(); }, 15s));
    // applyMediaFolders points viewer 1 at <user data>/media/01/video, with the channel number
    // written as two digits.
    ASSERT_TRUE(app.getAppUseCase()->applyMediaFolders());
    const std::string folder = toUtf8(viewer->getMediaFilePath());
    EXPECT_EQ(folder, (home.userData() / "media" / "01" / "video").string());

    ASSERT_NO_FATAL_FAILURE(addSchedule(1, 8, 0, 60, Wednesday));

    // Two tasks settle: the schedule task and the storage-space manager.
    ASSERT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:00:00"), 2));
    ASSERT_TRUE(processEventsUntil([&] { return viewer->isRecording(); }, 10s));
    recording_test::RecordingsOnDisk onDisk;
    ASSERT_TRUE(processEventsUntil([&] { return onDisk.newestHoldsASecond(folder); }, 15s))
        << "a second of pictures reaches the file";
    // A 60 s schedule started at 08:00:00 still records at 08:00:59 and stops at 08:01:00.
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
    // Type 'S' marks the schedule's record. StartTime[2] and StartTime[1] hold hour 8 and minute
    // 0, and the Duration fields split 60 s into 0 hours, 1 minute and 0 seconds.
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

// Ten seconds without a picture stop a stream; one that is not playing is tried again every sixth
// second.
constexpr auto HealthPeriod = 10s;
// RetryPeriod is the six seconds between tries to play a stream again. BackBetween is how long a
// camera stays back before its next outage.
constexpr auto RetryPeriod = 6s;
constexpr auto BackBetween = 8s;
// Each held recording logs a line ending in "channel[k] " followed by this text.
constexpr wchar_t HeldText[] = L"no video while recording, the recording resumes when the stream plays again";

// One channel's trouble: the kind of outage, how long each lasts, and how many follow one another.
struct ChannelOutage {
    const char* name;
    Outage outage;
    std::chrono::seconds lasts;
    int outages;
    // The channel's schedule ends while the camera is away; otherwise it runs all day.
    bool scheduleEndsWhileAway;
};

// Row k-1 belongs to channel k, so the six rows need six cameras and channels.
constexpr ChannelOutage ChannelOutages[] = {
    {"no picture for 5 s", Outage::StopSending, 5s, 1, false},
    {"camera gone for 25 s", Outage::CameraGone, 25s, 1, false},
    {"404 for 25 s", Outage::PathMissing, 25s, 1, false},
    {"PLAY refused for 25 s", Outage::RefusePlay, 25s, 1, false},
    {"404 for 20 s, twice", Outage::PathMissing, 20s, 2, false},
    {"the schedule ends while away", Outage::PathMissing, 25s, 1, true},
};
constexpr int ChannelCount = int(std::size(ChannelOutages));

class ScheduledOutageTest : public ScheduledRecordingTest {
protected:
    // What the channel's recording did through its outages: told in the log once per outage, and
    // resumed in a file of its own that the pictures after the outage reach; or, when its schedule
    // ended meanwhile, not resumed.
    void checkRecordings(int channel, const ChannelOutage& row)
    {
        KLV::Viewer* viewer = station->form().getViewer(channel);
        // Only an outage of at least HealthPeriod stops the stream. At 5 s nothing is logged and
        // one file is kept, at 25 s once one line and two files, and at 20 s twice two lines and
        // three files.
        const bool interrupted = row.lasts >= HealthPeriod;
        const std::wstring held = L"channel[" + std::to_wstring(channel) + L"] " + HeldText;
        EXPECT_EQ(station_parts_test::logLinesEndingWith(held).size(), size_t(interrupted ? row.outages : 0));

        const std::string folder = toUtf8(viewer->getMediaFilePath());
        std::vector<std::string> paths;
        for (const auto& file : platform::fs::list(folder, "*.mp4"))
            paths.push_back(folder + "/" + file.name);
        // The file still being written is the resumed recording.
        const auto open = std::find_if(paths.begin(), paths.end(), platform::fs::isBeingWritten);
        // Once the schedule has ended, only the first file exists, it is closed and the viewer no
        // longer records.
        if (row.scheduleEndsWhileAway) {
            EXPECT_FALSE(viewer->isRecording());
            EXPECT_EQ(paths.size(), 1u) << "nothing recorded after the schedule's end";
            EXPECT_EQ(open, paths.end());
            return;
        }
        EXPECT_EQ(paths.size(), size_t(interrupted ? 1 + row.outages : 1));
        ASSERT_NE(open, paths.end()) << "recording again after the outage";
        const std::string resumed = *open;
        // Stops the resumed recording and waits for its file to close, so that it can be read.
        EXPECT_TRUE(viewer->StopRecord());
        ASSERT_TRUE(processEventsUntil([&] { return !platform::fs::isBeingWritten(resumed); }, 5s));
        // 15 frames is one second at the cameras' 15 fps.
        EXPECT_GE(recording_test::readVideo(resumed).frames.size(), 15u) << resumed;
        const auto events = recording_test::readEvents(resumed);
        ASSERT_FALSE(events.empty()) << resumed;
        EXPECT_EQ(events.front().Type, 'S') << "the schedule's recording goes on";
    }
};

TEST_F(ScheduledOutageTest, ARunningScheduleRecordsAgainAfterEachOutageOfItsCamera)
{
    // Each camera has an outage behaviour of its own and a port of its own. Every channel is
    // pointed at that port before the main window is made.
    std::vector<std::unique_ptr<simcam_test::CameraOutage>> cameras;
    std::string error;
    for (int k = 1; k <= ChannelCount; ++k) {
        cameras.push_back(
            std::make_unique<simcam_test::CameraOutage>(server, camera(k), ChannelOutages[k - 1].outage));
        ASSERT_TRUE(cameras.back()->add(error)) << error;
    }
    ASSERT_NO_FATAL_FAILURE(openStation(ChannelCount, 9, [&] {
        for (int k = 1; k <= ChannelCount; ++k) {
            KLV::getChannel(k)->setPort(KLV::Channel::StreamingPortIndex, cameras[k - 1]->port());
            // A split would add files and break the file counts in checkRecordings.
            KLV::getChannel(k)->setRecLimit(1, 3600); // no split while the test runs
        }
    }));
    auto viewer = [&](int k) { return station->form().getViewer(k); };
    // True only when the check holds for every channel from 1 to ChannelCount.
    auto all = [&](const std::function<bool(int)>& holds) {
        for (int k = 1; k <= ChannelCount; ++k)
            if (!holds(k))
                return false;
        return true;
    };
    ASSERT_TRUE(
        processEventsUntil([&] { return all([&](int k) { return viewer(k)->IsConnected(); }); }, 20s));
    ASSERT_TRUE(app.getAppUseCase()->applyMediaFolders());

    // The channel whose schedule ends while its camera is away gets 08:00 for 3600 s. Every other
    // channel records any minute of any hour for 86400 s.
    for (int k = 1; k <= ChannelCount; ++k) {
        if (ChannelOutages[k - 1].scheduleEndsWhileAway)
            ASSERT_NO_FATAL_FAILURE(addSchedule(k, 8, 0, 3600));
        else
            ASSERT_NO_FATAL_FAILURE(addSchedule(k, -1, -1, 86400));
    }
    // 08:00 starts the schedules of all channels.
    ASSERT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:00:00"), 2));
    ASSERT_TRUE(processEventsUntil([&] { return all([&](int k) { return viewer(k)->isRecording(); }); }));
    auto folder = [&](int k) { return toUtf8(viewer(k)->getMediaFilePath()); };
    recording_test::RecordingsOnDisk onDisk;
    ASSERT_TRUE(processEventsUntil([&] {
        return all([&](int k) { return onDisk.picturesIn(folder(k), 1); });
    })) << "pictures reach every file";

    // Each outage begins at from and ends lasts later, and the next begins BackBetween after that
    // end. For "404 for 20 s, twice" this gives on at 0 s, off at 20 s, on at 28 s and off at 48
    // s.
    const auto outageStart = std::chrono::steady_clock::now();
    testsupport::Timeline timeline;
    for (int k = 1; k <= ChannelCount; ++k) {
        const ChannelOutage& row = ChannelOutages[k - 1];
        simcam_test::CameraOutage* camera = cameras[k - 1].get();
        auto from = outageStart;
        for (int n = 0; n < row.outages; ++n) {
            for (bool on : {true, false}) {
                timeline.at(on ? from : from + row.lasts, [camera, on] {
                    std::string error;
                    EXPECT_TRUE(camera->set(on, error)) << error;
                });
            }
            from += row.lasts + BackBetween;
        }
    }
    // The schedule of 08:00 for an hour ends while its camera is away; the all-day ones run on.
    timeline.at(outageStart + HealthPeriod + 4s,
                [&] { EXPECT_TRUE(clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 09:00:00"), 2)); });
    // Turns the event loop until runDue returns true. The limit is the span up to the last action
    // plus 5 s.
    ASSERT_TRUE(processEventsUntil(
        [&] { return timeline.runDue(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(timeline.last() - outageStart) + 5s));

    // Allows one retry period plus 10 s for every channel to reconnect and reach its expected
    // recording state.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return all([&](int k) {
                return viewer(k)->IsConnected() &&
                       viewer(k)->isRecording() == !ChannelOutages[k - 1].scheduleEndsWhileAway;
            });
        },
        RetryPeriod + 10s));
    // A fresh RecordingsOnDisk for the files written after the outages. The channel whose schedule
    // ended is skipped.
    recording_test::RecordingsOnDisk resumedOnDisk;
    EXPECT_TRUE(processEventsUntil([&] {
        return all([&](int k) {
            return ChannelOutages[k - 1].scheduleEndsWhileAway || resumedOnDisk.newestHoldsASecond(folder(k));
        });
    })) << "pictures reach the resumed files";

    // Checks each channel, with the row's name in the trace of any failure.
    for (int k = 1; k <= ChannelCount; ++k) {
        SCOPED_TRACE(ChannelOutages[k - 1].name);
        checkRecordings(k, ChannelOutages[k - 1]);
    }
}

} // namespace
