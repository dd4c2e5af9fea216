// Finished recordings, written with the recording-file writer, entered into the event database by
// the record-file command; rows of deleted files removed by the file-deletion command.
#include "apps/station/recording/record_file_commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "apps/station/core/app/tests/engine_marker.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/recording_events.h"
#include "apps/station/recording/tests/database_fixture.h"
#include "apps/station/res/languages/languages.h"
#include "libs/mp4/tests/sparse_track_file.h"
#include "platform/base/files.h"
#include "platform/ui/resources.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each record's Timestamp is kBase plus its place in the recording, 1 to 3.
constexpr int32_t kBase = 1'600'000'000;
// Three camera events as they come in a recording: unnamed, of types 'T', 'S' and 0, and the first
// without pins.
std::vector<std::vector<uint8_t>> threeEvents()
{
    // The records carry channel 0, but the entered rows carry the channel given to the command.
    // Per the expected rows, unnamed records are entered as "triggered" for 'T', "scheduled" for
    // 'S', and type "T" named "unknown" for type 0. All-zero pins show as x.
    EventRecord triggered = eventRecord({.channel = 0, .timestamp = kBase + 1, .name = ""});
    triggered.HWInputsP1 = triggered.HWInputsP2 = triggered.HWInputsP3 = triggered.HWInputsP4 = 0;
    EventRecord scheduled = eventRecord({.channel = 0, .timestamp = kBase + 2, .type = 'S', .name = ""});
    EventRecord untyped = eventRecord({.channel = 0,
                                       .timestamp = kBase + 3,
                                       .type = 0,
                                       .source = 3,
                                       .status = '1',
                                       .pins = "01xx",
                                       .name = "Yard"});
    // The name "Yard" given to eventRecord is cleared here, so the third record is unnamed as
    // well.
    setEventName(untyped, "");
    // Each record becomes one event sample of the recording.
    return {bytesOf(triggered), bytesOf(scheduled), bytesOf(untyped)};
}

class RecordFileCommandsTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // As the main window's does, this instance keeps the connection open.
        database_ = std::make_unique<EventDatabase>();
        platform::ui::setResourceModule(&resources_);
        // The registrar's lambda may run on the engine's thread in the last test, so archives_ is
        // guarded by archivesMutex_.
        CRecFileProcessAOECommand::setArchiveRegistrar([this](const std::string& path, int64_t creationTime) {
            std::lock_guard lock(archivesMutex_);
            archives_.emplace_back(path, creationTime);
        });
    }
    void TearDown() override
    {
        // The registrar captures this, so it is cleared before the fixture goes away. The logger
        // and log store are destroyed so the next test starts with an empty log.
        CRecFileProcessAOECommand::setArchiveRegistrar({});
        KLV::Logger::destroyInstance();
        KLV::LogDAO::destroyInstance();
        // The resource module is unset before resources_, which it points to, is destroyed.
        platform::ui::setResourceModule(nullptr);
        database_.reset();
        DatabaseFixture::TearDown();
    }

    static int32_t process(int32_t channel, const std::string& path)
    {
        // Runs the command on the calling thread, with the UTF-8 path turned into a wide string.
        return CRecFileProcessAOECommand(channel, fromUtf8(path).c_str()).execute();
    }

    static std::vector<std::wstring> keptLogLines()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        // Holds the store's lock while its lines are copied.
        ThreadSyncGuard guard(*store);
        return {store->lines().begin(), store->lines().end()};
    }
    static void clearLog() { KLV::LogDAO::getInstance()->clear(); }

    // Rows of all three tables, one after another; an empty result means the database holds
    // nothing.
    Rows everyRow()
    {
        RawDatabase raw(databaseFile());
        Rows rows;
        for (const char* table : {"EventTable", "MediaTable", "RelationTable"}) {
            for (auto& row : raw.rows(std::string("SELECT * FROM ") + table))
                rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::pair<std::string, int64_t>> archives()
    {
        std::lock_guard lock(archivesMutex_);
        return archives_;
    }

    std::unique_ptr<EventDatabase> database_;
    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
    std::mutex archivesMutex_;
    std::vector<std::pair<std::string, int64_t>> archives_;
};

TEST_F(RecordFileCommandsTest, ARecordingEntersWithItsEventsTheChannelAndTheFileTimes)
{
    // Channel 7's media folder is named 07.
    const std::string path = mediaFolder() + "/07/video/rec.mp4";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFinishedRecording(path, threeEvents(), 2);
    // The creation time is read before processing and is expected back both as StartTime and in
    // the archive registrar's call.
    const int64_t created = platform::fs::creationTime(path).value();

    ASSERT_EQ(process(7, path), 0);

    std::tm local{};
    const std::time_t time = created;
    localtime_r(&time, &local);
    local.tm_isdst = -1;
    // The expected StartTime is the creation time taken through local time and back with mktime,
    // which decides daylight saving itself.
    const std::string startTime = std::to_string(std::mktime(&local));
    RawDatabase raw(databaseFile());
    // Every row gets channel 7 and the recording's 2 seconds as Duration. Each row keeps its own
    // record's Timestamp, type and pins; pins "01xx" appear as 0, 1, x, x.
    EXPECT_EQ(
        raw.rows("SELECT Type, Name, Channel, StartTime, Duration, HWInputsP1, HWInputsP2, HWInputsP3, "
                 "HWInputsP4, SWInputSource, SWInputStatus, Timestamp FROM EventTable ORDER BY EventID"),
        (Rows{
            {"T", "triggered", "7", startTime, "2", "x", "x", "x", "x", "0", "x", std::to_string(kBase + 1)},
            {"S", "scheduled", "7", startTime, "2", "x", "x", "x", "x", "0", "x", std::to_string(kBase + 2)},
            {"T", "unknown", "7", startTime, "2", "0", "1", "x", "x", "3", "1", std::to_string(kBase + 3)}}));
    // One media row for the file, stamped with the first event's timestamp.
    EXPECT_EQ(raw.rows("SELECT Path, Timestamp FROM MediaTable"), (Rows{{path, std::to_string(kBase + 1)}}));
    // One relation row for each of the three events.
    EXPECT_EQ(raw.count("RelationTable"), 3);
    EXPECT_EQ(archives(), (std::vector<std::pair<std::string, int64_t>>{{path, created}}));
    const auto lines = keptLogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The single log line names the duration and the file.
    EXPECT_NE(lines[0].find(L"info: media with duration 2s is recorded in " + fromUtf8(path)),
              std::wstring::npos);
}

TEST_F(RecordFileCommandsTest, ARecordingOfTheOldSoundLayoutEntersWithItsDuration)
{
    const std::string path = mediaFolder() + "/07/video/old.mp4";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeOldLayoutRecording(path, threeEvents(), 3);

    ASSERT_EQ(process(7, path), 0);

    RawDatabase raw(databaseFile());
    // The duration written in the old layout, 3 seconds, reaches every event.
    EXPECT_EQ(raw.rows("SELECT Duration FROM EventTable"), (Rows{{"3"}, {"3"}, {"3"}}));
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), (Rows{{path}}));
}

TEST_F(RecordFileCommandsTest, ARecordingThatCannotBeEnteredIsLogged)
{
    // Another program writes the database for longer than the station waits (5 s): the row is
    // lost, but not without a word.
    const std::string path = mediaFolder() + "/07/video/rec.mp4";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFinishedRecording(path, {bytesOf(eventRecord({.channel = 0, .timestamp = kBase + 1}))}, 2);
    RawDatabase writer(databaseFile());
    // The exclusive transaction of a second connection stays open for the whole command, so the
    // command cannot write.
    writer.execute("BEGIN EXCLUSIVE");

    // The result is not checked; only the missing row and the log line are.
    process(7, path);

    writer.execute("ROLLBACK");
    // After the rollback, no media row exists.
    EXPECT_EQ(RawDatabase(databaseFile()).count("MediaTable"), 0);
    const auto lines = keptLogLines();
    const std::wstring error =
        L"error: the recording " + fromUtf8(path) + L" is not in the event database: database is locked";
    // Exactly one log line carries the error with the database's "database is locked" message.
    EXPECT_EQ(std::ranges::count_if(
                  lines, [&](const std::wstring& line) { return line.find(error) != std::wstring::npos; }),
              1);
}

