// The event database on real SQLite files: its tables, searches, entries, deletions and failures.
#include "apps/station/recording/event_database.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/tests/database_fixture.h"
#include "platform/base/files.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every event timestamp in these tests is this base plus a small offset, so lookups and searches
// by Timestamp can tell the events apart.
constexpr int32_t kBase = 1'600'000'000;

// The exact CREATE TABLE texts the database is expected to leave in sqlite_master, compared
// character for character; a change to the schema text must be mirrored here. Cases refer to them
// by index 0, 1 and 2.
const char* const kTableTexts[] = {
    "CREATE TABLE EventTable (EventID INTEGER PRIMARY KEY AUTOINCREMENT, Type char, Name varchar(32), "
    "Channel int, "
    "Weekdays int, StartTime int, Duration int, HWInputsP1 char, HWInputsP2 char, HWInputsP3 char, "
    "HWInputsP4 char, "
    "SWInputSource int, SWInputChannel int, SWInputStatus char, IncludePreTrigger int, PreTriggerDuration "
    "int, "
    "IncludeBestEffort int, BestEffortDuration int, IncludePostTrigger int, PostTriggerDuration int, "
    "Timestamp int)",
    "CREATE TABLE MediaTable (MediaID INTEGER PRIMARY KEY AUTOINCREMENT, Timestamp int, Path varchar(256), "
    "DeleteEventID int)",
    "CREATE TABLE RelationTable (RelationID INTEGER PRIMARY KEY AUTOINCREMENT, EventID int, MediaID int)",
};

class EventDatabaseTest : public DatabaseFixture {
protected:
    // Both logging singletons are destroyed before the fixture's own teardown, so keptLogLines in
    // a later test reads a store created for that test.
    void TearDown() override
    {
        KLV::Logger::destroyInstance();
        KLV::LogDAO::destroyInstance();
        DatabaseFixture::TearDown();
    }

    // Returns each user table's CREATE text in rowid order, which is the order the tables were
    // created in. The LIKE filter drops SQLite's own tables, such as sqlite_sequence, which
    // AUTOINCREMENT adds.
    Rows tableTexts()
    {
        return RawDatabase(databaseFile())
            .rows("SELECT sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY "
                  "rowid");
    }

    // Adds the event found in the recording; the event's own duration is the recording's.
    void add(EventDatabase& database, const EventFields& event, const std::string& path)
    {
        // An ASSERT inside a void helper ends only this helper, not the calling test; the streamed
        // path names the failing recording.
        ASSERT_EQ(database.addEventMedia(eventRecord(event), path.c_str()), 0) << path;
    }

    // The EventID of the event with that timestamp, as the database gave it.
    int32_t eventIdAt(int32_t timestamp)
    {
        // A fresh connection reads the row each time, so the answer reflects whatever the
        // EventDatabase has committed so far.
        const std::string id =
            RawDatabase(databaseFile())
                .value("SELECT EventID FROM EventTable WHERE Timestamp=" + std::to_string(timestamp));
        // An empty value means no event has that timestamp. It maps to -1, which later tests pass
        // on to show the event is gone.
        return id.empty() ? -1 : std::stoi(id);
    }

    static std::vector<std::wstring> keptLogLines()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        // The store's lock is held only while the lines are copied out, so the caller gets a
        // snapshot it can read without the lock.
        ThreadSyncGuard guard(*store);
        return {store->lines().begin(), store->lines().end()};
    }
};

