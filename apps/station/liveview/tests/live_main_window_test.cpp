// The main window at work with the registered control library: stand-in cameras with events and an
// HTTP server each, the station's command engine and event database ("PlaybackDB.QDB"), the log
// ("log.bin"), and message boxes answered by the test. The operator's toolbar, the drag of a
// channel onto another tile and the exit.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSlider>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include "apps/ActiveX/audio/tests/talkback_round_trip.h"
#include "apps/ActiveX/audio/tests/test_signals.h"
#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/microphone_talk_back.h"
#include "apps/station/liveview/tests/artefacts.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/liveview/tests/station_parts_fakes.h"
#include "apps/station/liveview/toolbar_ids.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/station_recorded_files.h"
#include "platform/base/files.h"
#include "platform/media/tests/alsa_test_config.h"
#include "platform/ui/message_box.h"
#include "tools/simcam/http/http_server.h"
#include "tools/simcam/server.h"
#include "tools/simcam/talkback_receiver.h"
#include "tools/simcam/test_picture.h"
#include "tools/testsupport/child_process.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::OffscreenDisplay;
using live_station::processEventsUntil;
using station_parts_test::logLinesEndingWith;

namespace {

constexpr int CameraWidth = 320;
constexpr int CameraHeight = 240;
constexpr int CameraFps = 15;
// The channel's talk-back codec that uploads G.711.
constexpr int32_t G711Upload = 2;

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The mean brightness of a band of rows of a picture (from the top, or from the bottom).
double bandBrightness(const QImage& picture, bool top)
{
    const int rows = std::max(1, picture.height() / 25);
    double sum = 0;
    int count = 0;
    for (int row = 0; row < rows; ++row) {
        const int y = top ? row : picture.height() - 1 - row;
        for (int x = 0; x < picture.width(); x += 3, ++count)
            sum += qGray(picture.pixel(x, y));
    }
    return sum / count;
}

// The frame counter of the camera's picture that fills a tile; nothing when the tile shows none.
std::optional<int64_t> frameCounterOf(const QImage& tile)
{
    return live_station::frameCounterOf(tile, CameraWidth, CameraHeight);
}

class LiveMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LiveStation::registerControl()); }

    // configure adjusts each camera's channel (1 to cameras) before the window starts.
    using ChannelSetUp = std::function<void(KLV::Channel& channel, int number)>;

    // Cameras cam1 .. camN on channels 1 to N, each with its own HTTP server as control port.
    void start(int cameras, int32_t layout, const ChannelSetUp& configure = {})
    {
        for (int k = 1; k <= cameras; ++k) {
            simcam::CameraConfig camera;
            camera.path = "cam" + std::to_string(k);
            camera.video = simcam::VideoCodec::H264;
            camera.events = true;
            camera.width = CameraWidth;
            camera.height = CameraHeight;
            camera.fps = CameraFps;
            std::string error;
            ASSERT_TRUE(server.addCamera(camera, error)) << error;
            http.push_back(std::make_unique<simcam::HttpServer>());
            ASSERT_TRUE(http.back()->start());
        }
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        station = std::make_unique<LiveStation>(server.port(), cameras, layout, [&](KLV::AppConfig&) {
            for (int k = 1; k <= cameras; ++k) {
                KLV::Channel& channel = *KLV::getChannel(k);
                channel.setPort(KLV::Channel::ControlPortIndex, http[size_t(k - 1)]->port());
                if (configure)
                    configure(channel, k);
            }
        });
        ASSERT_NE(form().getState(), FormFailed);
        for (int k = 1; k <= cameras; ++k)
            ASSERT_TRUE(processEventsUntil([&] { return viewer(k).IsConnected(); }, 15s)) << "camera " << k;
    }

    KLV::MainForm& form() const { return station->form(); }
    KLV::Viewer& viewer(int number) const { return *form().getViewer(number); }
    QWidget* tile(int number) const { return viewer(number).hostedControl()->widget(); }
    void press(int id) const { sendMouse(form().item(id), QEvent::MouseButtonPress, QPoint(2, 2)); }
    void release(int id) const { sendMouse(form().item(id), QEvent::MouseButtonRelease, QPoint(2, 2)); }
    void click(int id) const
    {
        press(id);
        release(id);
    }
    // A drag from one tile's middle to another's: Qt hands the release to the pressed tile.
    void drag(int from, int to) const
    {
        sendMouse(tile(from), QEvent::MouseButtonPress, tile(from)->rect().center());
        sendMouse(tile(from), QEvent::MouseButtonRelease, tile(to)->geometry().center() - tile(from)->pos());
        QCoreApplication::processEvents();
    }
    std::string folder(const char* name) const
    {
        const std::filesystem::path path = home.root() / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    void answerBoxes(int answer)
    {
        platform::ui::setMessageBoxPresenter([this, answer](const platform::ui::MessageBoxRequest& request) {
            asked.push_back(request.text);
            return answer;
        });
    }
    // The events of channel's recordings within a minute of now, by time.
    std::vector<EventSearchRow> eventsOfChannel(EventDatabase& database, int32_t channel) const
    {
        EventSearchRow from = initEventSearchRow();
        from.Channel = channel;
        from.Timestamp = int32_t(std::time(nullptr)) - 300;
        EventSearchRow to = initEventSearchRow();
        to.Timestamp = int32_t(std::time(nullptr)) + 60;
        std::vector<EventSearchRow> rows;
        if (database.search(from, to) != 0)
            return rows;
        for (int32_t i = 0; i < database.getResultCount(); ++i)
            rows.push_back(*database.getResult(i));
        return rows;
    }

    TempHome home;
    station_parts_test::TestApp app;
    StationRecordedFiles recordedFiles;
    simcam::Server server;
    std::vector<std::unique_ptr<simcam::HttpServer>> http;
    std::unique_ptr<LiveStation> station;
    std::vector<std::wstring> asked;
};

