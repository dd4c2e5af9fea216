// The event database at the size of a busy year: 1,000,000 events of 36 cameras. A search of one
// camera's triggers on one day; entering events through addEventMedia against the sqlite3 program
// running the same rows as INSERT statements (one transaction per event, same PRAGMAs) on a file
// with the same tables and indexes; and entering one recording that holds as many events as the
// station reads of one, as the record-file processing does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <sqlite3.h>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/recording_events.h"
#include "platform/base/tests/temp_folder.h"
#include "tools/testsupport/child_process.h"

namespace {

constexpr int32_t kEvents = 1'000'000;
constexpr int32_t kChannels = 36;
constexpr int32_t kYearStart = 1'672'531'200; // 2023-01-01 UTC
constexpr int32_t kSpacing = 31;              // seconds between events: a year for a million
constexpr int32_t kEventsPerRecording = 10;
constexpr int32_t kSources = 6;
constexpr int32_t kAddedEvents = 20'000;

// Event i: channel, trigger and type follow from i; every ten events share a recording.
struct Event {
    int32_t channel, source, timestamp;
    char type;
};
Event eventNumber(int32_t i)
{
    return {i % kChannels + 1, i / kChannels % kSources, kYearStart + i * kSpacing, i % 17 == 0 ? 'S' : 'T'};
}
std::string recordingOf(int32_t i)
{
    return "/media/" + std::to_string(i % kChannels + 1) + "/" + std::to_string(i / kEventsPerRecording) +
           ".mp4";
}

EventRecord recordOf(int32_t i)
{
    const Event e = eventNumber(i);
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Station);
    record.Channel = e.channel;
    record.SWInputSource = e.source;
    record.Timestamp = e.timestamp;
    record.Type = e.type;
    setEventName(record, "Door");
    setLocalCalendarTime(record.Duration, 30);
    return record;
}

// A user data folder of its own, with one configuration per database file.
class Workplace {
public:
    Workplace()
    {
        ::setenv("HOME", folder_.root().c_str(), 1);
        KLV::AppConfig::getInstance();
    }
    // The database file of that configuration, made with the station's tables and indexes; it
    // becomes the current one. No other instance may be open.
    std::string createDatabase(const wchar_t* configuration)
    {
        KLV::AppConfig::getInstance()->setConfigName(configuration);
        {
            EventDatabase create;
        }
        return toUtf8(KLV::AppConfig::getInstance()->getVarSubPath(configuration, EventDatabase::FileName));
    }
    std::string path(const std::string& name) const { return folder_.path(name); }

private:
    TempFolder folder_;
};

Workplace& workplace()
{
    static Workplace instance;
    return instance;
}