TEST_F(EventDatabaseTest, FilesGetExactlyTheThreeTablesOnce)
{
    // One starting state of the file before the first EventDatabase opens it, with the table order
    // expected afterwards.
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> prepare;
        int eventsBefore;
        std::vector<int> tableOrder; // of the texts in sqlite_master
    };
    const Case cases[] = {
        {"no file", [](const std::string&) {}, 0, {0, 1, 2}},
        {"an empty file", [](const std::string& file) { writeFile(file, ""); }, 0, {0, 1, 2}},
        {"a file missing a table",
         [](const std::string& file) {
             // EventTable and RelationTable exist but MediaTable does not. The expected order {0,
             // 2, 1} shows the missing table is appended after the existing ones rather than the
             // file being rebuilt.
             RawDatabase raw(file);
             raw.execute(kTableTexts[0]);
             raw.execute(kTableTexts[2]);
             // This one pre-existing row is what eventsBefore counts, to prove that filling in a
             // missing table keeps the rows already there.
             raw.execute("INSERT INTO EventTable (Channel, Timestamp) VALUES (7, 1)");
         },
         1,
         {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes the file and recreates its folder, so "no file" really starts without
        // one whatever the previous case left.
        std::filesystem::remove(databaseFile());
        std::filesystem::create_directories(std::filesystem::path(databaseFile()).parent_path());
        c.prepare(databaseFile());
        {
            // The scope ends this instance before the file is read directly, and the one add makes
            // each table get one row.
            EventDatabase database;
            add(database, {.timestamp = kBase, .durationSeconds = 2}, recordingFile("a.mp4"));
        }
        Rows expected;
        for (const int table : c.tableOrder)
            expected.push_back({kTableTexts[table]});
        EXPECT_EQ(tableTexts(), expected);
        RawDatabase raw(databaseFile());
        EXPECT_EQ(raw.count("EventTable"), c.eventsBefore + 1) << "rows the file had are kept";
        EXPECT_EQ(raw.count("MediaTable"), 1);
        EXPECT_EQ(raw.count("RelationTable"), 1);
        // Five indexes are expected beyond SQLite's own; automatic indexes are named
        // sqlite_autoindex_… and are excluded by the LIKE.
        EXPECT_EQ(
            raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite%'"),
            "5");

        // Opening again creates nothing and keeps every row.
        const Rows schema = raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
        {
            EventDatabase again;
        }
        EXPECT_EQ(raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schema);
        EXPECT_EQ(raw.count("EventTable"), c.eventsBefore + 1);
    }
}

TEST_F(EventDatabaseTest, SearchFindsTheEventsOfEachCriterionByTime)
{
    // One stored event: its offset from kBase, search columns and four pin characters P1 to P4,
    // where 'x' is neither open nor closed.
    struct Stored {
        int32_t offset;
        int32_t channel;
        char type;
        int32_t source;
        char status;
        const char* pins;
    };
    // EventIDs 1 to 10 in this order; by time they come 2 6 4 8 1 9 5 7 3 10.
    const Stored events[] = {
        {500, 1, 'T', 0, 'x', "1xxx"},  {100, 2, 'T', 3, '1', "xxxx"}, {900, 1, 'S', 4, '1', "xxxx"},
        {300, 3, 'T', 3, '0', "xxxx"},  {700, 2, 'T', 0, 'x', "0x1x"}, {200, 1, 'T', 5, '1', "xxxx"},
        {800, 3, 'T', 0, 'x', "x0xx"},  {400, 2, 'S', 4, '0', "xxxx"}, {600, 1, 'T', 2, '0', "xxx1"},
        {1000, 2, 'T', 1, '1', "xxxx"},
    };
    EventDatabase database;
    for (size_t i = 0; i < std::size(events); ++i) {
        const Stored& e = events[i];
        // Each event gets its own timestamp and media path, so each add makes a separate event row
        // and EventIDs follow the loop order.
        add(database,
            {.channel = e.channel,
             .timestamp = kBase + e.offset,
             .type = e.type,
             .source = e.source,
             .status = e.status,
             .pins = e.pins,
             .durationSeconds = 3},
            mediaFolder() + "/" + std::to_string(i) + ".mp4");
    }

    // rangeEnd is the second row's Timestamp; 0 leaves it unset. A range applies only when both
    // rows carry a timestamp.
    struct Case {
        const char* name;
        std::function<void(EventSearchRow& from)> criteria;
        int32_t rangeEnd; // the second row's Timestamp
        std::vector<int32_t> eventIds;
    };
    // The expected IDs are in time order. For example, range 300 to 700 yields 4 8 1 9 5: offset
    // 300 is event 4 and offset 700 is event 5, so both ends are inside.
    const Case cases[] = {
        {"none", [](EventSearchRow&) {}, 0, {2, 6, 4, 8, 1, 9, 5, 7, 3, 10}},
        {"range, both ends included",
         [](EventSearchRow& f) { f.Timestamp = kBase + 300; },
         kBase + 700,
         {4, 8, 1, 9, 5}},
        {"range without an end is ignored",
         [](EventSearchRow& f) { f.Timestamp = kBase + 300; },
         0,
         {2, 6, 4, 8, 1, 9, 5, 7, 3, 10}},
        {"range without a start is ignored",
         [](EventSearchRow&) {},
         kBase + 300,
         {2, 6, 4, 8, 1, 9, 5, 7, 3, 10}},
        {"channel", [](EventSearchRow& f) { f.Channel = 1; }, 0, {6, 1, 9, 3}},
        {"type", [](EventSearchRow& f) { f.Type = "S"; }, 0, {8, 3}},
        {"source", [](EventSearchRow& f) { f.SWInputSource = 3; }, 0, {2, 4}},
        {"range, channel and source",
         [](EventSearchRow& f) {
             // Range 200 to 800 holds events 6 4 8 1 9 5 7. Of these, channel 2 is 8 and 5, and
             // only 5 has source 0, so the criteria are ANDed.
             f.Timestamp = kBase + 200;
             f.Channel = 2;
             f.SWInputSource = 0;
         },
         kBase + 800,
         {5}},
        {"status 2 is start or stop",
         [](EventSearchRow& f) { f.SWInputStatus = "2"; },
         0,
         {2, 6, 4, 8, 9, 3, 10}},
        {"status", [](EventSearchRow& f) { f.SWInputStatus = "1"; }, 0, {2, 6, 3, 10}},
        {"pin 2 is open or closed", [](EventSearchRow& f) { f.HWInputsP1 = '2'; }, 0, {1, 5}},
        {"pin", [](EventSearchRow& f) { f.HWInputsP2 = '0'; }, 0, {7}},
        {"two pins",
         [](EventSearchRow& f) {
             // Event 5, "0x1x", is the only event with P1 '0' and the only one with P3 '1'.
             f.HWInputsP1 = '0';
             f.HWInputsP3 = '1';
         },
         0,
         {5}},
        {"last pin 2 alone", [](EventSearchRow& f) { f.HWInputsP4 = '2'; }, 0, {9}},
        {"status or pin",
         [](EventSearchRow& f) {
             // Status '0' matches 4, 8 and 9, and P1 '1' matches 1. Getting all four shows that
             // status and pin criteria are ORed with each other.
             f.SWInputStatus = "0";
             f.HWInputsP1 = '1';
         },
         0,
         {4, 8, 1, 9}},
        {"status 2 or pin",
         [](EventSearchRow& f) {
             f.SWInputStatus = "2";
             f.HWInputsP4 = '1';
         },
         0,
         {2, 6, 4, 8, 9, 3, 10}},
        {"channel, then status 2 or pin",
         [](EventSearchRow& f) {
             // Channel 3 holds events 4 and 7. Event 4 passes on status '0', and event 7 on P2
             // '0', so the channel is ANDed with the status-or-pin group.
             f.Channel = 3;
             f.SWInputStatus = "2";
             f.HWInputsP2 = '0';
         },
         0,
         {4, 7}},
        {"channel, then status or pin 2",
         [](EventSearchRow& f) {
             // Channel 2 holds 2, 5, 8 and 10. Event 8 has status '0' and P1 'x', so it fails
             // both, while 2 and 10 pass on status and 5 on pin.
             f.Channel = 2;
             f.SWInputStatus = "1";
             f.HWInputsP1 = '2';
         },
         0,
         {2, 5, 10}},
        {"a criterion is a value, never statement text",
         [](EventSearchRow& f) { f.Type = "T' OR '1'='1"; },
         0,
         {}},
    };
    // The same database is searched repeatedly; each search replaces the previous results.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventSearchRow from = initEventSearchRow();
        EventSearchRow to = initEventSearchRow();
        c.criteria(from);
        to.Timestamp = c.rangeEnd;
        ASSERT_EQ(database.search(from, to), 0);
        std::vector<int32_t> found;
        // Results are read by index until getResult returns nullptr, which is also the count check
        // below.
        for (int32_t i = 0; const EventSearchRow* row = database.getResult(i); ++i)
            found.push_back(row->EventID);
        EXPECT_EQ(found, c.eventIds);
        EXPECT_EQ(database.getResultCount(), int32_t(c.eventIds.size()));
    }

    // A result row carries the event's columns.
    EventSearchRow from = initEventSearchRow();
    from.Channel = 2;
    from.Type = "T";
    from.SWInputSource = 0;
    // A to row straight from initEventSearchRow has no timestamp, so no range applies.
    ASSERT_EQ(database.search(from, initEventSearchRow()), 0);
    ASSERT_EQ(database.getResultCount(), 1);
    const EventSearchRow& row = *database.getResult(0);
    EXPECT_EQ(row.EventID, 5);
    EXPECT_EQ(row.Timestamp, kBase + 700);
    EXPECT_EQ(row.Duration, 3);
    EXPECT_EQ(row.Channel, 2);
    EXPECT_EQ(row.Type, "T");
    EXPECT_EQ(row.SWInputSource, 0);
    EXPECT_EQ(row.SWInputStatus, "x");
    EXPECT_EQ(std::string({row.HWInputsP1, row.HWInputsP2, row.HWInputsP3, row.HWInputsP4}), "0x1x");
    // A search result carries no media path, although event 5 was entered with one.
    EXPECT_EQ(row.Path, "");
    EXPECT_EQ(database.getResult(1), nullptr);
    EXPECT_EQ(database.getResult(-1), nullptr);
    database.clearResults();
    EXPECT_EQ(database.getResultCount(), 0);
}

