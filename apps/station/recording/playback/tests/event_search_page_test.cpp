// The Event page over a real event database filled from real recordings by the record-file
// command, in the station's main window offscreen: criteria and the rows they give, playing,
// deleting and rebuilding.
#include "apps/station/recording/playback/event_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "apps/station/recording/event_database.h"
#include "apps/station/recording/playback/tests/fake_program.h"
#include "apps/station/recording/playback/tests/playback_station.h"
#include "apps/station/recording/recording_events.h"
#include "libs/mp4/tests/sparse_track_file.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"

namespace {

using platform::ui::ReportListView;

// Fixture over the station that PlaybackStation sets up. It holds at most one page at a time in
// page_.
class EventPageTest : public PlaybackStation {
protected:
    void TearDown() override
    {
        // The page is deleted first, while everything the base set up still exists; deleting null
        // does nothing when no page was opened.
        delete page_;
        PlaybackStation::TearDown();
    }

    CDBPlayback* openPage()
    {
        // A page without a parent, created and shown on its own rather than inside the playback
        // window's tab control.
        page_ = new CDBPlayback(nullptr);
        EXPECT_TRUE(page_->create());
        page_->show();
        return page_;
    }
    ReportListView* list() const { return page_->resultList(); }
    QCheckBox* box(int id) const { return page_->item<QCheckBox>(id); }
    QComboBox* choice(int id) const { return page_->item<QComboBox>(id); }
    // click runs the button's handlers as a real press would. The tests use setChecked instead
    // where only the box's state matters.
    void press(int id) const { page_->item<QAbstractButton>(id)->click(); }
    // The operator picks another item of a drop-down list.
    void choose(int id, int index) const
    {
        choice(id)->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, the signal for an operator's choice, so
        // it is emitted by hand after the index is set.
        emit choice(id)->activated(index);
    }
    std::vector<std::wstring> rowTexts(int row) const
    {
        std::vector<std::wstring> texts;
        for (int column = 0; column < list()->columnCount(); ++column)
            texts.push_back(list()->itemText(row, column));
        return texts;
    }
    // The event ids of the rows, in order.
    std::vector<int32_t> shownEvents() const
    {
        std::vector<int32_t> ids;
        // Each row carries its event id as item data, so the comparison does not depend on any
        // column's text.
        for (int row = 0; row < list()->itemCount(); ++row)
            ids.push_back(list()->itemData(row).toInt());
        return ids;
    }
    void selectEvents(const std::set<int32_t>& ids) const
    {
        for (int row = 0; row < list()->itemCount(); ++row)
            list()->setItemSelected(row, ids.count(list()->itemData(row).toInt()) > 0);
    }
    int32_t eventId(int32_t timestamp)
    {
        // Reads the database file directly, apart from the page; -1 means no event has that
        // timestamp, as after a deletion.
        RawDatabase raw(databaseFile());
        const std::string id =
            raw.value("SELECT EventID FROM EventTable WHERE Timestamp=" + std::to_string(timestamp));
        return id.empty() ? -1 : std::stoi(id);
    }