TEST_F(LiveMainWindowTest, PanTiltAndZoomReachOnlyTheCurrentCameraWithItsCredentials)
{
    start(3, 4, [](KLV::Channel& channel, int k) {
        if (k == 2) {
            channel.setLoginID(L"operator");
            channel.setPassword(L"pa:ss");
        }
    });
    click(1702);
    ASSERT_EQ(form().getCurrentViewer(), &viewer(2));

    std::vector<std::string> expected;
    for (int speed : {4, 20, 50}) {
        form().item<QSlider>(108)->setValue(speed);
        for (const auto& [button, move] :
             {std::pair{1023, "up"}, {1025, "down"}, {1027, "left"}, {1028, "right"}, {1029, "home"}}) {
            click(button);
            expected.push_back(std::string("/ptz.cgi?move=") + move + "&speed=" + std::to_string(speed));
        }
    }
    for (int diagonal : {1031, 1033, 1034, 1036})
        click(diagonal);
    // Zoom runs from the press to the release.
    press(1037);
    release(1037);
    press(1039);
    release(1039);
    for (const char* zoom :
         {"/ptz.cgi?rzoom=4&speed=4", "/ptz.cgi?rzoom=0", "/ptz.cgi?rzoom=-4&speed=4", "/ptz.cgi?rzoom=0"})
        expected.push_back(zoom);

    ASSERT_TRUE(http[1]->waitForRequests(expected.size(), 15000));
    const std::vector<simcam::HttpRecord> received = http[1]->requests();
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].head, "POST " + expected[i] +
                                        " HTTP/1.1\r\n"
                                        "Host: 127.0.0.1:" +
                                        std::to_string(http[1]->port()) +
                                        "\r\n"
                                        "User-Agent: ReqServiceTask\r\n"
                                        "Accept: */*\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: 0\r\n"
                                        // base64 of "operator:pa:ss"
                                        "Authorization: Basic b3BlcmF0b3I6cGE6c3M=\r\n\r\n");
        EXPECT_EQ(received[i].body, "");
    }
    EXPECT_TRUE(http[0]->requests().empty());
    EXPECT_TRUE(http[2]->requests().empty());
}