TEST_F(EventDatabaseTest, RecordingsOfAnEventAddUpAndEachPairIsRelatedOnce)
{
    // Both events differ only in timestamp; each step's seconds overrides durationSeconds before
    // the add.
    const EventFields first{.timestamp = kBase + 10, .durationSeconds = 2};
    const EventFields second{.timestamp = kBase + 20, .durationSeconds = 5};
    struct Step {
        EventFields event;
        const char* file;
        int32_t seconds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Rows events;    // Timestamp, Duration
        Rows media;     // Path, Timestamp, DeleteEventID's Timestamp
        Rows relations; // the event's Timestamp, the recording's Path
    };
    const std::string t1 = std::to_string(kBase + 10), t2 = std::to_string(kBase + 20);
    // Worked example: a.mp4 with 2 seconds and b.mp4 with 3 seconds on one event give Duration 5.
    // Adding c.mp4 with 4 seconds gives 9, with one relation per recording.
    const Case cases[] = {
        {"two recordings of one event",
         {{first, "a.mp4", 2}, {first, "b.mp4", 3}},
         {{t1, "5"}},
         {{"a.mp4", t1, t1}, {"b.mp4", t1, t1}},
         {{t1, "a.mp4"}, {t1, "b.mp4"}}},
        {"a third recording adds its length",
         {{first, "a.mp4", 2}, {first, "b.mp4", 3}, {first, "c.mp4", 4}},
         {{t1, "9"}},
         {{"a.mp4", t1, t1}, {"b.mp4", t1, t1}, {"c.mp4", t1, t1}},
         {{t1, "a.mp4"}, {t1, "b.mp4"}, {t1, "c.mp4"}}},
        {"the same record of the same file again adds its length only",
         {{first, "a.mp4", 2}, {first, "a.mp4", 2}},
         {{t1, "4"}},
         {{"a.mp4", t1, t1}},
         {{t1, "a.mp4"}}},
        {"a recording takes the time of its first event",
         {{second, "a.mp4", 5}, {first, "a.mp4", 5}},
         {{t2, "5"}, {t1, "5"}},
         {{"a.mp4", t2, t2}},
         {{t2, "a.mp4"}, {t1, "a.mp4"}}},
        {"events differing in status alone are two events",
         {{first, "a.mp4", 2}, {{.timestamp = kBase + 10, .status = '1'}, "a.mp4", 2}},
         {{t1, "2"}, {t1, "2"}},
         {{"a.mp4", t1, t1}},
         {{t1, "a.mp4"}, {t1, "a.mp4"}}},
    };
    EventDatabase database;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset on the same instance, so each case starts with empty tables and its rows are the
        // only ones compared.
        ASSERT_EQ(database.resetDatabase(), 0);
        for (const Step& step : c.steps) {
            EventFields event = step.event;
            event.durationSeconds = step.seconds;
            add(database, event, step.file);
        }
        RawDatabase raw(databaseFile());
        EXPECT_EQ(raw.rows("SELECT Timestamp, Duration FROM EventTable ORDER BY EventID"), c.events);
        EXPECT_EQ(
            raw.rows(
                "SELECT Path, MediaTable.Timestamp, EventTable.Timestamp FROM MediaTable JOIN EventTable "
                "ON EventID=DeleteEventID ORDER BY MediaID"),
            c.media);
        EXPECT_EQ(
            raw.rows("SELECT EventTable.Timestamp, Path FROM RelationTable JOIN EventTable USING (EventID) "
                     "JOIN MediaTable USING (MediaID) ORDER BY RelationID"),
            c.relations);
    }
    // A null path is accepted with 0 and adds no MediaTable row; the count is still the single
    // recording of the last case.
    EXPECT_EQ(database.addEventMedia(eventRecord(first), nullptr), 0);
    EXPECT_EQ(RawDatabase(databaseFile()).count("MediaTable"), 1);
}

