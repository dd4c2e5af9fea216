#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/station/recording/event_search_row.h"
#include "shared/event_record.h"

// The event database of the current configuration, "PlaybackDB.QDB" in the configuration's folder
// of the user data folder's var: camera events (EventTable), recording files (MediaTable) and
// which recording holds which event (RelationTable).
//
// Any number of instances may live at once; they share one connection, opened by the first and
// closed by the last, and one recursive lock that every operation holds for its whole run (a
// search only tries it and answers busy). Each instance has its own search results and its own
// cache of the rows addEventMedia found last; an instance is used by one thread at a time.
class EventDatabase {
public:
    static constexpr wchar_t FileName[] = L"PlaybackDB.QDB";
    // An event's recordings are deleted in transactions of at most this many.
    static constexpr size_t DeleteBatch = 990;
    // The answer of a search while another operation runs.
    static constexpr int32_t Busy = -1;
    // The answer of an operation without a connection (the file could not be opened).
    static constexpr int32_t Closed = -1;

    EventDatabase();
    ~EventDatabase();
    EventDatabase(const EventDatabase&) = delete;
    EventDatabase& operator=(const EventDatabase&) = delete;

    // Replaces the results by the events matching the criteria, by time. Busy (-1) while another
    // operation runs, Closed (-1) without a connection, else SQLite's code (0 success).
    int32_t search(const EventSearchRow& from, const EventSearchRow& to);
    int32_t getResultCount() const;
    // Null outside the results; valid until the next search or clearResults.
    const EventSearchRow* getResult(int32_t index) const;
    void clearResults();

    // Records one event found in one recording file, in one transaction: the event's row (its
    // Duration grows by this recording's), the file's row and their relation. Closed (-1), 0 for a
    // null path, else SQLite's code; a failure leaves the database as it was.
    int32_t addEventMedia(const EventRecord& record, const char* path);
    // addEventMedia for each event found in one recording file, all in one transaction. stop, when
    // given, is asked before each event; once it answers true nothing is entered and the answer
    // is SQLITE_INTERRUPT. A failure leaves the database as it was.
    int32_t addRecordingEvents(std::span<const EventRecord> records, const char* path,
                               const std::function<bool()>& stop = {});

    // Deletes the event, its recording files and their rows, and every other event left without
    // a recording. A file still being written stays on disk. False when a step failed (the rows
    // of the recordings not yet deleted stay) or without a connection.
    bool deleteEvent(int32_t eventId);
    // Deletes the rows of row.EventID and its relations, and its recordings' rows when no other
    // event has them; no file is touched. Closed (-1), 0 for a negative id, else SQLite's code.
    int32_t purgeEvent(const EventSearchRow& row);
    // The paths of the event's recordings, in the order they were recorded. Nothing when the
    // event has no recording or one of them is missing on disk (the event is then purged).
    std::optional<std::vector<std::string>> getEventMediaPaths(int32_t eventId);
    // Deletes the rows of the recording at row.Path and of every event left without a recording;
    // the file is not touched, an empty path changes nothing. Closed (-1), else SQLite's code.
    int32_t deleteMedia(const EventSearchRow& row);
    // deleteMedia for each recording (at path, or all when null) whose file is missing; true when
    // one was missing.
    bool purgeMissingMedia(const char* path);
    // Deletes the database file and starts an empty one; SQLite's code of the opening.
    int32_t resetDatabase();

private:
    // The rows addEventMedia found last, valid only in the generation they were found in.
    struct AddCache {
        static AddCache empty(uint64_t generation)
        {
            AddCache cache;
            cache.generation = generation;
            return cache;
        }
        uint64_t generation = 0;
        std::string path;
        int32_t mediaId = -1;
        bool hasEvent = false;
        int32_t type = 0, source = 0, status = 0, timestamp = 0, channel = 0;
        int32_t eventId = -1;
        int64_t duration = -1;
    };

    // The rows of one event in one recording, inside a transaction; cache is what the rows so far
    // leave of this instance's cache.
    int addEventRows(const EventRecord& record, const std::string& path, AddCache& cache);
    bool deleteEventRecordings(int32_t eventId);

    std::vector<EventSearchRow> results_;
    AddCache cache_;
};
