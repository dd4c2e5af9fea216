/*
 * Keeps a SQLite record of camera events, the recording files they were found in and the relations
 * between them, shared by every EventDatabase instance through one connection behind one recursive
 * lock. The first instance opens the file and creates any missing table; the last closes it. A
 * failed opening leaves the connection closed, and each operation then answers Closed or false.
 * Reads pass every row through acceptRow, which turns a row with a NULL last column into a
 * one-time rebuild prompt. Deletions and resets bump a shared generation, so each instance drops
 * its cache of found row ids before its next addition.
 */
#include "apps/station/recording/event_database.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <set>

#include <sqlite3.h>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/recording/event_search_query.h"
#include "apps/station/recording/recording_file.h"
#include "apps/station/recording/sqlite_connection.h"
#include "apps/station/recording/string_ids.h"
#include "platform/base/files.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace {

// Files written by one run are read by the next: these texts never change.
constexpr const char* kTableNames[] = {"EventTable", "MediaTable", "RelationTable"};
// readRow reads columns by position, so this column order fixes its indices: EventTable has 21
// columns with Duration at 6 and Timestamp at 20, and in a join MediaTable starts at 21 and
// RelationTable at 25.
constexpr const char* kCreateTables[] = {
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
// One index per lookup; the event key's index also serves a channel's time range.
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS EventTimeIndex ON EventTable (Timestamp)",
    "CREATE INDEX IF NOT EXISTS EventKeyIndex ON EventTable (Channel, Timestamp, Type, SWInputSource, "
    "SWInputStatus)",
    "CREATE INDEX IF NOT EXISTS MediaPathIndex ON MediaTable (Path)",
    "CREATE INDEX IF NOT EXISTS RelationEventIndex ON RelationTable (EventID)",
    "CREATE INDEX IF NOT EXISTS RelationMediaIndex ON RelationTable (MediaID)",
};
constexpr const char* kPragmas[] = {
    "PRAGMA auto_vacuum = 1 ",
    "PRAGMA temp_store = MEMORY ",
    "PRAGMA synchronous = OFF ",
    "PRAGMA cache_size = 8000 ",
};

// Bound to one table name; a returned row means the table exists and is left as it is.
constexpr char kFindTable[] = "SELECT name FROM sqlite_master WHERE type='table' AND name=?";
constexpr char kFindMedia[] = "SELECT * FROM MediaTable WHERE Path=? ";
constexpr char kAllMedia[] = "SELECT * FROM MediaTable ";
// The five fields that identify an event; addEventRows caches the same five to skip this lookup
// when consecutive records share them.
constexpr char kFindEvent[] = "SELECT * FROM EventTable WHERE Type=? AND SWInputSource=? AND SWInputStatus=? "
                              "AND Timestamp=? AND Channel=? ";
// NULL lets AUTOINCREMENT pick EventID; the 20 placeholders follow EventTable's remaining columns
// in order, from Type to Timestamp.
constexpr char kInsertEvent[] =
    "INSERT INTO EventTable VALUES(NULL, ?, ?, ?, ?, ?, ?, ?,?,?,?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char kUpdateDuration[] = "UPDATE EventTable SET Duration=? WHERE EventID=?";
constexpr char kInsertMedia[] =
    "INSERT INTO MediaTable (MediaID, Timestamp, Path, DeleteEventID) VALUES(NULL, ?, ?, ?) ";
// An event has a few recordings and a recording up to thousands of events: the unary "+" keeps the
// search on the event's index, which the planner would otherwise leave for the recording's.
constexpr char kFindRelation[] = "SELECT * FROM RelationTable WHERE EventID=? AND +MediaID=?";
constexpr char kInsertRelation[] =
    "INSERT INTO RelationTable (RelationID, EventID, MediaID) VALUES(NULL, ?, ?) ";
// Each row holds the event's 21 columns, then the recording's 4, then the relation's 3; ordering
// by RelationID returns recordings in the order their relations were inserted.
constexpr char kEventRecordings[] =
    "SELECT * FROM EventTable, MediaTable, RelationTable WHERE EventTable.EventID=? AND "
    "EventTable.EventID=RelationTable.EventID AND MediaTable.MediaID=RelationTable.MediaID "
    "ORDER BY RelationTable.RelationID";