TEST_F(EventDatabaseTest, TextsAreStoredByteForByte)
{
    // Zero in Type, status and P1 tests the stored placeholder, while P3 '1' shows a set pin is
    // stored as given.
    EventRecord record = eventRecord({.timestamp = kBase, .durationSeconds = 1});
    record.Type = 0;
    record.SWInputStatus = 0;
    record.HWInputsP1 = 0;
    record.HWInputsP3 = '1';
    // The path mixes quotes, percent, UTF-8 and statement text, and is shared by every case, so it
    // must come back unchanged in a single MediaTable row.
    const std::string path = mediaFolder() + "/it's 100% \"ünïcode\" x'); DROP TABLE MediaTable; --.mp4";
    struct Case {
        const char* name;
        std::string written; // bytes put into the record's 32-byte Name
        std::string stored;
    };
    const Case cases[] = {
        {"quotes and percent", "O'Brien \"%s\" 100%", "O'Brien \"%s\" 100%"},
        {"UTF-8", "Tür ünd Tor", "Tür ünd Tor"},
        {"statement text", "x'); DROP TABLE EventTable; --", "x'); DROP TABLE EventTable; --"},
        {"all 32 bytes without a terminator", std::string(32, 'N'), std::string(32, 'N')},
    };
    EventDatabase database;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Name is cleared first so shorter texts end in a zero byte; the 32-byte case fills it
        // with no terminator at all.
        std::memset(record.Name, 0, sizeof record.Name);
        std::memcpy(record.Name, c.written.data(), std::min(c.written.size(), sizeof record.Name));
        // A new timestamp per case gives each Name its own event row to look up.
        ++record.Timestamp;
        ASSERT_EQ(database.addEventMedia(record, path.c_str()), 0);
        RawDatabase raw(databaseFile());
        EXPECT_EQ(
            raw.value("SELECT Name FROM EventTable WHERE Timestamp=" + std::to_string(record.Timestamp)),
            c.stored);
    }
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), Rows{{path}});
    EXPECT_EQ(raw.count("RelationTable"), int(std::size(cases)));
    // A character field of 0 is stored as 'x'.
    EXPECT_EQ(
        raw.rows("SELECT DISTINCT Type, SWInputStatus, HWInputsP1, HWInputsP2, HWInputsP3, HWInputsP4 FROM "
                 "EventTable"),
        (Rows{{"x", "x", "x", "x", "1", "x"}}));
}