TEST_F(LiveMainWindowTest, RecordTwiceEntersTheRecordingWithItsEventsIntoTheEventDatabase)
{
    start(1, 4);
    const std::string recordings = folder("recordings");
    viewer(1).SetMediaFilePath(fromUtf8(recordings).c_str());
    EventDatabase database;

    click(1010);
    ASSERT_TRUE(processEventsUntil([&] { return viewer(1).isRecording(); }, 10s));
    EXPECT_TRUE(form().isRecordingByHand(1));
    // A camera event while it records: logged at once and kept in the recording.
    const EventRecord motion = live_station::motionEvent('1');
    ASSERT_TRUE(server.sendEvent("cam1", motion));
    std::tm local{};
    const std::time_t eventTime = motion.Timestamp;
    localtime_r(&eventTime, &local);
    char motionLine[96];
    std::snprintf(motionLine, sizeof motionLine,
                  "warn: channel[1] Motion Start at %04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    ASSERT_TRUE(processEventsUntil([&] { return !logLinesEndingWith(fromUtf8(motionLine)).empty(); }, 10s));
    // Two seconds at least: a recording shorter than a second is not kept.
    const uint64_t framesAtEvent = server.videoFramesSent("cam1");
    ASSERT_TRUE(
        processEventsUntil([&] { return server.videoFramesSent("cam1") >= framesAtEvent + 30; }, 10s));

    click(1010);
    EXPECT_FALSE(viewer(1).isRecording());
    EXPECT_FALSE(form().isRecordingByHand(1));
    // The control hands the closed file over; the command engine enters it.
    std::vector<EventSearchRow> events;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            events = eventsOfChannel(database, 1);
            return events.size() >= 2;
        },
        20s));
    const auto files = platform::fs::list(recordings, "*.mp4");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = recordings + "/" + files[0].name;
    const auto probed =
        testsupport::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(probed.exitCode, 0) << probed.output;
    EXPECT_EQ(probed.output, "h264,320,240\n");
    bool motionFound = false;
    for (const EventSearchRow& event : events) {
        EXPECT_EQ(database.getEventMediaPaths(event.EventID), std::vector<std::string>{path});
        motionFound = motionFound || (event.SWInputSource == 3 && event.Timestamp == motion.Timestamp);
    }
    EXPECT_TRUE(motionFound);

    // A viewer without a camera cannot record.
    const std::wstring refused =
        L"warn: channel[2] fail to start recording due to space full or no connection";
    const size_t refusedBefore = logLinesEndingWith(refused).size();
    click(1702);
    click(1010);
    EXPECT_EQ(logLinesEndingWith(refused).size(), refusedBefore + 1);

    // Record also stops a recording that a schedule started.
    click(1701);
    ASSERT_TRUE(viewer(1).StartScheduledRecord(0x7F, 0, 0, 3600));
    EXPECT_TRUE(form().isRecordingByHand(1));
    click(1010);
    EXPECT_FALSE(viewer(1).isRecording());
}