// DISTINCT because an event may be related to the same recording more than once.
constexpr char kEventsOfMedia[] = "SELECT DISTINCT EventID FROM RelationTable WHERE MediaID=?";
constexpr char kDeleteMediaRelations[] = "DELETE FROM RelationTable WHERE MediaID=? ";
constexpr char kDeleteMedia[] = "DELETE FROM MediaTable WHERE MediaID=? ";
// Only removes the event when no relation still names it, so an event that also appears in a
// surviving recording stays.
constexpr char kDeleteEventIfUnrecorded[] =
    "DELETE FROM EventTable WHERE EventID=? AND NOT EXISTS "
    "(SELECT 1 FROM RelationTable WHERE RelationTable.EventID=EventTable.EventID)";
constexpr char kDeleteEvent[] = "DELETE FROM EventTable WHERE EventID=? ";
constexpr char kDeleteEventRelations[] = "DELETE FROM RelationTable WHERE EventID=? ";
// Takes the recordings related to the event or created by it (DeleteEventID), except those another
// event still uses; it reads RelationTable, so it must run before that event's relations are
// deleted.
constexpr char kDeleteMediaOnlyOfEvent[] =
    "DELETE FROM MediaTable WHERE (MediaID IN (SELECT MediaID FROM RelationTable WHERE EventID=?1) OR "
    "DeleteEventID=?1) AND NOT EXISTS (SELECT 1 FROM RelationTable WHERE "
    "RelationTable.MediaID=MediaTable.MediaID "
    "AND RelationTable.EventID<>?1)";

// Which columns of a result row become which fields of a search row.
enum class EventRowKind {
    Event = 0,          // all columns of EventTable
    JoinByEvent = 1,    // EventTable, MediaTable and RelationTable joined, ids of the event side
    JoinByRelation = 2, // the same join, ids of the relation
    Media = 3,          // all columns of MediaTable
};

// What all instances share. Never destroyed: a thread still working at exit must not find it gone.
struct SharedDatabase {
    // Recursive because some operations call others that lock again: getEventMediaPaths calls
    // purgeEvent, and purgeMissingMedia calls deleteMedia.
    std::recursive_mutex lock;
    sql::Connection connection;
    // Counts live EventDatabase instances; the connection is opened on 0 to 1 and closed on 1 to
    // 0.
    int32_t instanceCount = 0;
    // Set when a row's last column was NULL or the file is no database: rows are ignored until the
    // next successful opening, and the operator is told once.
    bool rebuildSuggested = false;
    // Changes with every deletion and reset: an instance's cache of another generation may name
    // rows that are gone.
    uint64_t generation = 1;
};

SharedDatabase& shared()
{
    // Allocated once and never deleted, so no static destructor runs at exit.
    static auto* database = new SharedDatabase;
    return *database;
}

std::string databasePath()
{
    // Without a configuration the path is empty, and openDatabase then refuses to open.
    KLV::AppConfig* config = KLV::AppConfig::getInstance();
    if (!config)
        return {};
    const std::wstring folder = config->getConfigName();
    return toUtf8(config->getVarSubPath(folder.c_str(), EventDatabase::FileName));
}

void suggestRebuild(SharedDatabase& db)
{
    // The flag keeps the box to one showing until a successful opening clears it.
    if (db.rebuildSuggested)
        return;
    db.rebuildSuggested = true;
    // Never shown under the database's lock: the box waits on the GUI thread.
    platform::ui::postToGui(QPointer<QObject>(QCoreApplication::instance()), [] {
        const std::wstring caption = platform::ui::loadString(StringId::DatabaseError);
        platform::ui::messageBox(nullptr, platform::ui::loadString(StringId::SuggestRebuildDatabase),
                                 caption.c_str(), platform::ui::MbOk);
    });
}

// The row guard: a row whose last column is NULL suggests a rebuild, after which no row is used.
bool acceptRow(SharedDatabase& db, const sql::Statement& row)
{
    if (db.rebuildSuggested)
        return false;
    // The last column depends on the query: Timestamp for EventTable, MediaID of RelationTable for
    // the join, DeleteEventID for MediaTable.
    if (row.isNull(row.columnCount() - 1)) {
        suggestRebuild(db);
        return false;
    }
    return true;
}