TEST_F(EventDatabaseTest, CalendarBlocksAreLocalTimesWhateverTheirDaylightFlag)
{
    // getenv's pointer may not survive setenv, so the value is copied before TZ is changed and
    // restored at the end.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); // Central Europe, summer time from March to October
    ::tzset();
    struct Case {
        const char* name;
        int32_t block[9]; // second, minute, hour, day, month, year, weekday, day of year, daylight flag
        int64_t expected; // StartTime column
    };
    // timegm reads the fields as UTC, giving the expected StartTime independently of TZ.
    auto utc = [](int year, int month, int day, int hour) {
        std::tm fields{};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        return int64_t(timegm(&fields));
    };
    // 12:00 local in July is summer time (UTC+2), so 10:00 UTC with either flag. In January, flag
    // 1 still gives 11:00 UTC (UTC+1), so the flag is ignored. A block with a field out of range
    // is stored as 0.
    const Case cases[] = {
        {"July, flag 0", {0, 0, 12, 15, 7, 2023, 0, 0, 0}, utc(2023, 7, 15, 10)},
        {"July, flag 1", {0, 0, 12, 15, 7, 2023, 0, 0, 1}, utc(2023, 7, 15, 10)},
        {"January, flag 1", {0, 0, 12, 15, 1, 2023, 0, 0, 1}, utc(2023, 1, 15, 11)},
        {"year 0", {0, 0, 12, 15, 7, 0, 0, 0, 0}, 0},
        {"month 13", {0, 0, 12, 15, 13, 2023, 0, 0, 0}, 0},
        {"hour 24", {0, 0, 24, 15, 7, 2023, 0, 0, 0}, 0},
        {"year 1899", {0, 0, 12, 15, 7, 1899, 0, 0, 0}, 0},
    };
    {
        EventDatabase database;
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            // Each case gets timestamp kBase+i so its row can be looked up alone.
            EventRecord record = eventRecord({.timestamp = kBase + int32_t(i), .durationSeconds = 2});
            std::memcpy(record.StartTime, cases[i].block, sizeof record.StartTime);
            ASSERT_EQ(database.addEventMedia(record, "a.mp4"), 0);
            RawDatabase raw(databaseFile());
            EXPECT_EQ(raw.rows("SELECT StartTime, Duration FROM EventTable WHERE Timestamp=" +
                               std::to_string(record.Timestamp)),
                      (Rows{{std::to_string(cases[i].expected), "2"}}))
                << "the event is kept with its other values";
        }
    }
    ::setenv("TZ", saved.c_str(), 1);
    // TZ is unset rather than set to an empty string when it was absent before the test.
    if (!previous)
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(EventDatabaseTest, AFailedStatementLeavesNoRowAndTheNextRecordLinksRightly)
{
    // Each pass runs once with a trigger on MediaTable and once with a trigger on RelationTable,
    // to fail the second or the third insert of one record.
    const std::string a = recordingFile("a.mp4"), b = recordingFile("b.mp4"), c = recordingFile("c.mp4");
    for (const char* table : {"MediaTable", "RelationTable"}) {
        SCOPED_TRACE(table);
        EventDatabase database;
        ASSERT_EQ(database.resetDatabase(), 0);
        add(database, {.timestamp = kBase + 1, .durationSeconds = 2}, a);
        RawDatabase raw(databaseFile());
        // RAISE(ABORT) makes the insert fail with SQLITE_CONSTRAINT, which addEventMedia is
        // expected to pass back.
        raw.execute(std::string("CREATE TRIGGER fail BEFORE INSERT ON ") + table +
                    " BEGIN SELECT RAISE(ABORT, 'injected'); END");
        EXPECT_EQ(
            database.addEventMedia(eventRecord({.timestamp = kBase + 2, .durationSeconds = 2}), b.c_str()),
            SQLITE_CONSTRAINT);
        // The event inserted before the failing statement must be gone too, so one record's rows
        // go in together.
        EXPECT_EQ(raw.count("EventTable"), 1) << "the failed record's event is rolled back";
        EXPECT_EQ(raw.count("MediaTable"), 1);
        EXPECT_EQ(raw.count("RelationTable"), 1);
        raw.execute("DROP TRIGGER fail");

        // c is entered before b is retried, so IDs handed out after the rollback must still pair
        // each event with its own recording.
        add(database, {.timestamp = kBase + 3, .durationSeconds = 2}, c);
        add(database, {.timestamp = kBase + 2, .durationSeconds = 2}, b);
        EXPECT_EQ(
            raw.value(
                "SELECT COUNT(*) FROM RelationTable WHERE EventID NOT IN (SELECT EventID FROM EventTable) "
                "OR MediaID NOT IN (SELECT MediaID FROM MediaTable)"),
            "0");
        EXPECT_EQ(
            raw.rows("SELECT EventTable.Timestamp, Path FROM RelationTable JOIN EventTable USING (EventID) "
                     "JOIN MediaTable USING (MediaID) ORDER BY EventTable.Timestamp"),
            (Rows{{std::to_string(kBase + 1), a},
                  {std::to_string(kBase + 2), b},
                  {std::to_string(kBase + 3), c}}));

        // Deleting c's event removes only c's file. The file is written back because the next pass
        // reuses the same path.
        EXPECT_TRUE(database.deleteEvent(eventIdAt(kBase + 3)));
        EXPECT_FALSE(std::filesystem::exists(c));
        EXPECT_TRUE(std::filesystem::exists(a));
        EXPECT_TRUE(std::filesystem::exists(b));
        writeFile(c, "recording");
    }
}

