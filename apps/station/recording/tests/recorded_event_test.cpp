// From a camera event to a search hit: the main window's viewer hosts the real control, a motion
// event from a stand-in camera records a timed MP4, the record-file command runs on the station's
// command engine, and the event database then finds the event with its recording.
#include <gtest/gtest.h>

#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/event_definition_text.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/record_file_commands.h"
#include "platform/base/files.h"
#include "tools/simcam/server.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::OffscreenDisplay;
using live_station::processEventsUntil;

namespace {

constexpr int32_t EventMotionArea1 = 2; // the channel's event definition of motion in area 1
constexpr int32_t MotionSource = 3;

TEST(RecordedEventTest, AMotionEventRecordedByTheControlIsFoundAfterTheRecordFileCommand)
{
    TempHome home;
    ASSERT_TRUE(LiveStation::registerControl());
    simcam::Server server;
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
    LiveStation station(server.port(), 1, 1);
    ASSERT_NE(station.form().getState(), FormFailed);

    KLV::Viewer* viewer = station.form().getViewer(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer->IsConnected(); }, 15s));
    const std::string folder = (home.root() / "recordings").string();
    viewer->SetMediaFilePath(std::wstring(folder.begin(), folder.end()).c_str());
    EventRecord definition = EventDefinition::defaultRecord(EventMotionArea1, 1);
    definition.Enabled = 1;
    definition.BestEffortDuration = 2;
    ASSERT_TRUE(KLV::getChannel(1)->setEventRecord(&definition));

    EventRecord motion = makeDefaultEventRecord(EventRecordOwner::Control);
    motion.SWInputSource = MotionSource;
    motion.SWInputChannel = 0;
    motion.SWInputStatus = '1';
    motion.Timestamp = int32_t(std::time(nullptr));
    ASSERT_TRUE(server.sendEvent("cam1", motion));
    ASSERT_TRUE(processEventsUntil([&] { return viewer->isRecording(); }, 10s));
    ASSERT_TRUE(processEventsUntil([&] { return !viewer->isRecording(); }, 15s));
    const auto files = platform::fs::list(folder, "*.mp4");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folder + "/" + files[0].name;

    // The main window started the engine; the command runs on its worker.
    ASSERT_TRUE(CActiveObjectEngine::getInstance()->push(
        new CRecFileProcessAOECommand(1, std::wstring(path.begin(), path.end()).c_str()), 2));
    EventDatabase database;
    EventSearchRow from = initEventSearchRow();
    from.Channel = 1;
    from.SWInputSource = MotionSource;
    from.Timestamp = motion.Timestamp - 60;
    EventSearchRow to = initEventSearchRow();
    to.Timestamp = motion.Timestamp + 60;
    ASSERT_TRUE(processEventsUntil(
        [&] { return database.search(from, to) == 0 && database.getResultCount() > 0; }, 30s));
    const EventSearchRow& found = *database.getResult(0);
    EXPECT_EQ(found.Timestamp, motion.Timestamp);
    EXPECT_EQ(found.Type, "T");
    EXPECT_EQ(found.SWInputStatus, "1");
    EXPECT_GE(found.Duration, 1);
    EXPECT_EQ(database.getEventMediaPaths(found.EventID), std::vector<std::string>{path});
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenDisplay display;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