char firstCharacter(const std::string& text)
{
    // An empty text gives 0, which buildEventSearchQuery treats as a pin that is not set.
    return text.empty() ? 0 : text[0];
}

// Event rows fill the four pins and fall through to the shared event columns; join rows add the
// recording's id and path and the relation id. JoinByRelation then takes EventID and MediaID from
// the relation's columns 26 and 27.
EventSearchRow readRow(EventRowKind kind, const sql::Statement& row)
{
    EventSearchRow out{};
    switch (kind) {
    case EventRowKind::Event:
        out.HWInputsP1 = firstCharacter(row.text(7));
        out.HWInputsP2 = firstCharacter(row.text(8));
        out.HWInputsP3 = firstCharacter(row.text(9));
        out.HWInputsP4 = firstCharacter(row.text(10));
        [[fallthrough]];
    case EventRowKind::JoinByEvent:
    case EventRowKind::JoinByRelation:
        out.EventID = row.integer(0);
        out.Type = row.text(1);
        out.Channel = row.integer(3);
        out.Duration = row.integer(6);
        out.SWInputSource = row.integer(11);
        out.SWInputStatus = row.text(13);
        out.Timestamp = row.integer(20);
        if (kind == EventRowKind::Event)
            break;
        out.MediaID = row.integer(21);
        out.Path = row.text(23);
        out.RelationID = row.integer(25);
        if (kind == EventRowKind::JoinByRelation) {
            out.EventID = row.integer(26);
            out.MediaID = row.integer(27);
        }
        break;
    case EventRowKind::Media:
        // MediaTable's own layout: column 1 is Timestamp and 2 is Path.
        out.Timestamp = row.integer(1);
        out.Path = row.text(2);
        break;
    }
    return out;
}

// The accepted rows of a statement whose values are bound; code receives SQLite's result.
std::vector<EventSearchRow> collectRows(SharedDatabase& db, sql::Statement& statement, EventRowKind kind,
                                        int& code)
{
    std::vector<EventSearchRow> rows;
    // code is the statement's result even when acceptRow rejected every row, so success can come
    // with no rows.
    code = statement.run([&](const sql::Statement& row) {
        if (acceptRow(db, row))
            rows.push_back(readRow(kind, row));
    });
    return rows;
}

// Column 0 of the last accepted row, -1 without one (also reads the event's Duration, column 6).
struct FoundRow {
    int32_t id = -1;
    int64_t duration = -1;
};
// Each accepted row overwrites found, so with duplicates the last one wins; MediaTable and
// RelationTable have no seventh column, so their duration stays -1.
FoundRow findLast(SharedDatabase& db, sql::Statement& statement, int& code)
{
    FoundRow found;
    code = statement.run([&](const sql::Statement& row) {
        if (acceptRow(db, row))
            found = {row.integer(0), row.columnCount() > 6 ? row.integer64(6) : -1};
    });
    return found;
}

int createMissingTables(sql::Connection& connection)
{
    // Tables are checked one at a time, and the first failing code stops the loop, so later tables
    // are neither checked nor created.
    for (size_t i = 0; i < std::size(kTableNames); ++i) {
        bool present = false;
        int code =
            connection.statement(kFindTable).bindAll(std::string(kTableNames[i])).run([&](const auto&) {
                present = true;
            });
        if (code == SQLITE_OK && !present)
            code = connection.execute(kCreateTables[i]);
        if (code != SQLITE_OK)
            return code;
    }
    return SQLITE_OK;
}

