// The main window's event sink, fed by the stand-in controls firing their events: messages, camera
// events, status changes, the control's own record item, full screen and the pointer.
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "apps/station/core/app/command_engine.h"
#include "apps/station/liveview/recorded_files.h"
#include "apps/station/liveview/tests/main_form_fixture.h"
#include "tools/testsupport/event_loop.h"

using namespace main_form_test;
using platform::com::Variant;
using station_parts_test::logLinesEndingWith;

namespace {

constexpr platform::com::DISPID OnError = 0x00000001;
constexpr platform::com::DISPID OnDoubleClick = 0x00000004;
constexpr platform::com::DISPID OnMouseDown = 0x00000005;
constexpr platform::com::DISPID OnStatusChange = 0x00000009;
constexpr platform::com::DISPID OnEvent = 0x00FF0003;
constexpr platform::com::DISPID OnMediaRecorded = 0x00FF0006;
constexpr platform::com::DISPID OnFullScreen = 0x00FF0007;
constexpr platform::com::DISPID OnRecord = 0x00FF0008;

// The time zone of the process for one scope.
class TimeZone {
public:
    // Saves any TZ value, sets the zone and calls tzset so local-time conversions use it until the
    // destructor puts the saved value back, or removes TZ when none was saved.
    explicit TimeZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            previous_ = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (previous_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", previous_.c_str(), 1);
        ::tzset();
    }
    // Not copyable, so the saved zone is restored exactly once.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::string previous_;
};

// Fires the control events at the window and reads what it did from the shared log.
class MainFormSinkTest : public MainFormTest {
protected:
    // The window writes the log lines of the controls' messages and events on a thread of its own,
    // in the order they came: once a marker fired after them is in the log, so are they. The log
    // store outlives the test, so each marker of the process is new.
    void waitForSinkLog()
    {
        // Viewer 36 fires code 2, which the message rows show is kept at info level, so the marker
        // reaches the log.
        static int markers = 0;
        const std::wstring marker = L"marker " + std::to_wstring(++markers);
        fake_media_viewer::fire(viewer(36), OnError, Variant(2), Variant(marker.c_str()));
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return !logLinesEndingWith(L"info: channel[36] " + marker).empty(); }));
    }
};

TEST_F(MainFormSinkTest, ControlMessagesAreLoggedAtTheirLevelInTheOperatorsWords)
{
    ASSERT_NE(form->getState(), FormFailed);
    struct Row {
        int32_t code;
        const wchar_t* message;
        const wchar_t* level; // null: not kept (debug)
        const wchar_t* logged;
    };
    // Code 0 logs at error, 1 at warn, 2 at info and 7 is not kept; known messages are replaced by
    // the operator's wording, any other text is logged as it came.
    const Row rows[] = {
        {0, L"fail to play media session, max server connections may be reached (503)", L"error",
         L"The camera refused the stream: it may serve no more connections."},
        {1, L"failed to change the system color depth to a proper value", L"warn",
         L"The display could not be set to 24 bits per pixel or more."},
        // Letter case counts.
        {1, L"Failed to change the system color depth to a proper value", L"warn",
         L"Failed to change the system color depth to a proper value"},
        {2, L"there's no audio output device in the system", L"info",
         L"There is no audio output device in the system."},
        {2, L"a message of its own", L"info", L"a message of its own"},
        {7, L"stop recording due to space full", nullptr, L"Recording stopped because the disk is full."},
    };
    for (const Row& row : rows) {
        const std::wstring logged = std::wstring(L"channel[4] ") + row.logged;
        // Counting the matches first lets the row pass even if an earlier test logged the same
        // line.
        const size_t before = logLinesEndingWith(logged).size();
        fake_media_viewer::fire(viewer(4), OnError, Variant(row.code), Variant(row.message));
        waitForSinkLog();
        const auto lines = logLinesEndingWith(logged);
        ASSERT_EQ(lines.size(), before + (row.level != nullptr ? 1 : 0)) << "code " << row.code;
        if (row.level != nullptr) {
            // The matching line must name the row's level right after the bracket that ends its
            // prefix, as in '] warn: channel[4] ...'.
            EXPECT_TRUE(lines[0].ends_with(std::wstring(L"] ") + row.level + L": " + logged)) << lines[0];
        }
    }
}