    CDBPlayback* page_ = nullptr;
};

EventRecord event(int32_t timestamp, char type = 'T', int32_t source = 3, char status = '1',
                  const char* pins = "xx1x")
{
    // The defaults describe a triggered event whose row reads TRIGGER, Motion Detection, START and
    // pins "X,X,1,X", the pins given as "xx1x".
    return eventRecord({.timestamp = timestamp,
                        .type = type,
                        .source = source,
                        .status = status,
                        .pins = pins,
                        .name = "Door"});
}

TEST_F(EventPageTest, CriteriaGiveTheMatchingEventsWithEveryColumnsText)
{
    // Three times today on two channels and one yesterday, so the channel and the date range each
    // leave an event out.
    const int32_t triggered = today(10), scheduled = today(11), otherChannel = today(10, 30);
    const int32_t yesterday = today(10) - 86400;
    record(CurrentChannel, videoFolder(3) + "/a.mp4",
           {event(triggered), event(scheduled, 'S', 0, 'x', "xxxx")}, 2);
    record(5, videoFolder(5) + "/b.mp4", {event(otherChannel)});
    record(CurrentChannel, videoFolder(3) + "/c.mp4", {event(yesterday, 'T', 1, '0', "0xxx")});
    openPage();

    // As opened: today's events of the current viewer's channel.
    EXPECT_TRUE(box(CDBPlayback::DateTimeRangeBox)->isChecked());
    EXPECT_TRUE(box(CDBPlayback::ChannelBox)->isChecked());
    EXPECT_EQ(choice(CDBPlayback::ChannelList)->currentText(), "03");
    EXPECT_EQ(choice(CDBPlayback::EventTypeList)->currentText(), "Triggered");
    page_->OnSearch();
    // The 10:30 event of channel 5 and yesterday's event are left out by the default criteria.
    EXPECT_EQ(shownEvents(), (std::vector<int32_t>{eventId(triggered), eventId(scheduled)}));
    // The expected start text is built from local time, so it holds in whatever time zone the test
    // runs in; the weekday name is picked by tm_wday.
    const std::time_t time = triggered;
    std::tm local{};
    localtime_r(&time, &local);
    static const wchar_t* weekdays[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                        L"Thursday", L"Friday", L"Saturday"};
    wchar_t date[64];
    std::swprintf(date, 64, L"%04d-%02d-%02d %ls 10:00:00", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, weekdays[local.tm_wday]);
    EXPECT_EQ(rowTexts(0), (std::vector<std::wstring>{L"0", L"TRIGGER", L"Motion Detection", L"START",
                                                      L"X,X,1,X", date, L"00-00-00 00:00:02", L"CH 03",
                                                      std::to_wstring(eventId(triggered))}));
    EXPECT_EQ(rowTexts(1)[1], L"SCHED");
    EXPECT_EQ(rowTexts(1)[2], L"N/A");
    EXPECT_EQ(rowTexts(1)[3], L"X");

    // Days picked in reverse order: the start and end times are swapped, so the range runs from
    // yesterday 23:59:59 to tomorrow 00:00:00.
    page_->item<platform::ui::MonthCalendar>(CDBPlayback::StartDayCalendar)
        ->setSelectedDate(QDate::currentDate().addDays(1));
    page_->item<platform::ui::MonthCalendar>(CDBPlayback::EndDayCalendar)
        ->setSelectedDate(QDate::currentDate().addDays(-1));
    page_->OnSearch();
    EXPECT_EQ(shownEvents(), (std::vector<int32_t>{eventId(triggered), eventId(scheduled)}));
    // Unchecked from here on, so the later searches span every date, and yesterday's event can be
    // found again.
    box(CDBPlayback::DateTimeRangeBox)->setChecked(false);

    // "Scheduled" clears and disables every trigger criterion; "Triggered" enables them again.
    box(CDBPlayback::TriggerTypeBox)->setChecked(true);
    box(CDBPlayback::EventTypeBox)->setChecked(true);
    // Index 0 of the event type list is Scheduled and index 1 is Triggered, as the checks around
    // these calls show.
    choose(CDBPlayback::EventTypeList, 0);
    EXPECT_FALSE(box(CDBPlayback::TriggerTypeBox)->isChecked());
    for (const int id :
         {CDBPlayback::TriggerTypeBox, CDBPlayback::TriggerTypeList, CDBPlayback::TriggerStatusBox,
          CDBPlayback::TriggerStatusList, CDBPlayback::PinBoxes[0], CDBPlayback::PinLists[3]})
        EXPECT_FALSE(page_->item(id)->isEnabled()) << id;
    // Only the scheduled event matches: the event type is on, and every trigger criterion has been
    // cleared.
    page_->OnSearch();
    EXPECT_EQ(shownEvents(), std::vector<int32_t>{eventId(scheduled)});
    choose(CDBPlayback::EventTypeList, 1);
    EXPECT_TRUE(page_->item(CDBPlayback::PinBoxes[2])->isEnabled());

    // Software triggers and pins exclude each other.
    press(CDBPlayback::TriggerTypeBox);
    // The trigger box is set before pin 3 is pressed, so that pressing the pin has a box to
    // uncheck.
    choose(CDBPlayback::TriggerTypeList, 2); // Motion Detection
    press(CDBPlayback::PinBoxes[2]);
    EXPECT_FALSE(box(CDBPlayback::TriggerTypeBox)->isChecked());
    page_->OnSearch();
    // The event type is still Triggered, which excludes the scheduled event; pin 3 excludes
    // yesterday's "0xxx" event.
    EXPECT_EQ(shownEvents(), std::vector<int32_t>{eventId(triggered)}) << "triggered, pin 3 active";
    // Pressing the status box unchecks the pin in turn, leaving the status as the only trigger
    // criterion.
    press(CDBPlayback::TriggerStatusBox);
    EXPECT_FALSE(box(CDBPlayback::PinBoxes[2])->isChecked());
    choose(CDBPlayback::TriggerStatusList, 1); // stop
    page_->OnSearch();
    // Only yesterday's event has status '0' and source 1, shown as STOP and Device Boot.
    EXPECT_EQ(shownEvents(), std::vector<int32_t>{eventId(yesterday)});
    EXPECT_EQ(rowTexts(0)[2], L"Device Boot");
    EXPECT_EQ(rowTexts(0)[3], L"STOP");
    EXPECT_EQ(rowTexts(0)[4], L"0,X,X,X");

    // Without the time range and the channel: every event of the database.
    box(CDBPlayback::ChannelBox)->setChecked(false);
    box(CDBPlayback::TriggerStatusBox)->setChecked(false);
    box(CDBPlayback::EventTypeBox)->setChecked(false);
    page_->OnSearch();
    // Four events: the two of today on channel 3, the one on channel 5 and yesterday's.
    EXPECT_EQ(list()->itemCount(), 4);
    // Row 2 is channel 5's 10:30 event, which fits rows ordered by start time: yesterday, 10:00,
    // 10:30, 11:00.
    EXPECT_EQ(rowTexts(2)[7], L"CH 05");
    list()->setItemSelected(1, true);
    keepScreenshot(page_, "event_page");
}

TEST_F(EventPageTest, DurationShowsAsElapsedTimeAndTheStartInLocalTimeInEveryTimeZone)
{
    const std::string path = videoFolder(3) + "/long.mp4";
    record(CurrentChannel, path, {event(1'700'000'000)});
    {
        // One more recording of the same event, of a day, an hour, a minute and a second.
        EventDatabase database;
        // The same path is entered again with 90061 s, which is 86400 + 3600 + 60 + 1, a day, an
        // hour, a minute and a second, and is shown as 00-00-01 01:01:01.
        RecordingEvents events{.sampleCount = 1, .durationSeconds = 90061, .records = {event(1'700'000'100)}};
        events.records[0].Channel = CurrentChannel;
        enterRecordingEvents(database, path, events, 1'700'000'000);
    }
    openPage();
    box(CDBPlayback::DateTimeRangeBox)->setChecked(false);
    // TZ is saved so that it can be set back afterwards, or removed if it was unset; tzset makes
    // the C library read it again.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    struct Case {
        const char* zone;
        const wchar_t* start; // of 1 700 000 100 s
    };
    const Case cases[] = {
        {"UTC", L"2023-11-14 Tuesday 22:15:00"},
        {"Asia/Kolkata", L"2023-11-15 Wednesday 03:45:00"},
        {"America/New_York", L"2023-11-14 Tuesday 17:15:00"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.zone);
        ::setenv("TZ", test.zone, 1);
        ::tzset();
        page_->OnSearch();
        ASSERT_EQ(list()->itemCount(), 2);
        // Only the start text depends on the zone: 22:15 UTC moves past midnight at UTC+5:30 and
        // back to 17:15 at UTC-5.
        EXPECT_EQ(list()->itemText(1, 5), test.start);
        EXPECT_EQ(list()->itemText(1, 6), L"00-00-01 01:01:01");
    }
    if (previous)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(EventPageTest, RebuildAndDeleteAreTheAdministratorsOnly)
{
    // Guest first, then administrator, each time on a page created after the login.
    for (const bool administrator : {false, true}) {
        SCOPED_TRACE(administrator ? "administrator" : "guest");
        logIn(administrator);
        openPage();
        EXPECT_EQ(page_->item(CDBPlayback::RebuildButton)->isEnabled(), administrator);
        EXPECT_EQ(page_->item(CDBPlayback::DeleteEventButton)->isEnabled(), administrator);
        EXPECT_TRUE(page_->item(CDBPlayback::OpenEventButton)->isEnabled());
        // exchange leaves page_ null, so TearDown does not delete the page a second time.
        delete std::exchange(page_, nullptr);
    }
}

TEST_F(EventPageTest, OpenEventPlaysEachRecordingOnceInTheOrderRecorded)
{
    // B's path ends with A's whole path: only a comparison of whole paths keeps both.
    const std::string a = videoFolder(3) + "/a.mp4";
    const std::string b = videoFolder(3) + "/copy" + a;
    // Creates the nested folders along b's path before the recording is placed there.
    std::filesystem::create_directories(std::filesystem::path(b).parent_path());
    const int32_t first = today(9), second = today(9, 30);
    // b holds only the first event and a holds both, so the first event points at two recordings.
    record(CurrentChannel, b, {event(first)});
    record(CurrentChannel, a, {event(first), event(second)});
    openPage();
    page_->OnSearch();
    ASSERT_EQ(list()->itemCount(), 2);
    selectEvents({eventId(first), eventId(second)});
    press(CDBPlayback::OpenEventButton);
    ASSERT_TRUE(player_.waitForRuns(1));
    // The fake program keeps each run's arguments: the options first, then the playlist path.
    EXPECT_EQ(player_.runs()[0], (std::vector<std::string>{"--intf", "qt", playlistFile()}));
    // Each recording appears once, b first, in CR LF lines as playPlaylist writes them.
    EXPECT_EQ(readFile(playlistFile()), b + "\r\n" + a + "\r\n");
    EXPECT_TRUE(boxes.empty());

    // Nothing selected: nothing plays.
    selectEvents({});
    press(CDBPlayback::OpenEventButton);
    // Events are processed for a while, so that a player started by mistake would be counted.
    testsupport::processEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(player_.runs().size(), 1u);
}

TEST_F(EventPageTest, OpenEventTakesThePlayerOnThePathAndTellsWhenThereIsNone)
{
    const std::string bin = root() + "/bin";
    std::filesystem::create_directories(bin);
    const OnlyOnPath onlyBin(bin);
    // With the registered player removed and bin still empty, the first press finds no player.
    std::filesystem::remove(player_.path()); // the registered install folder holds no player
    const std::string a = videoFolder(3) + "/a.mp4";
    record(CurrentChannel, a, {event(today(9))});
    openPage();
    page_->OnSearch();
    ASSERT_EQ(list()->itemCount(), 1);
    selectEvents({eventId(today(9))});

    press(CDBPlayback::OpenEventButton);
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    // The page is the owner of the box, and the same text is logged once as a warning.
    EXPECT_EQ(boxes[0].owner, page_);
    EXPECT_NE(boxes[0].text.find(L"No player could be started"), std::wstring::npos) << toUtf8(boxes[0].text);
    EXPECT_EQ(logged(L"warn: " + boxes[0].text), 1);
    boxes.clear();

    // A vlc placed in bin is found at the next press, since the player is chosen anew for each
    // request.
    FakeProgram onPath(bin, "vlc", 0, kPlays);
    press(CDBPlayback::OpenEventButton);
    ASSERT_TRUE(onPath.waitForRuns(1));
    EXPECT_EQ(onPath.runs()[0], (std::vector<std::string>{"--intf", "qt", playlistFile()}));
    EXPECT_EQ(readFile(playlistFile()), a + "\r\n");
    // Gives a player that ended at once the time to raise a box; none must appear.
    testsupport::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EventPageTest, AMissingRecordingIsReportedAndItsEventLeaves)
{
    const std::string kept = videoFolder(3) + "/kept.mp4";
    const std::string gone = videoFolder(3) + "/gone.mp4";
    const int32_t keptEvent = today(8), goneEvent = today(9);
    record(CurrentChannel, kept, {event(keptEvent)});
    record(CurrentChannel, gone, {event(goneEvent)});
    openPage();
    page_->OnSearch();
    // Removed after the search, so the row is still listed when its recording is opened.
    std::filesystem::remove(gone);
    selectEvents({eventId(keptEvent), eventId(goneEvent)});
    const int32_t goneId = eventId(goneEvent);
    press(CDBPlayback::OpenEventButton);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Media file invalid.");
    EXPECT_EQ(boxes[0].caption, L"ERROR");
    EXPECT_EQ(boxes[0].owner, page_);
    // The gone event leaves both the database and the list; goneId was read before, to show that
    // the event existed.
    EXPECT_EQ(eventId(goneEvent), -1);
    EXPECT_EQ(shownEvents(), std::vector<int32_t>{eventId(keptEvent)});
    EXPECT_NE(goneId, -1);
    testsupport::processEventsFor(std::chrono::milliseconds(100));
    // The kept recording is not played either once a selected file is found missing.
    EXPECT_TRUE(player_.runs().empty());
}

// Holds the command engine's worker until released, so that what is pushed after it waits.
class EngineLatch : public CBaseAOECommand {
public:
    // running is set by the worker once it is inside execute; open is set by the test to let it
    // return.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool open = false;
    };
    explicit EngineLatch(std::shared_ptr<Gate> gate) : CBaseAOECommand(0), gate_(std::move(gate)) {}
    int32_t execute() override
    {
        std::unique_lock lock(gate_->mutex);
        gate_->running = true;
        gate_->changed.notify_all();
        // Waits at most 20 seconds, so a test that never releases the latch cannot hold the worker
        // for ever.
        gate_->changed.wait_for(lock, std::chrono::seconds(20), [this] { return gate_->open; });
        return 0;
    }

private:
    std::shared_ptr<Gate> gate_;
};

std::shared_ptr<EngineLatch::Gate> holdEngine()
{
    auto gate = std::make_shared<EngineLatch::Gate>();
    EXPECT_TRUE(CActiveObjectEngine::getInstance()->push(new EngineLatch(gate), 0));
    std::unique_lock lock(gate->mutex);
    // Returns once the worker has entered execute, or after 20 seconds, so every later push queues
    // behind the latch.
    gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->running; });
    return gate;
}

void release(EngineLatch::Gate& gate)
{
    // open is set under the mutex, so the worker cannot miss it between checking the predicate and
    // waiting.
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
}

TEST_F(EventPageTest, DeleteEventDeletesTheSelectedEventsWithTheirRecordingsInOneCommand)
{
    const std::string first = videoFolder(3) + "/first.mp4", second = videoFolder(3) + "/second.mp4",
                      third = videoFolder(3) + "/third.mp4";
    const int32_t one = today(7), two = today(8), three = today(9);
    record(CurrentChannel, first, {event(one)});
    record(CurrentChannel, second, {event(two)});
    record(CurrentChannel, third, {event(three)});
    openPage();
    page_->OnSearch();
    const int32_t oneId = eventId(one), twoId = eventId(two), threeId = eventId(three);

    // No keeps everything.
    selectEvents({oneId, twoId});
    // answers holds the replies given to the coming questions in order; here the reply is No.
    answers = {platform::ui::IdNo};
    press(CDBPlayback::DeleteEventButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              L"The event(s) selected and relational record(s) will be deleted.\nAre you sure?");
    EXPECT_EQ(boxes[0].caption, L"");
    EXPECT_EQ(boxes[0].owner, page_) << "the question is never left behind another window";
    // The low four bits of the style are compared with MbYesNo.
    EXPECT_EQ(boxes[0].style & 0xF, unsigned(platform::ui::MbYesNo));

    // Yes: every list the page shows afterwards has both events or neither.
    std::vector<std::vector<int32_t>> shown;
    // Records the ids of every non-empty list the page shows, so that a list holding only one of
    // the two deleted events would be caught.
    QObject::connect(list()->model(), &QAbstractItemModel::modelReset, page_, [&] {
        if (list()->itemCount() > 0)
            shown.push_back(shownEvents());
    });
    // The engine is held so that the files can be checked before the deletion command runs.
    const auto gate = holdEngine();
    press(CDBPlayback::DeleteEventButton);
    EXPECT_TRUE(std::filesystem::exists(first)) << "deleted on the engine, not before";
    release(*gate);
    // Waits for the page's refresh after the released command has run.
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }));
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(third));
    // Exactly one non-empty list was shown after the deletion, and it holds only the third event.
    EXPECT_EQ(shown, (std::vector<std::vector<int32_t>>{{threeId}}));
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.rows("SELECT EventID FROM EventTable"),
              (std::vector<std::vector<std::string>>{{std::to_string(threeId)}}));
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), (std::vector<std::vector<std::string>>{{third}}));
}