int openDatabase(SharedDatabase& db)
{
    const std::string path = databasePath();
    // An open connection also answers -1, so resetDatabase must close before it reopens.
    if (path.empty() || db.connection.isOpen())
        return -1;
    int code = db.connection.open(path);
    if (code == SQLITE_OK)
        code = createMissingTables(db.connection);
    if (code != SQLITE_OK) {
        // A failure after opening closes the connection again, so no operation runs on a file
        // without all three tables.
        db.connection.close();
        // Kept for the operator: a rebuild replaces it.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            suggestRebuild(db);
        return code;
    }
    // Indexes use IF NOT EXISTS and are created on each opening; their codes are ignored.
    for (const char* index : kCreateIndexes)
        db.connection.execute(index);
    // Cleared only after the tables are known to be present, so rows are accepted again from this
    // opening on.
    db.rebuildSuggested = false;
    for (const char* pragma : kPragmas)
        db.connection.execute(pragma);
    return SQLITE_OK;
}

// The low byte of a character field; 0 is stored as 'x' (any).
int32_t characterOf(int32_t field)
{
    // Example: a field whose character is 0 is stored as kEventAnyState; any other character is
    // kept.
    const int32_t character = eventCharacter(field);
    return character == 0 ? kEventAnyState : character;
}

std::string text(int32_t character)
{
    // Only the low byte of the value is kept, as a one-character string.
    return std::string(1, static_cast<char>(character));
}

// A calendar block {second, minute, hour, day, month 1..12, year, ...} read as local time, the
// system deciding on daylight saving time; 0 for year 0 and for a block that is no valid time.
int64_t localBlockSeconds(const int32_t (&block)[9])
{
    const int32_t second = block[0], minute = block[1], hour = block[2], day = block[3], month = block[4],
                  year = block[5];
    // Year 0 marks an empty block and gives 0 without a call to mktime.
    if (year == 0)
        return 0;
    // Day is only checked against 1..31, and mktime normalises the rest: 31 April becomes 1 May.
    if (second < 0 || second > 59 || minute < 0 || minute > 59 || hour < 0 || hour > 23 || day < 1 ||
        day > 31 || month < 1 || month > 12 || year < 1900)
        return 0;
    std::tm fields{};
    fields.tm_sec = second;
    fields.tm_min = minute;
    fields.tm_hour = hour;
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    // -1 lets mktime decide whether daylight saving time applies at that date.
    fields.tm_isdst = -1;
    errno = 0;
    const std::time_t seconds = std::mktime(&fields);
    // A result of -1 is also a valid time one second before the epoch, so only a set errno marks
    // failure; values outside 32 bits give 0.
    if ((seconds == std::time_t(-1) && errno != 0) || seconds < INT32_MIN || seconds > INT32_MAX)
        return 0;
    return seconds;
}

int64_t weekdayMask(const EventRecord& record)
{
    int64_t mask = 0;
    // Bit i is set for each nonzero Weekdays[i]: Weekdays[0] and Weekdays[2] set give mask 5.
    for (int i = 0; i < 8; ++i) {
        if (record.Weekdays[i] != 0)
            mask |= int64_t(1) << i;
    }
    return mask;
}

// Deletes the rows of these recordings and their relations, then every event they leave without
// a recording. Inside the caller's transaction.
int removeMediaRows(sql::Connection& connection, const std::vector<int32_t>& mediaIds)
{
    std::set<int32_t> events;
    // The events of each recording are gathered before its relations are deleted, since afterwards
    // nothing links them to it.
    for (const int32_t mediaId : mediaIds) {
        int code = connection.statement(kEventsOfMedia).bindAll(mediaId).run([&](const sql::Statement& row) {
            events.insert(row.integer(0));
        });
        if (code == SQLITE_OK)
            code = connection.statement(kDeleteMediaRelations).bindAll(mediaId).run();
        if (code == SQLITE_OK)
            code = connection.statement(kDeleteMedia).bindAll(mediaId).run();
        if (code != SQLITE_OK)
            return code;
    }
    // Events are checked only after every recording of the list is gone, so an event related to
    // several of them is judged once, with all of them removed.
    for (const int32_t eventId : events) {
        if (const int code = connection.statement(kDeleteEventIfUnrecorded).bindAll(eventId).run();
            code != SQLITE_OK)
            return code;
    }
    return SQLITE_OK;
}

// Runs each statement with the one value bound; the first failing code.
int runEach(sql::Connection& connection, std::initializer_list<const char*> statements, int32_t value)
{
    for (const char* statement : statements) {
        if (const int code = connection.statement(statement).bindAll(value).run(); code != SQLITE_OK)
            return code;
    }
    return SQLITE_OK;
}

} // namespace