TEST_F(RecordFileCommandsTest, RecordingsWithoutEventsOrTimeGoAndUnreadableOnesStayToBeRecycled)
{
    EventRecord oversized[2] = {eventRecord({}), eventRecord({})};
    // tooLong takes 400 bytes from two records laid side by side, and tooShort is 100 bytes. Per
    // the case name, neither is one whole record.
    const std::vector<uint8_t> tooLong(reinterpret_cast<uint8_t*>(oversized),
                                       reinterpret_cast<uint8_t*>(oversized) + 400);
    const std::vector<uint8_t> tooShort(100, 'T');
    struct Case {
        const char* name;
        // Makes the file; what it returns lives until the command ran.
        std::function<std::shared_ptr<void>(const std::string& path)> make;
        int32_t result;
        bool fileStays;
        const char* logLine; // the start of the message, empty when nothing is logged
        bool recyclable;     // told to the storage-space manager all the same
    };
    // Files with no events or no time are deleted without a log line. Unreadable files stay, log
    // an error and go to the registrar for recycling. A file still being written, or a
    // write-locked one, stays but is not offered for recycling.
    const Case cases[] = {
        {"video without events",
         [](const std::string& path) {
             writeFinishedRecording(path, {}, 2);
             return nullptr;
         },
         -1, false, "", false},
        {"events without time",
         [](const std::string& path) {
             writeFinishedRecording(path, threeEvents(), 0);
             return nullptr;
         },
         -1, false, "", false},
        {"random bytes",
         [](const std::string& path) {
             writeFile(path, std::string(4000, '\x17'));
             return nullptr;
         },
         -1, true, "error: fail to open ", true},
        {"no byte (a full disk)",
         [](const std::string& path) {
             writeFile(path, "");
             return nullptr;
         },
         -1, true, "error: fail to open ", true},
        {"no event sample is one whole record",
         [&](const std::string& path) {
             writeFinishedRecording(path, {tooLong, tooShort}, 2);
             return nullptr;
         },
         -1, true, "error: fail to open ", true},
        {"a recording still being written",
         [](const std::string& path) {
             auto writer = std::make_shared<lib_dvr::MP4FileWriter>();
             writeRecording(*writer, path, threeEvents(), 2);
             return std::shared_ptr<void>(writer);
         },
         -1, true, "error: fail to open ", false},
        {"a recording without events whose writer holds it",
         [](const std::string& path) {
             writeFinishedRecording(path, {}, 2);
             // The file is opened for writing, and the descriptor is closed when the holder is
             // freed after the command ran.
             auto descriptor =
                 std::shared_ptr<int>(new int(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), [](int* fd) {
                     ::close(*fd);
                     delete fd;
                 });
             EXPECT_TRUE(platform::fs::holdWriteLock(*descriptor));
             return std::shared_ptr<void>(descriptor);
         },
         -1, true, "warn: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after the case.
        const std::string path = mediaFolder() + "/" + c.name + ".mp4";
        clearLog();
        {
            const std::shared_ptr<void> holder = c.make(path);
            // The bytes are taken before the command, so a kept file can be shown to be unchanged.
            const std::string bytes = readFile(path).value_or("");
            EXPECT_EQ(process(3, path), c.result);
            EXPECT_EQ(std::filesystem::exists(path), c.fileStays);
            if (c.fileStays) {
                EXPECT_EQ(readFile(path), bytes);
            }
        }
        const auto lines = keptLogLines();
        // An empty logLine means the case must log nothing.
        if (*c.logLine == '\0') {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(fromUtf8(c.logLine)), std::wstring::npos) << toUtf8(lines[0]);
            EXPECT_NE(lines[0].find(fromUtf8(path)), std::wstring::npos);
        }
        // No case leaves any row in any table.
        EXPECT_EQ(everyRow(), Rows{});
        using Archives = std::vector<std::pair<std::string, int64_t>>;
        Archives recyclable;
        // A recyclable file is expected at the registrar with its creation time, or -1 when that
        // cannot be read.
        if (c.recyclable)
            recyclable.emplace_back(path, platform::fs::creationTime(path).value_or(-1));
        EXPECT_EQ(archives(), recyclable);
        // The collected archives are cleared under the lock, so each case checks only its own.
        std::lock_guard lock(archivesMutex_);
        archives_.clear();
    }

    // A missing file is no fault, and nothing is made in its place.
    clearLog();
    const std::string missing = mediaFolder() + "/missing.mp4";
    // Both a missing path and a null path return 0 without logging.
    EXPECT_EQ(process(3, missing), 0);
    EXPECT_EQ(CRecFileProcessAOECommand(3, nullptr).execute(), 0);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(keptLogLines().empty());
}