// A loss of pictures and its end are logged in the operator's words; another loss within the minute
// waits to be told with the others of a flood.
TEST_F(MainFormSinkTest, LossesOfPicturesAreLoggedInTheOperatorsWordsAtMostOnceAMinute)
{
    ASSERT_NE(form->getState(), FormFailed);
    const wchar_t* const lost =
        L"no picture for 3 s, the tile shows none until one comes: the camera sends no pictures";
    const std::wstring toldLost = L"warn: channel[5] no picture for 3 s: the camera sends no pictures";
    const std::wstring toldBack = L"warn: channel[5] pictures again after 20 s without";
    // The first loss is told and so is the return; the second loss, within the same minute, is not
    // yet, so each line appears once.
    fake_media_viewer::fire(viewer(5), OnError, Variant(1), Variant(lost));
    fake_media_viewer::fire(viewer(5), OnError, Variant(1), Variant(L"pictures again after 20 s"));
    fake_media_viewer::fire(viewer(5), OnError, Variant(1), Variant(lost));
    waitForSinkLog();
    EXPECT_EQ(logLinesEndingWith(toldLost).size(), 1u);
    EXPECT_EQ(logLinesEndingWith(toldBack).size(), 1u);
}

TEST_F(MainFormSinkTest, CameraEventsAreLoggedWithTheirKindAndTheLocalTimeOfTheCameraClock)
{
    ASSERT_NE(form->getState(), FormFailed);
    struct Row {
        const char* zone;
        const wchar_t* eventText;
        const wchar_t* logged; // null: nothing is logged
    };
    // Fields split at '||': a name that is not shown, T or S, the pins, the kind, one more field,
    // the state, then year, month, day, hour, minute, second and milliseconds in UTC. Shanghai is
    // eight hours ahead, so 12:00 reads 20:00; Berlin adds two hours in July and one in January.
    // Kind 0 shows the pins in quotes and no time; kind 4 reads Scheduled instead of Manual when
    // the second field is S.
    const Row rows[] = {
        // The camera's clock is UTC; the station shows its own local time, with daylight saving.
        {"Asia/Shanghai", L"Door||T||xxxx||3||0||0||2024||3||5||12||0||0||250",
         L"channel[4] Motion Stop at 2024/03/05 20:00:00"},
        {"Europe/Berlin", L"||T||xxxx||3||1||1||2024||7||1||12||0||0||0",
         L"channel[4] Motion Start at 2024/07/01 14:00:00"},
        {"Europe/Berlin", L"||T||xxxx||2||-1||0||2024||1||15||12||30||5||0",
         L"channel[4] Video Loss at 2024/01/15 13:30:05"},
        {"UTC", L"Gate||T||1x0x||0||-1||x||2024||1||15||12||30||5||0", L"channel[4] Alarm Input '1x0x'"},
        // Texts from controls that send fewer pin characters.
        {"UTC", L"Gate||T||1x0||0||-1||x||2024||1||15||12||30||5||0", L"channel[4] Alarm Input '1x0'"},
        {"UTC", L"Gate||T||10||0||-1||x||2024||1||15||12||30||5||0", L"channel[4] Alarm Input '10'"},
        {"UTC", L"Gate||T||1||0||-1||x||2024||1||15||12||30||5||0", L"channel[4] Alarm Input '1'"},
        {"UTC", L"Gate||T||||0||-1||x||2024||1||15||12||30||5||0", L"channel[4] Alarm Input ''"},
        {"UTC", L"||T||xxxx||1||-1||x||2024||1||15||12||30||5||0",
         L"channel[4] Device Boot at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||2||-1||1||2024||1||15||12||30||5||0",
         L"channel[4] Video Alive at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||4||0||1||2024||1||15||12||30||5||0",
         L"channel[4] Manual Recording Start at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||4||0||0||2024||1||15||12||30||5||0",
         L"channel[4] Manual Recording Stop at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||5||2||1||2024||1||15||12||30||5||0",
         L"channel[4] Camera Blind at 2024/01/15 12:30:05"},
        // A state that is neither start nor stop is shown as it came.
        {"UTC", L"||T||xxxx||2||-1||x||2024||1||15||12||30||5||0",
         L"channel[4] Video Signal 'x' at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||3||1||?||2024||1||15||12||30||5||0",
         L"channel[4] Motion Detection '?' at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||4||0||2||2024||1||15||12||30||5||0",
         L"channel[4] Manual Recording '2' at 2024/01/15 12:30:05"},
        {"UTC", L"||T||xxxx||9||0||1||2024||1||15||12||30||5||0",
         L"channel[4] Scheduled Recording Start at 2024/01/15 12:30:05"},
        {"UTC", L"||S||xxxx||4||0||1||2024||1||15||12||30||5||0",
         L"channel[4] Scheduled Recording Start at 2024/01/15 12:30:05"},
        // Fields outside the calendar give no time.
        {"UTC", L"||T||xxxx||3||0||1||-2147483648||1||15||12||30||5||0",
         L"channel[4] Motion Start at 00/00/00 -1:-1:-1"},
        {"UTC", L"||T||xxxx||3||0||1||2024||-2147483648||15||12||30||5||0",
         L"channel[4] Motion Start at 00/00/00 -1:-1:-1"},
        {"UTC", L"||T||xxxx||3||0||1||2024||13||15||12||30||5||0",
         L"channel[4] Motion Start at 00/00/00 -1:-1:-1"},
        {"UTC", L"||T||xxxx||3||0||1||2024||1||2147483647||12||30||5||0",
         L"channel[4] Motion Start at 00/00/00 -1:-1:-1"},
        {"UTC", L"||T||xxxx||3||0||1||2024||1||15||12||30||61||0",
         L"channel[4] Motion Start at 00/00/00 -1:-1:-1"},
        // Under 11 fields, or no fields at all: nothing.
        {"UTC", L"Door||T||xxxx||3||0||0||2024||3||5||12", nullptr},
        {"UTC", L"Door", nullptr},
    };
    // The marker makes the log non-empty, so the read of the newest line below always has one to
    // take.
    waitForSinkLog();
    for (const Row& row : rows) {
        const TimeZone zone(row.zone);
        // Each row sets its own zone for the firing and the wait, and the previous zone returns
        // when the row ends.
        const std::wstring newestBefore = station_parts_test::logLines().at(0);
        fake_media_viewer::fire(viewer(4), OnEvent, Variant(row.eventText));
        waitForSinkLog();
        // Newest first: the marker, then the event's line or what was newest before.
        const auto lines = station_parts_test::logLines();
        ASSERT_GE(lines.size(), 2u);
        // With nothing logged, the line under the marker is the one that was newest before the
        // firing.
        if (row.logged == nullptr) {
            EXPECT_EQ(lines[1], newestBefore) << row.eventText;
            continue;
        }
        const std::wstring expected = std::wstring(L"] warn: ") + row.logged;
        EXPECT_TRUE(lines[1].ends_with(expected)) << lines[1] << "\n expected: " << row.logged;
    }
}

