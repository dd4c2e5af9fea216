// Recording through the control's members as a host uses them: libpavexa.so registered with the
// real regsvr, created by ProgID in a Qt widget, recording a stand-in camera on 127.0.0.1.
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "platform/base/files.h"
#include "platform/base/tests/small_disk.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace {

using namespace platform::com;
using namespace std::chrono_literals;
using recording_test::readEvents;
using testsupport::processEventsFor;
using testsupport::processEventsUntil;

// Dispatch ids of the control's properties and methods; each test reaches the control only through
// these, by property get/put or method call on its IDispatch.
constexpr DISPID kMediaUrl = 0x01, kStatus = 0x0F, kPlay = 0x65, kStop = 0x66, kStartRecord = 0x68,
                 kStopRecord = 0x69, kStartScheduledRecord = 0x80, kSetRecLimit = 0x00FF0007,
                 kMediaFilePath = 0x00FF0005, kMediaFileFormat = 0x00FF0017, kConfigEventSWInput = 0x00FF005A,
                 kConfigEventBestEffort = 0x00FF005B, kRotation = 0x00FF0004, kGetMirror = 0x00FF000D,
                 kSetMirror = 0x00FF000E, kGetVideoRenderInfo = 0x00FF001F, kMouseWheel = 0x00FF0053,
                 kSetZoomInLimit = 0x00FF0054, kGetZoomInLimit = 0x00FF0055, kSetFreeSpaceLimit = 0x00FF005E;