// -1 ids, channel and source, an empty status and a zero timestamp are the values
// buildEventSearchQuery treats as no criterion.
EventSearchRow initEventSearchRow()
{
    EventSearchRow row{};
    row.EventID = row.MediaID = row.RelationID = -1;
    row.Channel = -1;
    row.SWInputSource = -1;
    return row;
}

EventDatabase::EventDatabase()
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    // A failed opening is not retried by later instances until the count has returned to 0.
    if (db.instanceCount++ == 0)
        openDatabase(db);
}

EventDatabase::~EventDatabase()
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (--db.instanceCount == 0)
        db.connection.close();
}

int32_t EventDatabase::search(const EventSearchRow& from, const EventSearchRow& to)
{
    SharedDatabase& db = shared();
    // Unlike the other operations, a search does not wait: it answers Busy when another thread
    // holds the lock.
    std::unique_lock guard(db.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return Busy;
    if (!db.connection.isOpen())
        return Closed;
    // Cleared before the query runs, so a failed search leaves no results behind.
    results_.clear();
    const EventSearchQuery query = buildEventSearchQuery(from, to);
    sql::Statement& statement = db.connection.statement(query.text);
    // SQLite parameters are numbered from 1, in the order buildEventSearchQuery appended the
    // values.
    for (size_t i = 0; i < query.values.size(); ++i)
        statement.bind(int(i + 1), query.values[i]);
    int code;
    results_ = collectRows(db, statement, EventRowKind::Event, code);
    return code;
}

int32_t EventDatabase::getResultCount() const
{
    return int32_t(results_.size());
}

const EventSearchRow* EventDatabase::getResult(int32_t index) const
{
    // Returns null for a negative index or one past the end.
    return index >= 0 && size_t(index) < results_.size() ? &results_[size_t(index)] : nullptr;
}

void EventDatabase::clearResults()
{
    results_.clear();
}

int32_t EventDatabase::addEventMedia(const EventRecord& record, const char* path)
{
    return addRecordingEvents({&record, 1}, path);
}

int32_t EventDatabase::addRecordingEvents(std::span<const EventRecord> records, const char* path,
                                          const std::function<bool()>& stop)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return Closed;
    if (!path)
        return 0;
    // Another instance's deletion or reset may have removed rows whose ids the cache holds.
    if (cache_.generation != db.generation)
        cache_ = AddCache::empty(db.generation);
    // Worked on a copy that becomes the cache only when the transaction commits.
    AddCache next = cache_;
    // Each record is entered through addEventRows with the working copy; the first failing code
    // ends the loop and becomes the transaction's result.
    const int result = sql::inTransaction(db.connection, [&] {
        for (const EventRecord& record : records) {
            // Checked before each record, so a stop after the last record has no effect.
            if (stop && stop())
                return SQLITE_INTERRUPT;
            if (const int code = addEventRows(record, path, next); code != SQLITE_OK)
                return code;
        }
        return SQLITE_OK;
    });
    // After any failure the cache is emptied rather than kept, since ids found or inserted in an
    // uncommitted transaction may name no row.
    cache_ = result == SQLITE_OK ? next : AddCache::empty(db.generation);
    return result;
}