TEST_F(MainFormSinkTest, ARecordingThatEndsOnAFullMediaPathIsLoggedAndEveryChangeSetsTheRecordingFlag)
{
    ASSERT_NE(form->getState(), FormFailed);
    const std::wstring spaceFull = L"warn: channel[4] stop recording due to space full";
    struct Row {
        int32_t current;
        int32_t previous;
        bool pathFull;
        bool recordsAfter;
        bool logged;
    };
    // Status 11 from 3 sets the recording flag and 3 from 11 clears it, whatever the disk; only 11
    // to 3 on a full media path logs the space-full warning, and 1 from 9 clears the flag with no
    // warning even when full.
    const Row rows[] = {
        {11, 3, true, true, false}, {3, 11, false, false, false}, {11, 3, false, true, false},
        {3, 11, true, false, true}, {1, 9, true, false, false}, // recording without a connection
    };
    for (const Row& row : rows) {
        // Called on every row so that app.storageSpace exists before its full flag is written.
        app.getStorageSpaceManager();
        app.storageSpace->full = row.pathFull;
        const size_t before = logLinesEndingWith(spaceFull).size();
        fake_media_viewer::fire(viewer(4), OnStatusChange, Variant(row.current), Variant(row.previous));
        waitForSinkLog();
        EXPECT_EQ(form->isRecordingByHand(4), row.recordsAfter) << row.current << " from " << row.previous;
        EXPECT_EQ(logLinesEndingWith(spaceFull).size(), before + (row.logged ? 1 : 0))
            << row.current << " from " << row.previous;
    }
    // Viewer 5 never reported a change, so its flag was never set.
    EXPECT_FALSE(form->isRecordingByHand(5));
}