// Camera records whose texts and numbers would shift or overflow the items of the control's event
// text, each logged by the main window as the kind and the time the record holds.
TEST_F(LiveMainWindowTest, HostileCameraEventsAreLoggedWithTheirOwnKindAndTime)
{
    start(1, 4);
    struct Hostile {
        const char* label;
        std::string name;
        int32_t type;
        const char* pins;
        int32_t source;
        int32_t status;
        int32_t timestamp; // 0: a time of its own near now
        const char* kind;  // "Alarm Input" is logged with the pins, without a time
    };
    const Hostile records[] = {
        {"separated fields as the name", "||T||xxxx||1||2", 'T', "1111", INT32_MIN, '1', 0,
         "Scheduled Recording Start"},
        {"separators ending the name", "Door|", 'T', "xxxx", 3, '1', 0, "Motion Start"},
        {"a name of separators", std::string(31, '|'), 'T', "xxxx", 1, '1', 0, "Device Boot"},
        {"a separator as type", "", '|', "xxxx", 3, '1', 0, "Scheduled Recording Start"},
        {"a separator as status", "", 'T', "xxxx", 2, '|', 0, "Video Signal '?'"},
        {"separators as pins", "", 'T', "|1|x", 0, 'x', 0, "Alarm Input '?1?x'"},
        {"the first second of the time stamp", "", 'T', "xxxx", 5, '1', INT32_MIN, "Camera Blind"},
        {"the last second of the time stamp", "", 0, "xxxx", 4, '0', INT32_MAX, "Manual Recording Stop"},
        // Type and status by their low bytes, as the control's triggers take them.
        {"a type whose low byte is 0", "", 0x100, "xxxx", 3, '1', 0, "Motion Start"},
        {"a pin whose low byte is 0", "", 'T', "\0001x1", 0, 'x', 0, "Alarm Input '?1x1'"},
        {"a status whose low byte is 0", "", 'T', "xxxx", 2, 0x100, 0, "Video Signal '?'"},
        {"a status of 0", "", 'T', "xxxx", 3, 0, 0, "Motion Detection '?'"},
    };
    int32_t nearNow = int32_t(std::time(nullptr)) - 3600;
    for (const Hostile& hostile : records) {
        SCOPED_TRACE(hostile.label);
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        setEventName(record, hostile.name);
        record.Type = hostile.type;
        record.HWInputsP1 = hostile.pins[0];
        record.HWInputsP2 = hostile.pins[1];
        record.HWInputsP3 = hostile.pins[2];
        record.HWInputsP4 = hostile.pins[3];
        record.SWInputSource = hostile.source;
        record.SWInputChannel = INT32_MIN;
        record.SWInputStatus = hostile.status;
        record.Timestamp = hostile.timestamp != 0 ? hostile.timestamp : ++nearNow;
        record.Microseconds = INT32_MIN;
        std::string line = std::string("warn: channel[1] ") + hostile.kind;
        if (hostile.source != 0) {
            std::tm local{};
            const std::time_t time = record.Timestamp;
            ASSERT_TRUE(localtime_r(&time, &local));
            char at[48];
            std::snprintf(at, sizeof at, " at %04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            line += at;
        }
        const size_t before = logLinesEndingWith(fromUtf8(line)).size();
        ASSERT_TRUE(server.sendEvent("cam1", record));
        EXPECT_TRUE(
            processEventsUntil([&] { return logLinesEndingWith(fromUtf8(line)).size() > before; }, 10s))
            << line;
    }
}

TEST_F(LiveMainWindowTest, SnapshotAndRotationActOnTheCurrentTile)
{
    start(1, 4);
    const QImage before = station->grabWindow();
    ASSERT_TRUE(station->cellsUnchangedFrom(QImage(before.size(), before.format()), {1}, 15s).empty());

    const std::string snapshots = folder("snapshots");
    viewer(1).SetSnapshotFilePath(fromUtf8(snapshots + "/gate").c_str());
    viewer(1).SetSnapshotFilePrefix(L"front_");
    app.getStorageSpaceManager();
    click(1012);
    auto files = platform::fs::list(snapshots + "/gate", "*.jpg");
    ASSERT_EQ(files.size(), 1u) << "the folder is made and the picture written at once";
    EXPECT_TRUE(QRegularExpression(R"(^front_\d{8}_\d{6}_\d{3}\.jpg$)")
                    .match(QString::fromStdString(files[0].name))
                    .hasMatch())
        << files[0].name;
    const auto probed =
        testsupport::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                 "-of", "csv=p=0", snapshots + "/gate/" + files[0].name});
    EXPECT_EQ(probed.output, "mjpeg,320,240\n");

    // On a full media path the snapshot is refused before the control is asked.
    app.storageSpace->full = true;
    const std::wstring refused = L"warn: fail to take a snapshot due to space full";
    const size_t refusedBefore = logLinesEndingWith(refused).size();
    click(1012);
    EXPECT_EQ(logLinesEndingWith(refused).size(), refusedBefore + 1);
    EXPECT_EQ(platform::fs::list(snapshots + "/gate", "*.jpg").size(), 1u);

    // The picture's dark caption band moves from the top to the bottom.
    const QRect cell = station->cellOf(1);
    const QImage upright = station->grabWindow().copy(cell);
    EXPECT_LT(bandBrightness(upright, true), bandBrightness(upright, false));
    click(1014);
    QImage rotated;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            rotated = station->grabWindow().copy(cell);
            return bandBrightness(rotated, true) > bandBrightness(rotated, false);
        },
        10s));
    EXPECT_EQ(viewer(1).GetRotation(), 180);
    saveArtefact(station->grabWindow(), "main_window_rotated_tile.png");
}