// What the control fired: status pairs and recorded paths.
class Heard {
public:
    // The returned callback captures this, so the Heard object must outlive the event connection.
    // The fixture declares heard before control, so the control is destroyed first.
    EventHandler handler()
    {
        // Events may arrive on a thread other than the test's, so each list is changed only under
        // the mutex. Any event id not matched below is dropped.
        return [this](int, DISPID id, const EventArguments& arguments) {
            std::lock_guard lock(mutex_);
            // Status events carry the new status first and the previous one second, stored in that
            // order as (current, previous).
            if (id == pavexa::kOnStatusChange)
                statuses_.emplace_back(arguments.int32(0), arguments.int32(1));
            else if (id == pavexa::kOnMediaRecorded)
                recorded_.push_back(arguments.text(0));
            else if (id == pavexa::kOnClick)
                ++clicks_;
        };
    }
    // Returns a copy taken under the lock, so callers can iterate while further events are still
    // being appended.
    std::vector<std::pair<int32_t, int32_t>> statuses()
    {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::wstring> recorded()
    {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    // Reads the atomic counter without the mutex; clicks are counted, not stored.
    int clicks() const { return clicks_; }
    // Counts exact (current, previous) transitions. For example, count(11, 3) after one start of
    // recording from playback is 1, and stays 1 if the status is merely read again.
    size_t count(int32_t current, int32_t previous)
    {
        size_t n = 0;
        for (const auto& pair : statuses())
            n += pair == std::pair(current, previous);
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> statuses_;
    std::vector<std::wstring> recorded_;
    // Atomic because it is read without taking mutex_.
    std::atomic<int> clicks_{0};
};

// Casts each wide character to char. The paths compared here are built from narrow temp-folder
// strings, so they go back unchanged.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Every test gets a fresh temp folder, a registry file, a simulated camera and a control hosted in
// a widget. Each property or method failure inside the helpers fails the test.
class RecordingMembers : public ::testing::Test {
protected:
    // The registry variable is set before regsvr runs, so the child process inherits it.
    // Registration and the later creation by ProgID then share one registry file inside the temp
    // folder.
    void SetUp() override
    {
        ::setenv("KLV_REGISTRY", folder.path("registry.reg").c_str(), 1);
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        simcam::CameraConfig camera;
        camera.path = "cam";
        camera.video = simcam::VideoCodec::Jpeg;
        camera.events = true;
        camera.width = 176;
        camera.height = 144;
        camera.fps = 10;
        std::string error;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        host.resize(176, 144);
        host.show();
        HRESULT failure = E_FAIL;
        // The camera is started before the control exists, so play() finds the stream already
        // served. On failure, the HRESULT left in failure is printed.
        control = HostedControl::create(pavexa::kProgId, &host, 7, &failure);
        ASSERT_TRUE(control) << hresultText(failure);
        // Connecting events before any property is set means no status change from the tests can
        // be missed.
        ASSERT_EQ(control->connectEvents(pavexa::DIID__IMediaViewerEvents, heard.handler()), S_OK);
        // All recordings go into folder/video unless a test points kMediaFilePath elsewhere.
        put(kMediaFilePath, Variant(std::wstring(video.begin(), video.end())));
    }
    void TearDown() override
    {
        // Releasing the control first stops its events before heard and the server are destroyed,
        // and before the registry variable goes away.
        control.reset();
        ::unsetenv("KLV_REGISTRY");
    }

    void put(DISPID id, const Variant& value)
    {
        ASSERT_EQ(putProperty(control->dispatch(), id, value), S_OK);
    }
    // The getProperty result is ignored; a failed read leaves the default Variant, whose lVal is
    // then returned.
    int32_t status()
    {
        Variant value;
        getProperty(control->dispatch(), kStatus, &value);
        return value.lVal;
    }
    // Uses EXPECT rather than ASSERT, so the test goes on after a failed call and receives the
    // default result.
    template <typename... Arguments> Variant call(DISPID id, const Arguments&... arguments)
    {
        Variant result;
        EXPECT_EQ(callMethod(control->dispatch(), id, &result, arguments...), S_OK);
        return result;
    }
    void play()
    {
        const std::string url = server.url("cam");
        put(kMediaUrl, Variant(std::wstring(url.begin(), url.end())));
        ASSERT_EQ(call(kPlay).boolVal, VARIANT_TRUE);
        // Play only starts the stream. Status 3 is the value this helper waits for before any test
        // starts recording.
        ASSERT_TRUE(processEventsUntil([&] { return status() == 3; }));
    }
    // A missing folder counts as zero. Every entry counts, not only recordings.
    static size_t filesIn(const std::string& folder)
    {
        std::error_code error;
        const auto entries = std::filesystem::directory_iterator(folder, error);
        return error ? 0 : size_t(std::distance(begin(entries), end(entries)));
    }
    // Waits until the folder holds count recordings and the newest has pictures on the disk.
    bool recordingsWithPictures(const std::string& folder, size_t count)
    {
        return processEventsUntil([&] { return onDisk.picturesIn(folder, count); });
    }
    // Waits for the n-th OnMediaRecorded and returns its path.
    std::string recordedFile(size_t n)
    {
        // Returns an empty path when the n-th event never arrives, so later checks fail rather
        // than index past the list.
        EXPECT_TRUE(processEventsUntil([&] { return heard.recorded().size() >= n; }));
        const auto files = heard.recorded();
        return files.size() >= n ? narrow(files[n - 1]) : std::string();
    }
    // Source 3, channel 0 and status '1' match what configureMotionTrigger registers, so this
    // event starts a triggered recording.
    void sendMotion()
    {
        EventRecord motion = makeDefaultEventRecord(EventRecordOwner::Control);
        motion.SWInputSource = 3;
        motion.SWInputChannel = 0;
        motion.SWInputStatus = '1';
        ASSERT_TRUE(server.sendEvent("cam", motion));
    }
    // The seconds argument becomes the timed length stored in the recording's first event as
    // BestEffortDuration.
    void configureMotionTrigger(int32_t seconds)
    {
        EXPECT_EQ(
            call(kConfigEventSWInput, Variant(0), Variant(3), Variant(0), Variant(int32_t('1'))).boolVal,
            VARIANT_TRUE);
        EXPECT_EQ(call(kConfigEventBestEffort, Variant(0), Variant(seconds), Variant(0)).boolVal,
                  VARIANT_TRUE);
    }

    // Declared first because video is initialised from it, and members are built in declaration
    // order.
    TempFolder folder;
    const std::string video = folder.path("video");
    simcam::Server server;
    QWidget host;
    Heard heard;
    std::unique_ptr<HostedControl> control;
    recording_test::RecordingsOnDisk onDisk;
};

TEST_F(RecordingMembers, ManualAndScheduledRecordingsStartWithTheirRecords)
{
    put(kMediaFileFormat, Variant(1));
    // Recording is refused before playback, and no file or folder content may appear from that
    // attempt.
    EXPECT_EQ(call(kStartRecord, Variant(std::wstring())).boolVal, VARIANT_FALSE) << "not playing";
    EXPECT_TRUE(platform::fs::list(video, "*").empty());
    // The 600 passed here shows up as SplitSeconds in the manual recording's first event record.
    EXPECT_EQ(call(kSetRecLimit, Variant(1), Variant(600)).lVal, 1);
    play();

    ASSERT_EQ(call(kStartRecord, Variant(std::wstring())).boolVal, VARIANT_TRUE);
    EXPECT_EQ(status(), 11);
    processEventsFor(1s);
    EXPECT_EQ(heard.count(11, 3), 1u) << "fired at once, not again by the timer";
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    const std::string manual = recordedFile(1);
    // rfind at position 0 tests whether the path begins with the video folder.
    EXPECT_EQ(manual.rfind(video + "/", 0), 0u) << manual;
    EXPECT_EQ(heard.count(3, 11), 1u);

    // 5400 seconds is 1 hour 30 minutes 0 seconds, which the record below checks as Duration[2] =
    // 1, Duration[1] = 30, Duration[0] = 0. The start is 8:30, matching StartTime[2] and
    // StartTime[1].
    ASSERT_EQ(call(kStartScheduledRecord, Variant(std::wstring()), Variant(0x7F), Variant(8), Variant(30),
                   Variant(5400))
                  .boolVal,
              VARIANT_TRUE);
    ASSERT_TRUE(recordingsWithPictures(video, 2));
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    const std::string scheduled = recordedFile(2);
    // Waiting after the stop gives a duplicate OnMediaRecorded time to arrive before the count is
    // checked.
    processEventsFor(1500ms);
    EXPECT_EQ(heard.recorded().size(), 2u) << "one OnMediaRecorded per file";

    // Stop ends the worker before the stream's tear-down closes the file: it is still reported.
    ASSERT_EQ(call(kStartRecord, Variant(std::wstring())).boolVal, VARIANT_TRUE);
    ASSERT_TRUE(recordingsWithPictures(video, 3));
    ASSERT_EQ(call(kStop).boolVal, VARIANT_TRUE);
    EXPECT_FALSE(recordedFile(3).empty());

    // The first stored event record carries the kind of recording: 'T' for the manual one and 'S'
    // for the scheduled one, as checked below.
    const auto manualEvents = readEvents(manual);
    ASSERT_FALSE(manualEvents.empty());
    const EventRecord& m = manualEvents.front();
    EXPECT_EQ(m.Type, 'T');
    EXPECT_EQ(m.SWInputSource, 4);
    EXPECT_EQ(m.SWInputChannel, 0);
    EXPECT_EQ(m.SWInputStatus, '1');
    EXPECT_EQ(m.Active, 1);
    EXPECT_EQ(m.Reserved244, 1);
    EXPECT_EQ(m.IncludeBestEffort, 0) << "not a timed recording";
    EXPECT_EQ(m.SplitSeconds, 600.0);
    EXPECT_NEAR(m.Timestamp, std::time(nullptr), 30);

    const auto scheduledEvents = readEvents(scheduled);
    ASSERT_FALSE(scheduledEvents.empty());
    const EventRecord& s = scheduledEvents.front();
    EXPECT_EQ(s.Type, 'S');
    for (int day = 0; day < 8; ++day)
        EXPECT_EQ(s.Weekdays[day], 1) << day;
    EXPECT_EQ(s.StartTime[2], 8);
    EXPECT_EQ(s.StartTime[1], 30);
    EXPECT_EQ(s.Duration[2], 1);
    EXPECT_EQ(s.Duration[1], 30);
    EXPECT_EQ(s.Duration[0], 0);
    EXPECT_EQ(s.SWInputSource, 0);
}

TEST_F(RecordingMembers, AMotionTriggerRecordsTimedAndAFormatSwitchKeepsTheKind)
{
    put(kMediaFileFormat, Variant(1));
    // Registers the same source, channel and status that sendMotion sends, with a 30-second timed
    // length.
    configureMotionTrigger(30);
    play();
    sendMotion();
    ASSERT_TRUE(processEventsUntil([&] { return status() == 11; }));
    ASSERT_TRUE(recordingsWithPictures(video, 1));
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    // The triggering event is kept in the file: source 3 from sendMotion and the full 30 seconds.
    const auto first = readEvents(recordedFile(1));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().SWInputSource, 3);
    EXPECT_EQ(first.front().IncludeBestEffort, 1);
    EXPECT_EQ(first.front().BestEffortDuration, 30);

    // A timed AVI recording switched to MP4 goes on timed, with the first event it began with.
    put(kMediaFileFormat, Variant(2));
    sendMotion();
    ASSERT_TRUE(processEventsUntil([&] { return status() == 11; }));
    // The recording counts its time by the pictures it took: a loaded machine may have handed it
    // less than a second of them in the first second and a half.
    processEventsFor(2500ms);
    // Switching back while recording keeps status 11: the recording continues into a new file
    // instead of stopping.
    put(kMediaFileFormat, Variant(1));
    EXPECT_EQ(status(), 11);
    ASSERT_TRUE(recordingsWithPictures(video, 3));
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    // Each recorder reports its own file, in either order.
    std::string avi = recordedFile(2);
    std::string mp4 = recordedFile(3);
    if (recording_test::isMp4(avi))
        std::swap(avi, mp4);
    EXPECT_EQ(avi.substr(avi.size() - 4), ".avi");
    const auto switched = readEvents(mp4);
    ASSERT_FALSE(switched.empty()) << mp4;
    EXPECT_EQ(switched.front().SWInputSource, 3);
    EXPECT_EQ(switched.front().IncludeBestEffort, 1);
    // About 2.5 seconds of the 30 have already passed at the switch, so the remaining time is
    // expected between 26 and 29 seconds rather than exactly 27.
    EXPECT_GE(switched.front().BestEffortDuration, 26);
    EXPECT_LE(switched.front().BestEffortDuration, 29);
}

// A stall ends the file and sets the status back to 3. After video returns, the same timed
// recording resumes into a second file.
TEST_F(RecordingMembers, AStalledTimedRecordingResumesTimed)
{
    put(kMediaFileFormat, Variant(1));
    configureMotionTrigger(60);
    play();
    sendMotion();
    ASSERT_TRUE(processEventsUntil([&] { return status() == 11; }));
    ASSERT_TRUE(recordingsWithPictures(video, 1));
    server.setFault("cam", simcam::Fault::StopSending, true);
    // Ten seconds without video stop the stream, which closes the file; the camera then recovers.
    ASSERT_TRUE(processEventsUntil([&] { return heard.count(3, 11) > 0; }, 20s));
    server.setFault("cam", simcam::Fault::StopSending, false);
    ASSERT_TRUE(processEventsUntil([&] { return heard.count(11, 3) > 0; }, 20s)) << "resumed";
    // The resumed file is made at the first key frame once the stream's first sender report came.
    ASSERT_TRUE(processEventsUntil([&] { return filesIn(video) == 2; }));
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    const std::string before = recordedFile(1);
    const std::string after = recordedFile(2);
    const auto resumed = readEvents(after);
    ASSERT_FALSE(resumed.empty()) << after;
    EXPECT_EQ(resumed.front().SWInputSource, 3);
    EXPECT_EQ(resumed.front().IncludeBestEffort, 1);
    // Roughly ten seconds of stall plus recovery time have used part of the 60, so the resumed
    // length lies strictly between 30 and 60.
    EXPECT_GT(resumed.front().BestEffortDuration, 30);
    EXPECT_LT(resumed.front().BestEffortDuration, 60);
    // The first file keeps the full length it began with, and only the resumed file carries the
    // shortened one.
    EXPECT_EQ(readEvents(before).front().BestEffortDuration, 60);
}

TEST_F(RecordingMembers, AFullDiskEndsTheFileAndTheRecordingGoesOnOnceSpaceReturns)
{
    // 8 << 20 bytes is an 8 MiB file system, so filling it takes little time. The test is skipped
    // where mounting is not allowed.
    SmallDisk disk(folder.path("small"), 8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "this test may not mount a small file system";
    const std::string small = disk.path() + "/video";
    put(kMediaFilePath, Variant(std::wstring(small.begin(), small.end())));
    put(kMediaFileFormat, Variant(1));
    // A limit of 0 leaves only a truly full disk to stop writing.
    EXPECT_EQ(call(kSetFreeSpaceLimit, Variant(0)).boolVal, VARIANT_TRUE);
    play();
    ASSERT_EQ(call(kStartRecord, Variant(std::wstring())).boolVal, VARIANT_TRUE);
    ASSERT_TRUE(recordingsWithPictures(small, 1));

    // The next second of pictures does not fit: the file ends with those that reached the disk.
    ASSERT_TRUE(disk.fill(16 << 10));
    const std::string ended = recordedFile(1);
    const auto endedVideo = recording_test::readVideo(ended);
    EXPECT_EQ(endedVideo.error, "") << ended;
    // The file ended by the full disk must still read back without error and hold at least one
    // picture.
    EXPECT_FALSE(endedVideo.frames.empty());
    processEventsFor(1500ms);
    // The recording stays active while it waits, so no stop transition is fired; the final check
    // counts only the one from kStopRecord.
    EXPECT_EQ(status(), 11) << "the recording waits for room";
    EXPECT_EQ(platform::fs::list(small, "*.mp4").size(), 1u) << "no file is made while the disk is full";

    disk.empty();
    ASSERT_TRUE(recordingsWithPictures(small, 2));
    ASSERT_EQ(call(kStopRecord).boolVal, VARIANT_TRUE);
    const std::string resumed = recordedFile(2);
    const auto resumedVideo = recording_test::readVideo(resumed);
    EXPECT_EQ(resumedVideo.error, "") << resumed;
    EXPECT_FALSE(resumedVideo.frames.empty());
    EXPECT_EQ(heard.count(3, 11), 1u) << "the recording stopped only when told";
}

} // namespace

// Render info, clicks, wheel zoom, panning, mirroring and rotation are all checked on the
// control's own widget.
TEST_F(RecordingMembers, TheWheelZoomsADragPansAndMirrorAndRotationReachThePainter)
{
    play();
    // The render info starts with the camera's 176 by 144 size once a picture has been drawn;
    // until then it is polled.
    ASSERT_TRUE(processEventsUntil([&] {
        Variant info;
        callMethod(control->dispatch(), kGetVideoRenderInfo, &info);
        return info.vt == VT_BSTR && std::wstring(info.bstrVal).rfind(L"176||144||1||", 0) == 0;
    })) << "a picture was drawn through the YUV surface";
    QWidget* window = control->widget();
    // Moves report no changing button, while press and release report the left one. The held
    // argument gives the buttons down after the event.
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, window->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };
    mouse(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {40, 40}, Qt::NoButton);
    EXPECT_EQ(heard.clicks(), 1);

    // The limit is read back unchanged, so a getter and setter pair is exercised.
    EXPECT_EQ(call(kSetZoomInLimit, Variant(400)).boolVal, VARIANT_TRUE);
    EXPECT_EQ(call(kGetZoomInLimit).lVal, 400);
    // (88, 72) is the centre of the 176 by 144 picture. A delta of 240 is two steps of 120, which
    // zooms in.
    const QPoint inside = window->mapToGlobal(QPoint(88, 72));
    EXPECT_EQ(call(kMouseWheel, Variant(0), Variant(240), Variant(inside.x()), Variant(inside.y())).boolVal,
              VARIANT_TRUE);
    // x = 500 lies outside the 176-pixel-wide widget, so the wheel call is refused.
    const QPoint outside = window->mapToGlobal(QPoint(500, 72));
    EXPECT_EQ(call(kMouseWheel, Variant(0), Variant(120), Variant(outside.x()), Variant(outside.y())).boolVal,
              VARIANT_FALSE);
    // Zoomed: a press, a drag and a release pan the picture instead of clicking.
    mouse(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {60, 50}, Qt::LeftButton);
    // While zoomed, dragging shows an open hand and the release restores the arrow, without
    // counting another click.
    EXPECT_EQ(window->cursor().shape(), Qt::OpenHandCursor);
    mouse(QEvent::MouseButtonRelease, {60, 50}, Qt::NoButton);
    EXPECT_EQ(heard.clicks(), 1);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    // Mirroring is set per index: index 1 accepts it, index 2 stays unmirrored, and index 3 is
    // refused.
    EXPECT_EQ(call(kSetMirror, Variant(1), Variant::boolean(true)).boolVal, VARIANT_TRUE);
    EXPECT_EQ(call(kGetMirror, Variant(1)).boolVal, VARIANT_TRUE);
    EXPECT_EQ(call(kGetMirror, Variant(2)).boolVal, VARIANT_FALSE);
    EXPECT_EQ(call(kSetMirror, Variant(3), Variant::boolean(true)).boolVal, VARIANT_FALSE);
    // Rotation is a property, read back after the put to confirm it was stored.
    put(kRotation, Variant(180));
    Variant rotation;
    getProperty(control->dispatch(), kRotation, &rotation);
    EXPECT_EQ(rotation.lVal, 180);
}