// Files of a few kilobytes whose event tracks claim millions of samples in a hole. The samples
// read from one file are bounded; the records of the million zero samples are one event, whose
// Duration grows by the file's two seconds for each record entered.
TEST_F(RecordFileCommandsTest, HostileEventTracksAreReadOnlyUpToTheLimit)
{
    using mp4::testing::SparsePlacement;
    const std::string limit = std::to_string(kMaxRecordingEventSamples);
    struct Case {
        const char* name;
        uint32_t samples;
        uint32_t sampleSize;
        SparsePlacement placement;
        int32_t result;
        std::vector<std::string> logLines; // the start of each line, newest first
        Rows rows; // each event's type, name and duration, then the number of files and of relations
    };
    // With sample sizes of one record, the first kMaxRecordingEventSamples records are read and
    // entered as one event, with Duration 2 × kMaxRecordingEventSamples. One-byte samples give a
    // warning and then fail to open. 1000 records placed outside the media data only fail to open
    // and log no warning.
    const Case cases[] = {
        {"a million records",
         1'000'000,
         sizeof(EventRecord),
         SparsePlacement::InMediaData,
         0,
         {"info: media with duration 2s",
          "warn: only the first " + limit + " of the 1000000 event samples of "},
         {{"T", "unknown", std::to_string(2 * kMaxRecordingEventSamples)}, {"1"}, {"1"}}},
        {"ten million bytes",
         10'000'000,
         1,
         SparsePlacement::InMediaData,
         -1,
         {"error: fail to open ", "warn: only the first " + limit + " of the 10000000 event samples of "},
         {{"0"}, {"0"}}},
        {"records outside the media data",
         1000,
         sizeof(EventRecord),
         SparsePlacement::InFreeSpace,
         -1,
         {"error: fail to open "},
         {{"0"}, {"0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the database between cases keeps the first case's rows out of the later checks.
        database_->resetDatabase();
        clearLog();
        const std::string path = mediaFolder() + "/" + c.name + ".mp4";
        // Writes a sparse file whose EVET track claims c.samples samples of c.sampleSize bytes,
        // placed as c.placement says.
        ASSERT_TRUE(mp4::testing::writeSparseTrackFile(path, "EVET", c.samples, c.sampleSize, c.placement));

        EXPECT_EQ(process(3, path), c.result);
        // Every case leaves the file in place.
        EXPECT_TRUE(std::filesystem::exists(path));
        RawDatabase raw(databaseFile());
        // The event rows come first, followed by one row with the media count and one with the
        // relation count.
        Rows rows = raw.rows("SELECT Type, Name, Duration FROM EventTable");
        for (const char* table : {"MediaTable", "RelationTable"})
            rows.push_back({std::to_string(raw.count(table))});
        EXPECT_EQ(rows, c.rows);
        const auto lines = keptLogLines();
        ASSERT_EQ(lines.size(), c.logLines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(fromUtf8(c.logLines[i])), std::wstring::npos) << toUtf8(lines[i]);
            EXPECT_NE(lines[i].find(fromUtf8(path)), std::wstring::npos);
        }
    }
}

// The reading asks whether to stop while it opens the file and before each sample, and stops
// where it is when told.
TEST_F(RecordFileCommandsTest, ReadingAFilesEventsStopsWhenAsked)
{
    const std::string path = mediaFolder() + "/hostile.mp4";
    ASSERT_TRUE(mp4::testing::writeSparseTrackFile(path, "EVET", 1'000'000, sizeof(EventRecord)));
    uint32_t asked = 0;
    // This callback counts the questions and never stops the reading.
    const auto events = readRecordingEvents(path, 3, [&] { return ++asked, false; });
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->sampleCount, 1'000'000u);
    // Of the million samples claimed, only kMaxRecordingEventSamples records are kept.
    EXPECT_EQ(events->records.size(), kMaxRecordingEventSamples);
    ASSERT_GT(asked, kMaxRecordingEventSamples) << "the opening asks as well";
    // The questions asked before the first sample, i.e. while the file is opened.
    const uint32_t whileOpening = asked - kMaxRecordingEventSamples;

    // Stopping at 1 stops on the first question, stopping at whileOpening stops on the last
    // question of the opening, and stopping at whileOpening + 5 stops among the samples. Each time
    // the reading returns nothing and asks nothing more.
    for (const uint32_t stopAt : {1u, whileOpening, whileOpening + 5}) {
        SCOPED_TRACE(stopAt);
        asked = 0;
        EXPECT_FALSE(readRecordingEvents(path, 3, [&] { return ++asked == stopAt; }).has_value());
        EXPECT_EQ(asked, stopAt);
    }
}

TEST_F(RecordFileCommandsTest, TheFileDeletionCommandRemovesOnlyTheRowsOfItsFile)
{
    const std::string gone = mediaFolder() + "/gone.mp4", kept = mediaFolder() + "/kept.mp4";
    writeFinishedRecording(gone, threeEvents(), 1);
    auto other = threeEvents();
    other.resize(1);
    // kept carries only the first of the three events, at kBase + 1.
    writeFinishedRecording(kept, other, 1);
    ASSERT_EQ(process(1, gone), 0);
    ASSERT_EQ(process(1, kept), 0);
    const Rows before = everyRow();

    // Null, empty and unknown paths each return 0 and leave every row in place.
    for (const char* path : {static_cast<const char*>(nullptr), "", "/no/such/recording.mp4"}) {
        SCOPED_TRACE(path ? path : "null");
        EXPECT_EQ(CDeleteFileAOECommand(path).execute(), 0);
        EXPECT_EQ(everyRow(), before);
    }

    // The file is removed before its deletion command runs.
    std::filesystem::remove(gone);
    EXPECT_EQ(CDeleteFileAOECommand(gone.c_str()).execute(), 0);
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.rows("SELECT Timestamp FROM EventTable"), Rows{{std::to_string(kBase + 1)}})
        << "the events only the deleted file had go with it";
    EXPECT_EQ(raw.rows("SELECT Path FROM MediaTable"), Rows{{kept}});
    EXPECT_EQ(raw.count("RelationTable"), 1);
}