// A tile that a layout hid shows, when it is back, no picture from before: that picture would
// pass for live. It shows none until a picture of the camera decoded since.
TEST_F(LiveMainWindowTest, ATileShownAgainPaintsNoPictureFromBeforeItWasHidden)
{
    start(2, 4);
    const QRect cell = station->cellOf(2);
    // The tile shows its connecting state first, then the camera's pictures.
    uint64_t sentAtGrab = 0;
    std::optional<int64_t> counterShown;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            sentAtGrab = server.videoFramesSent("cam2");
            counterShown = frameCounterOf(station->grabWindow().copy(cell));
            return counterShown.has_value();
        },
        15s))
        << "the camera's pictures are shown";

    click(KLV::ToolbarButtonId::Layout1);
    ASSERT_FALSE(station->isShown(2));
    // Between the grab and the hide the tile may have taken the pictures sent meanwhile, and those
    // its jitter buffer held (well under half a second of them).
    const uint64_t sentAtHide = server.videoFramesSent("cam2");
    const int64_t lastBeforeHide = *counterShown + int64_t(sentAtHide - sentAtGrab) + CameraFps / 2;
    // Hidden for two seconds of the camera's pictures, far longer than its picture interval.
    ASSERT_TRUE(processEventsUntil(
        [&] { return server.videoFramesSent("cam2") >= sentAtHide + 2 * CameraFps; }, 10s));

    click(KLV::ToolbarButtonId::Layout4);
    ASSERT_TRUE(station->isShown(2));
    ASSERT_EQ(station->cellOf(2), cell);
    std::set<int64_t> oldPicturesPainted;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const std::optional<int64_t> counter = frameCounterOf(station->grabWindow().copy(cell));
            if (counter && *counter <= lastBeforeHide)
                oldPicturesPainted.insert(*counter);
            return counter && *counter > lastBeforeHide;
        },
        15s))
        << "the camera's pictures are shown again";
    EXPECT_EQ(oldPicturesPainted, std::set<int64_t>{})
        << "the last picture shown before the hide was " << *counterShown;
}

TEST_F(LiveMainWindowTest, ExitLogsTheShutdownAndEntersTheRunningRecordingIntoTheEventDatabase)
{
    // The log store of this test's home.
    KLV::LogDAO::destroyInstance();
    start(1, 1);
    const std::string recordings = folder("recordings");
    viewer(1).SetMediaFilePath(fromUtf8(recordings).c_str());
    click(1010);
    ASSERT_TRUE(processEventsUntil([&] { return viewer(1).isRecording(); }, 10s));
    const uint64_t framesAtStart = server.videoFramesSent("cam1");
    ASSERT_TRUE(
        processEventsUntil([&] { return server.videoFramesSent("cam1") >= framesAtStart + 30; }, 10s));

    answerBoxes(platform::ui::IdYes);
    click(1001);
    platform::ui::setMessageBoxPresenter({});
    ASSERT_EQ(asked, std::vector<std::wstring>{L"This will quit the program.\nAre you sure?"});
    EXPECT_EQ(logLinesEndingWith(L"info: system shutdown").size(), 1u);
    EXPECT_TRUE(form().getViewers().empty());
    // The exit waited for the control to hand the file over, and the engine ran its command.
    const auto files = platform::fs::list(recordings, "*.mp4");
    ASSERT_EQ(files.size(), 1u);
    EventDatabase database;
    const std::vector<EventSearchRow> events = eventsOfChannel(database, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(database.getEventMediaPaths(events[0].EventID),
              std::vector<std::string>{recordings + "/" + files[0].name});
    // The log file holds the shutdown too.
    KLV::LogDAO::destroyInstance();
    EXPECT_NE(readBytes(home.userData() / "var" / "log.bin").find(toUtf16le(L"info: system shutdown")),
              std::string::npos);
}

TEST_F(LiveMainWindowTest, DraggingACameraOntoAnotherTileSwitchesOrMovesTheChannels)
{
    start(2, 4);
    answerBoxes(platform::ui::IdYes);
    const auto file = ConfigurationFile::open(nullptr);
    ASSERT_TRUE(file);
    const auto stored = [&](int channel, const wchar_t* key) {
        return file->readString((L"CHANNEL" + std::to_wstring(channel)).c_str(), key, L"", 260);
    };

    drag(1, 2);
    ASSERT_EQ(asked, std::vector<std::wstring>{L"Do you want to switch channels?"});
    ASSERT_TRUE(processEventsUntil(
        [&] { return stored(1, L"StreamingURL") == L"/cam2" && stored(2, L"StreamingURL") == L"/cam1"; },
        15s));
    EXPECT_TRUE(processEventsUntil([&] { return viewer(1).IsConnected() && viewer(2).IsConnected(); }, 15s));
    EXPECT_TRUE(viewer(1).mediaUrl().ends_with(L"/cam2"));
    EXPECT_TRUE(viewer(2).mediaUrl().ends_with(L"/cam1"));
    EXPECT_EQ(form().getCurrentViewer(), &viewer(2));

    // Tile 2 shows cam1 now; onto the empty tile 3 it moves, and tile 2 is emptied.
    asked.clear();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (asked.empty())
                drag(2, 3);
            return !asked.empty();
        },
        15s))
        << "the next drop asks once the switch ran";
    EXPECT_EQ(asked, std::vector<std::wstring>{L"Do you want to move this channel?"});
    ASSERT_TRUE(processEventsUntil(
        [&] { return stored(2, L"IP").empty() && stored(3, L"StreamingURL") == L"/cam1"; }, 15s));
    EXPECT_EQ(stored(3, L"IP"), L"127.0.0.1");
    EXPECT_TRUE(processEventsUntil([&] { return viewer(3).IsConnected(); }, 15s));
    EXPECT_FALSE(viewer(2).IsConnected());
    EXPECT_EQ(viewer(2).mediaUrl(), L"");
    platform::ui::setMessageBoxPresenter({});
    const QImage window = station->grabWindow();
    EXPECT_TRUE(station->cellsUnchangedFrom(QImage(window.size(), window.format()), {1, 3}, 15s).empty());
    saveArtefact(station->grabWindow(), "main_window_after_moves.png");
}