// The events of one recording go in together, in one transaction: a stop or a failure at the last
// leaves none of them, and the same events entered again all go in.
TEST_F(EventDatabaseTest, ARecordingsEventsAreEnteredTogetherOrNotAtAll)
{
    const std::string a = recordingFile("a.mp4");
    std::vector<EventRecord> records;
    for (int32_t i = 1; i <= 3; ++i)
        records.push_back(eventRecord({.timestamp = kBase + i, .durationSeconds = 2}));
    EventDatabase database;
    ASSERT_EQ(database.resetDatabase(), 0);
    RawDatabase raw(databaseFile());
    const auto rowCounts = [&] {
        return std::vector<int>{raw.count("EventTable"), raw.count("MediaTable"), raw.count("RelationTable")};
    };
    // The stop callback answers true on its third call; the run must then return SQLITE_INTERRUPT
    // and leave no rows.
    int asked = 0;
    EXPECT_EQ(database.addRecordingEvents(records, a.c_str(), [&] { return ++asked == 3; }),
              SQLITE_INTERRUPT);
    EXPECT_EQ(rowCounts(), (std::vector<int>{0, 0, 0}));

    // Only the third event's insert fails, so the first two must be rolled back with it.
    raw.execute("CREATE TRIGGER fail BEFORE INSERT ON EventTable WHEN NEW.Timestamp = " +
                std::to_string(kBase + 3) + " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_EQ(database.addRecordingEvents(records, a.c_str()), SQLITE_CONSTRAINT);
    EXPECT_EQ(rowCounts(), (std::vector<int>{0, 0, 0}));
    raw.execute("DROP TRIGGER fail");

    EXPECT_EQ(database.addRecordingEvents(records, a.c_str()), 0);
    // Three events share one recording: one MediaTable row and one relation per event.
    EXPECT_EQ(rowCounts(), (std::vector<int>{3, 1, 3}));
}

TEST_F(EventDatabaseTest, ARecordingIsEnteredWhileAnotherProgramReadsTheFile)
{
    // A backup or a viewer reading the file holds it for a moment; the recording finished meanwhile
    // is entered once the reader lets go, not lost.
    const std::string a = recordingFile("a.mp4");
    EventDatabase database;
    ASSERT_EQ(database.resetDatabase(), 0);
    RawDatabase reader(databaseFile());
    // BEGIN is deferred; the SELECT below is what takes the read lock that the writer then meets.
    reader.execute("BEGIN");
    EXPECT_EQ(reader.count("MediaTable"), 0);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.execute("COMMIT");
    });
    // The call must wait for the lock to be released rather than fail, and return 0 after the
    // thread commits about 300 ms later.
    EXPECT_EQ(database.addEventMedia(eventRecord({.timestamp = kBase + 1, .durationSeconds = 2}), a.c_str()),
              0);
    // Joined before the check so the reader's transaction is certainly over.
    letGo.join();
    EXPECT_EQ(RawDatabase(databaseFile()).value("SELECT Path FROM MediaTable"), a);
}