TEST_F(RecordFileCommandsTest, TheEngineRunsBothCommands)
{
    const std::string path = mediaFolder() + "/engine.mp4";
    writeFinishedRecording(path, threeEvents(), 1);
    CActiveObjectEngine engine;
    engine.start();
    // Pushes a marker and polls every 10 ms, for up to 30 s, until the marker reports having run.
    // A null marker counts as failure.
    auto engineRanEverything = [&] {
        const auto ran = pushEngineMarker(engine);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ran != nullptr && !*ran && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ran != nullptr && *ran;
    };

    ASSERT_TRUE(engine.push(new CRecFileProcessAOECommand(12, fromUtf8(path).c_str()), 2));
    ASSERT_TRUE(engineRanEverything());
    // Three events, one media row and three relations.
    EXPECT_EQ(everyRow().size(), 3u + 1 + 3);
    // Every event takes the channel given to the command, 12.
    EXPECT_EQ(RawDatabase(databaseFile()).value("SELECT DISTINCT Channel FROM EventTable"), "12");

    std::filesystem::remove(path);
    ASSERT_TRUE(engine.push(new CDeleteFileAOECommand(path.c_str()), 2));
    ASSERT_TRUE(engineRanEverything());
    // Deleting the engine's only file removes every row.
    EXPECT_EQ(everyRow(), Rows{});
}

} // namespace