TEST_F(LiveMainWindowTest, TheTalkButtonSendsTheMicrophoneToTheConnectedCamerasOfTheGroup)
{
    // The station's microphone is a file of one second of noise at 8000 Hz.
    const std::vector<int16_t> microphone = makeNoise(8000, 1.0, 9000, 21);
    const std::filesystem::path input = home.root() / "microphone.raw";
    writeFile(input.string(),
              std::string(reinterpret_cast<const char*>(microphone.data()), microphone.size() * 2));
    AlsaTestConfig alsa(home.root().string());
    alsa.use(AlsaTestConfig::capture("microphone", input.string()));
    app.setTalkBackFactory(KLV::MicrophoneTalkBack::overMainWindow);
    start(3, 4, [](KLV::Channel& channel, int) { channel.setAudioUploadCodec(G711Upload); });
    std::vector<std::unique_ptr<simcam::TalkbackReceiver>> cameras;
    for (const std::unique_ptr<simcam::HttpServer>& each : http)
        cameras.push_back(std::make_unique<simcam::TalkbackReceiver>(*each));
    std::wstring group(36, L'0');
    group[0] = group[2] = L'1';
    app.getAudioUploadGroups();
    app.audioUploadGroups->groups = {{L"Gate", group}};
    auto* groups = form().item<QComboBox>(111);
    groups->showPopup();
    groups->hidePopup();

    click(110);
    ASSERT_TRUE(form().isTalkingBack());
    const size_t blocks = microphone.size() / 160;
    for (size_t camera : {0u, 2u}) {
        EXPECT_TRUE(cameras[camera]->waitFor([&](const std::vector<simcam::TalkbackSession>& sessions) {
            return !sessions.empty() && sessions.back().packets.size() >= blocks;
        })) << "camera "
            << camera + 1;
    }
    click(110);
    EXPECT_FALSE(form().isTalkingBack());
    for (size_t camera : {0u, 2u}) {
        ASSERT_TRUE(cameras[camera]->waitFor(
            [](const std::vector<simcam::TalkbackSession>& sessions) { return sessions.back().ended; }));
        const simcam::TalkbackSession session = cameras[camera]->sessions().back();
        EXPECT_EQ(session.error, "");
        // What the camera decoded is what the station's own G.711 coder makes of the microphone.
        ASSERT_GE(session.pcm.size(), microphone.size());
        size_t where = 0;
        EXPECT_TRUE(sameTalkbackSound(
            *talkbackCodec(0),
            std::vector<int16_t>(session.pcm.begin(), session.pcm.begin() + long(microphone.size())),
            talkbackRoundTrip(*talkbackCodec(0), microphone), where))
            << "camera " << camera + 1 << " sample " << where;
    }
    EXPECT_TRUE(cameras[1]->sessions().empty()) << "not in the group";
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenDisplay display;
    std::filesystem::current_path(PROGRAM_FOLDER);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