TEST_F(EventPageTest, APageDestroyedWhileItsDeletionWaitsIsNotRefreshed)
{
    const std::string path = videoFolder(3) + "/a.mp4";
    record(CurrentChannel, path, {event(today(7))});
    openPage();
    page_->OnSearch();
    list()->setItemSelected(0, true);
    const auto gate = holdEngine();
    press(CDBPlayback::DeleteEventButton);
    // The page is deleted while its command still waits on the engine, so the refresh that follows
    // has no page to reach.
    delete std::exchange(page_, nullptr);
    release(*gate);
    ASSERT_TRUE(waitForEngine());
    // The deletion itself still runs: the file is gone and so are the events.
    EXPECT_FALSE(std::filesystem::exists(path));
    testsupport::processEventsFor(std::chrono::milliseconds(200)); // the refresh is dropped
    EXPECT_EQ(RawDatabase(databaseFile()).count("EventTable"), 0);
}

TEST_F(EventPageTest, RebuildImportsTheVideoFoldersOfEveryMediaPathAndChannel)
{
    const std::string second = root() + "/media2";
    // A second media path at index 1, so the rebuild has to walk both.
    KLV::AppConfig::getInstance()->setMediaPath(1, fromUtf8(second).c_str());
    const auto folder = [](const std::string& base, const char* rest) {
        const std::string path = base + "/" + rest;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    };
    const auto write = [](const std::string& path, std::vector<EventRecord> events) {
        std::vector<std::vector<uint8_t>> samples;
        for (const EventRecord& record : events)
            samples.push_back(bytesOf(record));
        // Writes a finished recording whose event samples are the bytes of the given records.
        writeFinishedRecording(path, samples, 1);
    };
    const std::string a = folder(mediaPath(), "01/video/a.mp4");
    const std::string b = folder(second, "02/video/b.mp4");
    const std::string c = folder(mediaPath(), "36/video/c.mp4");
    write(a, {event(today(1)), event(today(2))});
    writeOldLayoutRecording(b, {bytesOf(event(today(3)))}, 1); // sound in the layout written before
    write(c, {event(today(4))});
    // Decoys: a recording among the snapshots, one named as an AVI, one in another folder, bytes
    // that are no recording, and a folder named as a recording.
    write(folder(mediaPath(), "01/snapshot/s.mp4"), {event(today(5))});
    write(folder(mediaPath(), "01/video/d.avi"), {event(today(6))});
    write(folder(mediaPath(), "01/other/e.mp4"), {event(today(7))});
    writeFile(folder(second, "02/video/broken.mp4"), "no recording");
    std::filesystem::create_directories(second + "/02/video/folder.mp4");
    // A row of a recording that is gone: the rebuild starts from an empty database.
    record(9, videoFolder(9) + "/stale.mp4", {event(today(8))});
    std::filesystem::remove(videoFolder(9) + "/stale.mp4");

    openPage();
    box(CDBPlayback::DateTimeRangeBox)->setChecked(false);
    box(CDBPlayback::ChannelBox)->setChecked(false);
    press(CDBPlayback::RebuildButton);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, L"Do you want to import all media files?");
    EXPECT_EQ(boxes[0].caption, L"Dacro36");
    // Every control that could start another operation is disabled while the rebuild runs.
    for (const int id : {CDBPlayback::RebuildButton, CDBPlayback::SearchButton, CDBPlayback::OpenEventButton,
                         CDBPlayback::DeleteEventButton, CDBPlayback::ResultList})
        EXPECT_FALSE(page_->item(id)->isEnabled()) << id;

    // The completion box comes as the second box; the progress field still names c.
    ASSERT_TRUE(waitFor([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].text, L"DB rebuild complete!");
    EXPECT_EQ(boxes[1].caption, L"Dacro36");
    EXPECT_FALSE(page_->isRebuilding());
    EXPECT_EQ(page_->itemText(CDBPlayback::ProgressEdit), L"The " + fromUtf8(c) + L" is being processed.");
    for (const int id : {CDBPlayback::RebuildButton, CDBPlayback::SearchButton, CDBPlayback::ResultList})
        EXPECT_TRUE(page_->item(id)->isEnabled()) << id;

    // Four events, from a (two), b and c; the decoys and the stale row add none.
    ASSERT_EQ(list()->itemCount(), 4);
    std::vector<std::wstring> channels;
    for (int row = 0; row < 4; ++row)
        channels.push_back(list()->itemText(row, 7));
    EXPECT_EQ(channels, (std::vector<std::wstring>{L"CH 01", L"CH 01", L"CH 02", L"CH 36"}));
    RawDatabase raw(databaseFile());
    // Ordered as text, both files of the first media path come before b, which lies under media2.
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable ORDER BY Path"),
              (std::vector<std::vector<std::string>>{{a}, {c}, {b}}));
    // One relation per event: a's two, b's and c's.
    EXPECT_EQ(raw.count("RelationTable"), 4);
}