TEST_F(MainFormSinkTest, RecordStopsARecordingThatTheControlReportedAndLogsAFailedOne)
{
    ASSERT_NE(form->getState(), FormFailed);
    Viewer& current = *form->getCurrentViewer();
    // A schedule started it: the status change told the window.
    fake_media_viewer::fire(current, OnStatusChange, Variant(11), Variant(3));
    // The control's answer to the calls that follow: with true the stop succeeds, with false below
    // the start fails and is logged.
    fake_media_viewer::answer(current, Variant::boolean(true));
    // Reading the log empties it, so the next check sees only the click's call.
    fake_media_viewer::calls(current);
    // With the flag set by the status change, button 1010 stops the recording instead of starting
    // one.
    click(1010);
    EXPECT_EQ(fake_media_viewer::calls(current), L"StopRecord()\n");
    EXPECT_FALSE(form->isRecordingByHand(current.getNumber()));

    fake_media_viewer::answer(current, Variant::boolean(false));
    click(1010);
    EXPECT_EQ(fake_media_viewer::calls(current), L"StartRecord(\"\")\n");
    EXPECT_EQ(
        logLinesEndingWith(L"warn: channel[1] fail to start recording due to space full or no connection")
            .size(),
        1u);

    // The control's own record item reports a failed start the same way.
    fake_media_viewer::fire(viewer(7), OnRecord, Variant(0));
    // The item goes off, then on; a count of one shows a single warning came from the pair.
    fake_media_viewer::fire(viewer(7), OnRecord, Variant(1));
    EXPECT_EQ(
        logLinesEndingWith(L"warn: channel[7] fail to start recording due to space full or no connection")
            .size(),
        1u);
}

// The recording module as far as the window sees it: the commands it was asked for.
class CountingRecordedFiles : public KLV::RecordedFiles {
public:
    // Each execution bumps the counter the module owns and returns the new count, which the test
    // polls.
    struct Command : CBaseAOECommand {
        explicit Command(int* executed) : CBaseAOECommand(AOECommandType::RecordFile), executed(executed) {}
        int32_t execute() override { return ++*executed; }
        int* executed;
    };
    // Notes the channel and path as 'channel path' and hands the caller a fresh command tied to
    // the counter.
    CBaseAOECommand* makeRecordFileCommand(int32_t channel, const wchar_t* path) override
    {
        made.push_back(std::to_wstring(channel) + L" " + path);
        return new Command(&executed);
    }
    void holdEventDatabase(bool) override {}

    std::vector<std::wstring> made;
    int executed = 0;
};