// The million events, written straight into the file in one transaction, then opened by the station.
class YearOfEvents {
public:
    YearOfEvents()
    {
        const std::string file = workplace().createDatabase(L"year");
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *event = nullptr, *media = nullptr, *relation = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO EventTable VALUES(NULL, ?, 'Door', ?, 255, 0, 30, 'x','x','x','x', ?, -1, "
            "'x', 0, 0, 1, 10, 0, 0, ?)",
            -1, &event, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO MediaTable VALUES(NULL, ?, ?, ?)", -1, &media, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO RelationTable VALUES(NULL, ?, ?)", -1, &relation, nullptr);
        for (int32_t i = 0; i < kEvents; ++i) {
            const Event e = eventNumber(i);
            const std::string type(1, e.type);
            sqlite3_bind_text(event, 1, type.c_str(), 1, SQLITE_TRANSIENT);
            sqlite3_bind_int(event, 2, e.channel);
            sqlite3_bind_int(event, 3, e.source);
            sqlite3_bind_int(event, 4, e.timestamp);
            sqlite3_step(event);
            sqlite3_reset(event);
            if (i % kEventsPerRecording == 0) {
                const std::string path = recordingOf(i);
                sqlite3_bind_int(media, 1, e.timestamp);
                sqlite3_bind_text(media, 2, path.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(media, 3, i + 1);
                sqlite3_step(media);
                sqlite3_reset(media);
            }
            sqlite3_bind_int(relation, 1, i + 1);
            sqlite3_bind_int(relation, 2, i / kEventsPerRecording + 1);
            sqlite3_step(relation);
            sqlite3_reset(relation);
        }
        sqlite3_finalize(event);
        sqlite3_finalize(media);
        sqlite3_finalize(relation);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        database = std::make_unique<EventDatabase>();
    }

    std::unique_ptr<EventDatabase> database;
};

// Made by the search, closed before the additions.
std::unique_ptr<YearOfEvents> yearOfEvents;

void SearchOneDayOfOneCameraTrigger(benchmark::State& state)
{
    if (!yearOfEvents)
        yearOfEvents = std::make_unique<YearOfEvents>();
    YearOfEvents& year = *yearOfEvents;
    EventSearchRow from = initEventSearchRow();
    EventSearchRow to = initEventSearchRow();
    from.Timestamp = kYearStart + 180 * 86400;
    to.Timestamp = from.Timestamp + 86400;
    from.Channel = 5;
    from.SWInputSource = 3;
    for (auto _ : state) {
        if (year.database->search(from, to) != 0) {
            state.SkipWithError("search failed");
            return;
        }
    }
    state.counters["events found"] = year.database->getResultCount();
}
BENCHMARK(SearchOneDayOfOneCameraTrigger)->Unit(benchmark::kMillisecond);

// The SQL text the sqlite3 program runs: the same rows, one transaction per event.
std::string insertScript()
{
    std::string script =
        "PRAGMA auto_vacuum = 1 ;\nPRAGMA temp_store = MEMORY ;\nPRAGMA synchronous = OFF ;\n"
        "PRAGMA cache_size = 8000 ;\n";
    for (int32_t i = 0; i < kAddedEvents; ++i) {
        const Event e = eventNumber(i);
        script += "BEGIN;\nINSERT INTO EventTable VALUES(NULL, '" + std::string(1, e.type) + "', 'Door', " +
                  std::to_string(e.channel) + ", 255, 0, 30, 'x','x','x','x', " + std::to_string(e.source) +
                  ", -1, 'x', 0, 0, 0, 10, 0, 0, " + std::to_string(e.timestamp) + ");\n";
        if (i % kEventsPerRecording == 0)
            script += "INSERT INTO MediaTable (MediaID, Timestamp, Path, DeleteEventID) VALUES(NULL, " +
                      std::to_string(e.timestamp) + ", '" + recordingOf(i) + "', " + std::to_string(i + 1) +
                      ");\n";
        script += "INSERT INTO RelationTable (RelationID, EventID, MediaID) VALUES(NULL, " +
                  std::to_string(i + 1) + ", " + std::to_string(i / kEventsPerRecording + 1) +
                  ");\nCOMMIT;\n";
    }
    return script;
}

double seconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

void AddEventMediaAgainstTheSqliteProgram(benchmark::State& state)
{
    yearOfEvents.reset();
    const std::string scriptFile = workplace().path("insert.sql");
    std::ofstream(scriptFile) << insertScript();
    double stationSeconds = 0, programSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string programFile = workplace().createDatabase(L"program");
        workplace().createDatabase(L"station");
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        {
            EventDatabase database;
            database.resetDatabase();
            for (int32_t i = 0; i < kAddedEvents; ++i) {
                if (database.addEventMedia(recordOf(i), recordingOf(i).c_str()) != 0) {
                    state.SkipWithError("addEventMedia failed");
                    return;
                }
            }
        }
        stationSeconds += seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        const auto result = testsupport::runProgram({"sqlite3", programFile, ".read " + scriptFile});
        programSeconds += seconds(std::chrono::steady_clock::now() - start);
        if (result.exitCode != 0 || !result.output.empty()) {
            state.SkipWithError(("sqlite3 failed: " + result.output).c_str());
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["addEventMedia events/s"] = kAddedEvents * runs / stationSeconds;
    state.counters["sqlite3 events/s"] = kAddedEvents * runs / programSeconds;
    state.counters["ratio"] = programSeconds / stationSeconds;
}
BENCHMARK(AddEventMediaAgainstTheSqliteProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

void EnterARecordingOfTheMostEventsOneHolds(benchmark::State& state)
{
    yearOfEvents.reset();
    RecordingEvents events;
    events.sampleCount = kMaxRecordingEventSamples;
    events.durationSeconds = 60;
    for (int32_t i = 0; i < int32_t(kMaxRecordingEventSamples); ++i)
        events.records.push_back(recordOf(i * kChannels)); // one channel's events
    const std::string path = "/media/1/flood.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        workplace().createDatabase(L"recording");
        EventDatabase database;
        database.resetDatabase();
        state.ResumeTiming();
        enterRecordingEvents(database, path, events, kYearStart);
    }
    state.counters["events/s"] =
        benchmark::Counter(double(kMaxRecordingEventSamples), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(EnterARecordingOfTheMostEventsOneHolds)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