// Recordings of a few kilobytes whose event tracks claim millions of samples. The records of the
// million zero samples are one event, whose Duration grows by the file's two seconds for each record
// entered; the bytes are no records. A real recording beside them comes in as ever.
TEST_F(EventPageTest, RebuildReadsHostileRecordingsOnlyUpToTheLimit)
{
    const std::string real = videoFolder(1) + "/real.mp4";
    writeFinishedRecording(real, {bytesOf(event(today(1))), bytesOf(event(today(2)))}, 1);
    const std::string records = videoFolder(1) + "/records.mp4", bytes = videoFolder(2) + "/bytes.mp4";
    // 1'000'000 samples of a record's size each, and 10'000'000 samples of one byte each, in files
    // of a few kilobytes.
    ASSERT_TRUE(mp4::testing::writeSparseTrackFile(records, "EVET", 1'000'000, sizeof(EventRecord)));
    ASSERT_TRUE(mp4::testing::writeSparseTrackFile(bytes, "EVET", 10'000'000, 1));

    openPage();
    press(CDBPlayback::RebuildButton);
    ASSERT_TRUE(waitFor([&] { return boxes.size() == 2; }));
    using Rows = std::vector<std::vector<std::string>>;
    RawDatabase raw(databaseFile());
    // Reading stops at kMaxRecordingEventSamples, so the zero records make one event at timestamp
    // 0 with a Duration of 2 s times that limit; the one-byte samples add no event.
    EXPECT_EQ(raw.rows("SELECT Channel, Timestamp, Duration FROM EventTable ORDER BY Timestamp"),
              (Rows{{"1", "0", std::to_string(2 * kMaxRecordingEventSamples)},
                    {"1", std::to_string(today(1)), "1"},
                    {"1", std::to_string(today(2)), "1"}}));
    // bytes.mp4 gets no media row, since it brought no event.
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable ORDER BY Path"), (Rows{{real}, {records}}));
    EXPECT_EQ(raw.count("RelationTable"), 3);
    const std::wstring limit = std::to_wstring(kMaxRecordingEventSamples);
    // Each capped file is logged once, with the sample count its track claims.
    EXPECT_EQ(
        logged(L"warn: only the first " + limit + L" of the 1000000 event samples of " + fromUtf8(records)),
        1);
    EXPECT_EQ(
        logged(L"warn: only the first " + limit + L" of the 10000000 event samples of " + fromUtf8(bytes)),
        1);
}

TEST_F(EventPageTest, APageDestroyedMidRebuildLeavesTheRebuildToEndOnItsOwn)
{
    // The rebuild's reader waits in a pipe named as a recording until the test writes to it.
    const std::string pipe = videoFolder(1) + "/waiting.mp4";
    // A named pipe: a reader that opens it blocks until some writer opens its other end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Unblock {
        std::string pipe;
        ~Unblock()
        {
            // Opening the write end without blocking frees a reader still waiting in the pipe;
            // with no reader the open fails and nothing more is done.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    } unblock{pipe};
    record(2, videoFolder(2) + "/later.mp4", {event(today(5))});

    openPage();
    press(CDBPlayback::RebuildButton);
    // Waits until the progress field names the pipe, that is, until the reader is blocked in it.
    ASSERT_TRUE(waitFor([&] {
        return page_->itemText(CDBPlayback::ProgressEdit).find(L"waiting.mp4") != std::wstring::npos;
    }));
    // The Unblock object frees the reader only when the test ends, after the page is gone.
    delete std::exchange(page_, nullptr); // waits its bounded time, then leaves the thread
    // Only the rebuild's question was shown; the destroyed page raises no completion box.
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