TEST_F(EventDatabaseTest, DeletingAnEventTakesEveryEventLeftWithoutRecordings)
{
    struct Case {
        const char* name;
        std::vector<std::string> otherRecordings; // the other event's, beside r1 of the deleted one
        Rows eventsLeft;                          // Timestamps
        Rows relationsLeft;                       // Path
    };
    const std::string other = std::to_string(kBase + 2);
    // The deleted event owns r1 and r2. In the first and third cases, the other event has nothing
    // left once those recordings go, so it is deleted too.
    const Case cases[] = {
        {"the shared recording was the other's only one", {"r1.mp4"}, {}, {}},
        {"the other keeps its own recording", {"r1.mp4", "r3.mp4"}, {{other}}, {{"r3.mp4"}}},
        {"the other had only recordings of the deleted event", {"r1.mp4", "r2.mp4"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventDatabase database;
        ASSERT_EQ(database.resetDatabase(), 0);
        // r1 is entered with the deleted event first, so its MediaTable row belongs to that event
        // even when the other event shares it.
        for (const char* name : {"r1.mp4", "r2.mp4"})
            add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, recordingFile(name));
        for (const std::string& name : c.otherRecordings)
            add(database, {.timestamp = kBase + 2, .durationSeconds = 1}, recordingFile(name));

        EXPECT_TRUE(database.deleteEvent(eventIdAt(kBase + 1)));
        RawDatabase raw(databaseFile());
        EXPECT_EQ(raw.rows("SELECT Timestamp FROM EventTable"), c.eventsLeft);
        Rows relations;
        for (const auto& row : raw.rows("SELECT Path FROM RelationTable JOIN MediaTable USING (MediaID)"))
            relations.push_back({std::filesystem::path(row[0]).filename().string()});
        EXPECT_EQ(relations, c.relationsLeft);
        EXPECT_EQ(raw.count("MediaTable"), int(c.relationsLeft.size()));
        EXPECT_FALSE(std::filesystem::exists(mediaFolder() + "/r1.mp4"));
        EXPECT_FALSE(std::filesystem::exists(mediaFolder() + "/r2.mp4"));
        EXPECT_EQ(std::filesystem::exists(mediaFolder() + "/r3.mp4"), !c.relationsLeft.empty());
        // r3 is removed so the next case starts without it on disk.
        std::filesystem::remove(mediaFolder() + "/r3.mp4");
    }
}

TEST_F(EventDatabaseTest, ThousandsOfRecordingsGoInBatchesAndAFailedBatchStopsTheDeletion)
{
    EventDatabase database;
    const EventFields event{.timestamp = kBase + 1, .durationSeconds = 1};
    std::vector<std::string> files;
    // All 2000 recordings belong to one event; kept.mp4 belongs to a second event that must
    // survive.
    for (int i = 0; i < 2000; ++i) {
        files.push_back(recordingFile("rec" + std::to_string(10000 + i) + ".mp4"));
        add(database, event, files.back());
    }
    const std::string kept = recordingFile("kept.mp4");
    add(database, {.timestamp = kBase + 2, .durationSeconds = 1}, kept);

    // Deleting the 1500th recording's row fails: the first batch of 990 is gone, the rest stays.
    RawDatabase raw(databaseFile());
    // The trigger fails the delete of one row partway through. The rows and files of the batches
    // before it go, while that batch and every later one stay.
    raw.execute("CREATE TRIGGER fail BEFORE DELETE ON MediaTable WHEN OLD.Path='" + files[1500] +
                "' BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_FALSE(database.deleteEvent(eventIdAt(kBase + 1)));
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(std::filesystem::exists(files[i]), i >= EventDatabase::DeleteBatch) << i;
    // The +1 is kept.mp4's row, which the deletion never touches.
    EXPECT_EQ(raw.count("MediaTable"), 2000 - int(EventDatabase::DeleteBatch) + 1);
    EXPECT_EQ(raw.count("RelationTable"), 2000 - int(EventDatabase::DeleteBatch) + 1);
    EXPECT_EQ(raw.count("EventTable"), 2);

    raw.execute("DROP TRIGGER fail");
    // Once the trigger is dropped, the same call removes everything that is left.
    EXPECT_TRUE(database.deleteEvent(eventIdAt(kBase + 1)));
    for (const std::string& file : files)
        ASSERT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(raw.rows("SELECT Timestamp FROM EventTable"), Rows{{std::to_string(kBase + 2)}});
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), Rows{{kept}});
    EXPECT_EQ(raw.count("RelationTable"), 1);
}

TEST_F(EventDatabaseTest, ARecordingStillBeingWrittenIsKeptOnDisk)
{
    EventDatabase database;
    const std::string busy = recordingFile("busy.mp4"), done = recordingFile("done.mp4");
    add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, busy);
    add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, done);
    // A write lock on busy.mp4 makes it look like a recording still being written.
    const int writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(platform::fs::holdWriteLock(writer));

    // The deletion still succeeds. Both MediaTable rows go, but only done.mp4 leaves the disk, and
    // the first log line warns about the kept file.
    EXPECT_TRUE(database.deleteEvent(eventIdAt(kBase + 1)));
    ::close(writer);
    EXPECT_TRUE(std::filesystem::exists(busy));
    EXPECT_FALSE(std::filesystem::exists(done));
    EXPECT_EQ(RawDatabase(databaseFile()).count("MediaTable"), 0);
    const auto lines = keptLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(L"warn: " + fromUtf8(busy) + L" is still being recorded and is kept"),
              std::wstring::npos);
}