TEST_F(MainFormSinkTest, AFinishedRecordingThatTheEngineRefusesIsKeptWithAWarning)
{
    ASSERT_NE(form->getState(), FormFailed);
    // Written to disk so the last check can show the refused recording was not removed.
    const std::filesystem::path recording = home.root() / "2024.01.15_12-00-00_000ms.mp4";
    writeBytes(recording, "recorded");
    const std::wstring path = recording.wstring();
    const std::wstring keptUnprocessed =
        L"warn: channel[3] the recording " + path + L" is kept without entering it into the event database";
    const std::wstring keptRefused =
        L"warn: channel[3] the recording " + path + L" is kept: the command engine does not run";

    // Without the recording module the file stays as it is.
    fake_media_viewer::fire(viewer(3), OnMediaRecorded, Variant(path.c_str()));
    EXPECT_EQ(logLinesEndingWith(keptUnprocessed).size(), 1u);

    CountingRecordedFiles files;
    KLV::MainForm::setRecordedFiles(&files);
    fake_media_viewer::fire(viewer(3), OnMediaRecorded, Variant(path.c_str()));
    // The command runs later, not inside the firing, so the test waits until it has executed once.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files.executed == 1; }));
    EXPECT_EQ(files.made, std::vector<std::wstring>{L"3 " + path});

    // An engine that does not run (as during shut-down) refuses the command; the file stays.
    CActiveObjectEngine::getInstance()->stop();
    // With the engine stopped the window logs the refusal; the counter staying at 1 shows no
    // command ran.
    fake_media_viewer::fire(viewer(3), OnMediaRecorded, Variant(path.c_str()));
    // The module is unset before the local files object goes out of scope.
    KLV::MainForm::setRecordedFiles(nullptr);
    EXPECT_EQ(logLinesEndingWith(keptRefused).size(), 1u);
    EXPECT_EQ(files.executed, 1);
    EXPECT_TRUE(std::filesystem::exists(recording));
    // Started again so that later tests find the engine running.
    CActiveObjectEngine::getInstance()->start();
}

TEST_F(MainFormSinkTest, APressSelectsItsViewerOrShowsItsChannelPageWhileTheConfigurationIsOpen)
{
    ASSERT_NE(form->getState(), FormFailed);
    // The first argument is the button: 2 leaves the selection alone, while 1 below selects viewer
    // 3.
    fake_media_viewer::fire(viewer(3), OnMouseDown, Variant(2), Variant(0), Variant(5), Variant(5));
    EXPECT_EQ(form->getCurrentViewer(), &viewer(1)) << "only the left button selects";
    fake_media_viewer::fire(viewer(3), OnMouseDown, Variant(1), Variant(0), Variant(5), Variant(5));
    EXPECT_EQ(form->getCurrentViewer(), &viewer(3));

    // Once the configuration dialog is visible, a left press opens that channel's page in it and
    // keeps the current viewer.
    app.getAppCfgForm();
    app.configurationDialog->visible = true;
    fake_media_viewer::fire(viewer(2), OnMouseDown, Variant(1), Variant(0), Variant(5), Variant(5));
    EXPECT_EQ(form->getCurrentViewer(), &viewer(3));
    EXPECT_EQ(app.calls->back(), "channel page 2");
}

TEST_F(MainFormSinkTest, ADoubleClickAsksForFullScreenAndItsReleaseIsIgnoredOnce)
{
    ASSERT_NE(form->getState(), FormFailed);
    fake_media_viewer::calls(viewer(2));
    // The double-click only asks the control for full screen; the window starts ignoring the next
    // mouse release once the control reports it through OnFullScreen.
    fake_media_viewer::fire(viewer(2), OnDoubleClick, Variant(5), Variant(5));
    EXPECT_EQ(fake_media_viewer::calls(viewer(2)), L"put FullScreen(TRUE)\n");
    EXPECT_FALSE(form->isIgnoringNextMouseUp());
    fake_media_viewer::fire(viewer(2), OnFullScreen);
    EXPECT_TRUE(form->isIgnoringNextMouseUp());
}

} // namespace
