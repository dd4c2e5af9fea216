// The station records on camera events: the main window's viewer hosts the real control, the
// channel's event definition reaches it as a trigger, and a motion event from a stand-in camera
// starts a timed MP4 recording in the channel's folder. The main window hands the closed file to
// the station's command engine, whose record-file command enters the event into the event database.
#include <gtest/gtest.h>

#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/event_definition_text.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/station_recorded_files.h"
#include "platform/base/files.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;

namespace {

constexpr int32_t EventMotionArea1 = 2; // the channel's event definition of motion in area 1

class LiveRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LiveStation::registerControl());
        simcam::CameraConfig camera;
        camera.path = "cam1";
        camera.video = simcam::VideoCodec::H264;
        camera.events = true;
        camera.width = 320;
        camera.height = 240;
        camera.fps = 15;
        std::string error;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        station = std::make_unique<LiveStation>(server.port(), 1, 1);
        ASSERT_NE(station->form().getState(), FormFailed);
    }

    // Waits for the record-file command to enter the motion event of about that time on channel 1;
    // false when it never comes.
    static bool awaitMotionRow(EventDatabase& database, int32_t timestamp, int32_t window)
    {
        EventSearchRow from = initEventSearchRow();
        from.Channel = 1;
        from.SWInputSource = 3;
        from.Timestamp = timestamp - window;
        EventSearchRow to = initEventSearchRow();
        to.Timestamp = timestamp + window;
        return processEventsUntil(
            [&] { return database.search(from, to) == 0 && database.getResultCount() > 0; }, 30s);
    }

    TempHome home;
    StationRecordedFiles recordedFiles;
    simcam::Server server;
    std::unique_ptr<LiveStation> station;
};

TEST_F(LiveRecordingTest, AMotionEventOfAnEnabledDefinitionRecordsATimedMp4ThatTheEventDatabaseFinds)
{
    KLV::Viewer* viewer = station->form().getViewer(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer->IsConnected(); }, 15s));
    EXPECT_EQ(viewer->GetMediaFileFormat(), 1) << "the station records MP4";
    const std::string folder = (home.root() / "recordings").string();
    viewer->SetMediaFilePath(std::wstring(folder.begin(), folder.end()).c_str());

    EventRecord definition = EventDefinition::defaultRecord(EventMotionArea1, 1);
    definition.Enabled = 1;
    definition.BestEffortDuration = 3;
    ASSERT_TRUE(KLV::getChannel(1)->setEventRecord(&definition)) << "pushed to the control as a trigger";

    const EventRecord motion = live_station::motionEvent('1');
    ASSERT_TRUE(server.sendEvent("cam1", motion));
    ASSERT_TRUE(processEventsUntil([&] { return viewer->isRecording(); }, 10s));
    ASSERT_TRUE(processEventsUntil([&] { return !viewer->isRecording(); }, 15s))
        << "the timed recording ends";

    const auto files = platform::fs::list(folder, "*.mp4");
    ASSERT_EQ(files.size(), 1u);
    const auto events = recording_test::readEvents(folder + "/" + files[0].name);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].SWInputSource, 3);
    EXPECT_EQ(events[0].IncludeBestEffort, 1);
    EXPECT_EQ(events[0].BestEffortDuration, 3);
    const auto video = recording_test::readVideo(folder + "/" + files[0].name);
    EXPECT_EQ(video.error, "");
    EXPECT_GE(video.frames.size(), 3u * 15 - 15);

    const std::string path = folder + "/" + files[0].name;
    EventDatabase database;
    ASSERT_TRUE(awaitMotionRow(database, motion.Timestamp, 60));
    const EventSearchRow& found = *database.getResult(0);
    EXPECT_EQ(found.Timestamp, motion.Timestamp);
    EXPECT_EQ(found.Type, "T");
    EXPECT_EQ(found.SWInputStatus, "1");
    EXPECT_GE(found.Duration, 2);
    EXPECT_EQ(database.getEventMediaPaths(found.EventID), std::vector<std::string>{path});
}

// The camera's clock jumps 10 s ahead or back in the middle of a timed recording: the file and the
// event database keep to the pictures, their count over the frame rate.
TEST_F(LiveRecordingTest, ATimeStampJumpDuringARecordingIsNoHoleInIt)
{
    KLV::Viewer* viewer = station->form().getViewer(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer->IsConnected(); }, 15s));
    const std::string folder = (home.root() / "recordings").string();
    viewer->SetMediaFilePath(std::wstring(folder.begin(), folder.end()).c_str());
    EventRecord definition = EventDefinition::defaultRecord(EventMotionArea1, 1);
    definition.Enabled = 1;
    definition.BestEffortDuration = 5;
    ASSERT_TRUE(KLV::getChannel(1)->setEventRecord(&definition));

    std::vector<std::string> seen;
    recording_test::RecordingsOnDisk onDisk;
    for (simcam::Fault jump : {simcam::Fault::JumpTimestamps, simcam::Fault::JumpTimestampsBack}) {
        SCOPED_TRACE(jump == simcam::Fault::JumpTimestamps ? "ahead" : "back");
        const EventRecord motion = live_station::motionEvent('1');
        ASSERT_TRUE(server.sendEvent("cam1", motion));
        ASSERT_TRUE(processEventsUntil([&] { return viewer->isRecording(); }, 10s));
        // The clock jumps once the recording's first pictures are in its file.
        ASSERT_TRUE(processEventsUntil([&] { return onDisk.picturesIn(folder, seen.size() + 1); }));
        server.setFault("cam1", jump, true);
        ASSERT_TRUE(processEventsUntil([&] { return !viewer->isRecording(); }, 20s));
        server.setFault("cam1", jump, false);

        std::string path;
        for (const auto& file : platform::fs::list(folder, "*.mp4"))
            if (std::find(seen.begin(), seen.end(), file.name) == seen.end())
                path = folder + "/" + file.name;
        ASSERT_FALSE(path.empty());
        seen.push_back(path.substr(folder.size() + 1));
        const auto video = recording_test::readVideo(path);
        ASSERT_EQ(video.error, "");
        const double pictureSeconds = double(video.frames.size()) / 15;
        EXPECT_GE(pictureSeconds, 4.0);
        const auto probed = testsupport::runProgram(
            {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
        EXPECT_NEAR(std::atof(probed.output.c_str()), pictureSeconds, 1.0) << probed.output;

        EventDatabase database;
        ASSERT_TRUE(awaitMotionRow(database, motion.Timestamp, 1));
        EXPECT_NEAR(database.getResult(0)->Duration, pictureSeconds, 1.0);
    }
}

} // namespace