TEST_F(EventDatabaseTest, MediaPathsComeWholeAndAMissingRecordingPurgesOnlyItsEvent)
{
    // Three 200-byte folder names push the path past 600 bytes, checked below.
    std::string deep = mediaFolder();
    for (int i = 0; i < 3; ++i)
        deep += "/" + std::string(200, char('d' + i));
    std::filesystem::create_directories(deep);
    const std::string quoted = recordingFile("say \"cheese\".mp4");
    const std::string longPath = deep + "/long \"one\".mp4";
    writeFile(longPath, "recording");
    ASSERT_GT(longPath.size(), 600u);
    const std::string gone = recordingFile("gone.mp4");

    EventDatabase database;
    add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, quoted);
    add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, longPath);
    // Paths come back whole and in entry order, including the double quotes and the long path.
    EXPECT_EQ(database.getEventMediaPaths(eventIdAt(kBase + 1)),
              (std::vector<std::string>{quoted, longPath}));

    // The shared recording was entered with the first event, whose recording then goes missing.
    add(database, {.timestamp = kBase + 2, .durationSeconds = 1}, quoted);
    // The event at kBase+2 has the shared quoted recording and its own gone.mp4, which is removed
    // from disk next.
    add(database, {.timestamp = kBase + 2, .durationSeconds = 1}, gone);
    std::filesystem::remove(gone);
    add(database, {.timestamp = kBase + 3, .durationSeconds = 1}, quoted);
    add(database, {.timestamp = kBase + 4, .durationSeconds = 1}, longPath);
    // Asking for an event with a missing recording gives nullopt. It also removes that event and
    // gone.mp4's row, but keeps quoted.mp4, which other events still have.
    EXPECT_EQ(database.getEventMediaPaths(eventIdAt(kBase + 2)), std::nullopt);
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.rows("SELECT Timestamp FROM EventTable ORDER BY Timestamp"),
              (Rows{{std::to_string(kBase + 1)}, {std::to_string(kBase + 3)}, {std::to_string(kBase + 4)}}));
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable ORDER BY MediaID"), (Rows{{quoted}, {longPath}}))
        << "a recording that other events have stays";

    // An event without recordings is purged.
    raw.execute("INSERT INTO EventTable (Channel, Timestamp) VALUES (1, 5)");
    EXPECT_EQ(database.getEventMediaPaths(eventIdAt(5)), std::nullopt);
    EXPECT_EQ(eventIdAt(5), -1);
    EXPECT_EQ(database.getEventMediaPaths(eventIdAt(kBase + 4)), std::vector<std::string>{longPath});
}

TEST_F(EventDatabaseTest, MissingRecordingsLeaveTheDatabase)
{
    EventDatabase database;
    const std::string here = recordingFile("here.mp4"), gone = recordingFile("gone.mp4");
    add(database, {.timestamp = kBase + 1, .durationSeconds = 1}, here);
    add(database, {.timestamp = kBase + 2, .durationSeconds = 1}, gone);
    std::filesystem::remove(gone);
    // With an existing path, nothing is purged and the call returns false. A null path checks
    // every recording: true when gone.mp4 is removed, then false when nothing is left.
    EXPECT_FALSE(database.purgeMissingMedia(here.c_str()));
    EXPECT_TRUE(database.purgeMissingMedia(nullptr));
    EXPECT_FALSE(database.purgeMissingMedia(nullptr));
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), Rows{{here}});
    EXPECT_EQ(raw.rows("SELECT Timestamp FROM EventTable"), Rows{{std::to_string(kBase + 1)}});
}

// Two instances share one file; the recorder must not keep IDs of rows the other instance removed.
TEST_F(EventDatabaseTest, ADeletionOrResetByAnotherInstanceLeavesNoRelationToAGoneRow)
{
    const std::string a = recordingFile("a.mp4");
    EventDatabase recorder, other;
    // The first change deletes the recording by path through the other instance, and the second
    // resets the whole database.
    for (const std::function<void()>& change : std::vector<std::function<void()>>{
             [&] {
                 EventSearchRow row = initEventSearchRow();
                 row.Path = a;
                 EXPECT_EQ(other.deleteMedia(row), 0);
             },
             [&] { EXPECT_EQ(other.resetDatabase(), 0); },
         }) {
        add(recorder, {.timestamp = kBase + 1, .durationSeconds = 1}, a);
        change();
        // Duration 1 rather than 2 shows this add made a fresh event instead of adding to one
        // removed by the change.
        add(recorder, {.timestamp = kBase + 1, .durationSeconds = 1}, a);
        RawDatabase raw(databaseFile());
        EXPECT_EQ(raw.count("EventTable"), 1);
        EXPECT_EQ(raw.count("MediaTable"), 1);
        EXPECT_EQ(
            raw.value("SELECT COUNT(*) FROM RelationTable JOIN EventTable USING (EventID) JOIN MediaTable "
                      "USING (MediaID)"),
            "1");
        EXPECT_EQ(raw.value("SELECT Duration FROM EventTable"), "1");
        // Emptied again so the next change starts from the same state.
        ASSERT_EQ(other.resetDatabase(), 0);
    }
}

} // namespace