int EventDatabase::addEventRows(const EventRecord& record, const std::string& path, AddCache& cache)
{
    SharedDatabase& db = shared();
    sql::Connection& connection = db.connection;
    const int32_t type = characterOf(record.Type);
    const int32_t status = characterOf(record.SWInputStatus);
    const int64_t duration = localBlockSeconds(record.Duration);
    int code = SQLITE_OK;
    // Consecutive records of the same file look up its MediaTable row once; the code of that
    // lookup is checked before any later step.
    if (path != cache.path) {
        cache.mediaId = findLast(db, connection.statement(kFindMedia).bindAll(path), code).id;
        cache.path = path;
    }
    // hasEvent keeps a fresh cache, whose key fields are all 0, from matching a record whose key
    // is also all zeros.
    const bool sameEvent = cache.hasEvent && cache.type == type && cache.source == record.SWInputSource &&
                           cache.status == status && cache.timestamp == record.Timestamp &&
                           cache.channel == record.Channel;
    if (code == SQLITE_OK && !sameEvent) {
        sql::Statement& find =
            connection.statement(kFindEvent)
                .bindAll(text(type), record.SWInputSource, text(status), record.Timestamp, record.Channel);
        const FoundRow found = findLast(db, find, code);
        cache.hasEvent = true;
        cache.type = type;
        cache.source = record.SWInputSource;
        cache.status = status;
        cache.timestamp = record.Timestamp;
        cache.channel = record.Channel;
        cache.eventId = found.id;
        cache.duration = found.duration;
    }
    // No row has this event's key, so it is inserted with this recording's duration as its first.
    if (code == SQLITE_OK && cache.eventId == -1) {
        code =
            connection.statement(kInsertEvent)
                .bindAll(text(type), std::string(eventName(record)), record.Channel, weekdayMask(record),
                         localBlockSeconds(record.StartTime), duration, text(characterOf(record.HWInputsP1)),
                         text(characterOf(record.HWInputsP2)), text(characterOf(record.HWInputsP3)),
                         text(characterOf(record.HWInputsP4)), record.SWInputSource, record.SWInputChannel,
                         text(status), record.IncludePreTrigger, record.PreTriggerDuration,
                         record.IncludeBestEffort, record.BestEffortDuration, record.IncludePostTrigger,
                         record.PostTriggerDuration, record.Timestamp)
                .run();
        cache.eventId = int32_t(connection.lastInsertId());
        cache.duration = duration;
    } else if (code == SQLITE_OK) {
        // An existing event's duration grows by this recording's, with a negative stored value
        // counting as 0: stored 120 plus 30 writes 150.
        cache.duration = std::max<int64_t>(cache.duration, 0) + duration;
        code = connection.statement(kUpdateDuration).bindAll(cache.duration, cache.eventId).run();
    }
    // A new file is inserted with the current event as DeleteEventID, so purging that event can
    // also remove it.
    if (code == SQLITE_OK && cache.mediaId == -1) {
        code = connection.statement(kInsertMedia).bindAll(record.Timestamp, path, cache.eventId).run();
        cache.mediaId = int32_t(connection.lastInsertId());
    }
    // The relation is only inserted when the pair is not yet related, so an event met twice in one
    // file still has one relation.
    if (code == SQLITE_OK) {
        const int32_t relationId =
            findLast(db, connection.statement(kFindRelation).bindAll(cache.eventId, cache.mediaId), code).id;
        if (code == SQLITE_OK && relationId == -1)
            code = connection.statement(kInsertRelation).bindAll(cache.eventId, cache.mediaId).run();
    }
    return code;
}

bool EventDatabase::deleteEvent(int32_t eventId)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return false;
    // Bumped before any row is removed, so instance caches are dropped even when a step fails.
    ++db.generation;
    // Recordings go first, in their own transactions; the final transaction removes the event
    // itself, including one that had no recording.
    return deleteEventRecordings(eventId) &&
           sql::inTransaction(db.connection, [&] {
               return runEach(db.connection, {kDeleteEvent, kDeleteEventRelations}, eventId);
           }) == SQLITE_OK;
}

// The event's recordings in batches, each batch's rows in one transaction and its files deleted
// once that committed.
bool EventDatabase::deleteEventRecordings(int32_t eventId)
{
    SharedDatabase& db = shared();
    int code;
    // Called with the lock already held by deleteEvent; rows hidden by acceptRow are not deleted.
    const std::vector<EventSearchRow> rows = collectRows(
        db, db.connection.statement(kEventRecordings).bindAll(eventId), EventRowKind::JoinByRelation, code);
    if (code != SQLITE_OK)
        return false;
    std::vector<const EventSearchRow*> recordings;
    std::set<int32_t> seen;
    // A recording related to the event more than once is deleted once; the pointers stay valid
    // because rows is not changed afterwards.
    for (const EventSearchRow& row : rows) {
        if (seen.insert(row.MediaID).second)
            recordings.push_back(&row);
    }
    // Example with DeleteBatch 990: 2000 recordings take three transactions of 990, 990 and 20.
    for (size_t start = 0; start < recordings.size(); start += DeleteBatch) {
        const size_t end = std::min(recordings.size(), start + DeleteBatch);
        std::vector<int32_t> mediaIds;
        for (size_t i = start; i < end; ++i)
            mediaIds.push_back(recordings[i]->MediaID);
        if (sql::inTransaction(db.connection, [&] { return removeMediaRows(db.connection, mediaIds); }) !=
            SQLITE_OK)
            return false;
        // Files are deleted only after their rows committed, so a failed transaction leaves both
        // rows and files.
        for (size_t i = start; i < end; ++i)
            deleteRecordingFile(recordings[i]->Path);
    }
    return true;
}

int32_t EventDatabase::purgeEvent(const EventSearchRow& row)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return Closed;
    if (row.EventID < 0)
        return 0;
    ++db.generation;
    // The order matters: kDeleteMediaOnlyOfEvent reads the event's relations, which the last
    // statement removes.
    return sql::inTransaction(db.connection, [&] {
        return runEach(db.connection, {kDeleteEvent, kDeleteMediaOnlyOfEvent, kDeleteEventRelations},
                       row.EventID);
    });
}

std::optional<std::vector<std::string>> EventDatabase::getEventMediaPaths(int32_t eventId)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return std::nullopt;
    int code;
    // On success with no rows, the event is purged and nothing is returned.
    const std::vector<EventSearchRow> rows = collectRows(
        db, db.connection.statement(kEventRecordings).bindAll(eventId), EventRowKind::JoinByEvent, code);
    if (code != SQLITE_OK)
        return std::nullopt;
    if (rows.empty()) {
        EventSearchRow event = initEventSearchRow();
        event.EventID = eventId;
        purgeEvent(event);
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const EventSearchRow& row : rows) {
        // The first missing file purges the whole event, and no path is returned even if the
        // others exist.
        if (!platform::fs::exists(row.Path)) {
            purgeEvent(row);
            return std::nullopt;
        }
        paths.push_back(row.Path);
    }
    return paths;
}

int32_t EventDatabase::deleteMedia(const EventSearchRow& row)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return Closed;
    if (row.Path.empty())
        return 0;
    // Bumped even when the path names no row.
    ++db.generation;
    std::vector<int32_t> mediaIds;
    // Every row with this path is collected, so duplicates are removed together in one
    // transaction.
    int code = db.connection.statement(kFindMedia).bindAll(row.Path).run([&](const sql::Statement& media) {
        if (acceptRow(db, media))
            mediaIds.push_back(media.integer(0));
    });
    if (code != SQLITE_OK || mediaIds.empty())
        return code;
    return sql::inTransaction(db.connection, [&] { return removeMediaRows(db.connection, mediaIds); });
}

bool EventDatabase::purgeMissingMedia(const char* path)
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    if (!db.connection.isOpen())
        return false;
    // With a path only its rows are checked; without one every MediaTable row is.
    sql::Statement& statement = path ? db.connection.statement(kFindMedia).bindAll(std::string(path))
                                     : db.connection.statement(kAllMedia);
    int code;
    std::vector<EventSearchRow> missing = collectRows(db, statement, EventRowKind::Media, code);
    // Only the rows whose file is missing remain.
    std::erase_if(missing, [](const EventSearchRow& media) { return platform::fs::exists(media.Path); });
    // Each deleteMedia locks again (the lock is recursive) and runs its own transaction; a second
    // row with the same path finds nothing left.
    for (const EventSearchRow& media : missing)
        deleteMedia(media);
    return !missing.empty();
}

int32_t EventDatabase::resetDatabase()
{
    SharedDatabase& db = shared();
    std::lock_guard guard(db.lock);
    // Closes even while other instances live; they share the reopened connection.
    db.connection.close();
    // Bumped so every instance drops its cache of rows from the deleted file.
    ++db.generation;
    const std::string path = databasePath();
    if (!path.empty())
        platform::fs::removeFile(path);
    // The file is reopened whether or not its removal succeeded, and every missing table is
    // created.
    return openDatabase(db);
}
