/*
 * Test helpers for the event database. RawDatabase opens its own SQLite connection to read rows
 * and run statements. DatabaseFixture gives each test a temporary home with config.ini selected
 * and releases the configuration afterwards. The free functions build EventRecord values and write
 * MP4 recordings, either through the current writer or in an older layout with an "mp4a" sound
 * track; eventRecord with bytesOf gives the event samples those writers take.
 */
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/recording/recording_events.h"
#include "libs/mp4/writer.h"
#include "shared/event_record.h"
#include "shared/lib_dvr/mp4_file_writer.h"

// A second connection to a database file, straight through SQLite, to look at what the station
// wrote and to prepare files and faults.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path)
    {
        // The open result is not checked; the busy timeout lets statements wait up to 10 s while
        // another connection holds a lock.
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 10000);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // Every row as texts; NULL reads "NULL".
    std::vector<std::vector<std::string>> rows(const std::string& text)
    {
        std::vector<std::vector<std::string>> out;
        char* error = nullptr;
        // The callback appends one row per result row; returning 0 lets sqlite3_exec continue.
        const int code = sqlite3_exec(
            db_, text.c_str(),
            [](void* target, int count, char** values, char**) {
                auto& rows = *static_cast<std::vector<std::vector<std::string>>*>(target);
                rows.emplace_back();
                for (int i = 0; i < count; ++i)
                    rows.back().push_back(values[i] ? values[i] : "NULL");
                return 0;
            },
            &out, &error);
        // A failing statement fails the test but still returns the rows gathered so far.
        EXPECT_EQ(code, SQLITE_OK) << text << ": " << (error ? error : "");
        sqlite3_free(error);
        return out;
    }
    std::string value(const std::string& text)
    {
        const auto found = rows(text);
        // The first column of the first row, or an empty string when there is none.
        return found.empty() || found[0].empty() ? std::string() : found[0][0];
    }
    // An empty result makes std::stoi throw.
    int count(const std::string& table) { return std::stoi(value("SELECT COUNT(*) FROM " + table)); }
    void execute(const std::string& text) { rows(text); }

private:
    sqlite3* db_ = nullptr;
};

// A fresh user data folder and the configuration "config.ini", whose event database is
// databaseFile().
class DatabaseFixture : public testing::Test {
protected:
    void SetUp() override { KLV::AppConfig::getInstance()->setConfigName(L"config.ini"); }
    // Released so that the next test starts from a fresh configuration.
    void TearDown() override { KLV::AppConfig::getInstance()->release(); }

    std::string databaseFile() const
    {
        return (home_.userData() / "var" / "config.ini" / "PlaybackDB.QDB").string();
    }
    std::string mediaFolder() const
    {
        const auto folder = home_.root() / "media";
        // create_directories does nothing when the folder already exists.
        std::filesystem::create_directories(folder);
        return folder.string();
    }
    // A recording file (any bytes) in the media folder.
    std::string recordingFile(const std::string& name) const
    {
        const std::string path = mediaFolder() + "/" + name;
        writeFile(path, "recording");
        return path;
    }

    TempHome home_;
};

// An event as a camera sends it. pins holds the four pin characters.
struct EventFields {
    int32_t channel = 1;
    int32_t timestamp = 1'600'000'000;
    char type = 'T';
    int32_t source = 0;
    char status = 'x';
    // Indexes 0 to 3 are read, so pins needs at least four characters.
    const char* pins = "xxxx";
    int32_t durationSeconds = 0;
    const char* name = "Door";
};

inline EventRecord eventRecord(const EventFields& event)
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Station);
    record.Channel = event.channel;
    record.Timestamp = event.timestamp;
    record.Type = event.type;
    record.SWInputSource = event.source;
    record.SWInputStatus = event.status;
    record.HWInputsP1 = event.pins[0];
    record.HWInputsP2 = event.pins[1];
    record.HWInputsP3 = event.pins[2];
    record.HWInputsP4 = event.pins[3];
    setEventName(record, event.name);
    // A duration is set only for positive seconds; otherwise the default record's duration stays.
    if (event.durationSeconds > 0)
        setLocalCalendarTime(record.Duration, event.durationSeconds);
    return record;
}

// Writes a recording: JPEG video of that many seconds and the event samples as they are given.
inline void writeRecording(lib_dvr::MP4FileWriter& writer, const std::string& path,
                           const std::vector<std::vector<uint8_t>>& eventSamples, int videoSeconds)
{
    constexpr uint32_t videoScale = 90000;
    // 3600 of 90000 ticks per second gives 25 frames per second, which is why videoSeconds * 25
    // frames are written.
    constexpr uint32_t frameTicks = 3600; // 40 ms
    ASSERT_TRUE(writer.open(path.c_str()));
    for (const auto& sample : eventSamples)
        ASSERT_TRUE(writer.writeEvent("EVET", sample.data(), uint32_t(sample.size())));
    // Each frame is the same 500 bytes of 0xA5, declared as 64 by 48.
    const std::vector<uint8_t> picture(500, 0xA5);
    for (int frame = 0; frame < videoSeconds * 25; ++frame)
        ASSERT_TRUE(writer.writeVideo("JPEG", videoScale, 64, 48, picture.data(), 500, frameTicks));
}

inline void writeFinishedRecording(const std::string& path,
                                   const std::vector<std::vector<uint8_t>>& eventSamples, int videoSeconds)
{
    // An ASSERT failing inside writeRecording returns only from that helper, so close is still
    // reached.
    lib_dvr::MP4FileWriter writer;
    writeRecording(writer, path, eventSamples, videoSeconds);
    ASSERT_TRUE(writer.close(false));
}

// A recording in the layout written before sound went into a "sowt" entry: JPEG video of that many
// seconds, 8 kHz linear PCM as "mp4a" with the private object type 0xE3, and the event samples.
inline void writeOldLayoutRecording(const std::string& path,
                                    const std::vector<std::vector<uint8_t>>& eventSamples, int videoSeconds)
{
    mp4::Writer writer;
    ASSERT_TRUE(writer.create(path));
    const uint32_t events = writer.addTrack({.kind = mp4::MediaKind::Systems,
                                             .handler = mp4::fourcc("EVET"),
                                             .sampleEntry = mp4::fourcc("mp4s"),
                                             .objectType = 0xFF,
                                             .timeScale = 1000});
    const uint32_t video = writer.addTrack({.kind = mp4::MediaKind::Video,
                                            .handler = mp4::fourcc("vide"),
                                            .sampleEntry = mp4::fourcc("mp4v"),
                                            .objectType = 0x6C,
                                            .timeScale = 90000,
                                            .width = 64,
                                            .height = 48});
    const uint32_t sound = writer.addTrack({.kind = mp4::MediaKind::Audio,
                                            .handler = mp4::fourcc("soun"),
                                            .sampleEntry = mp4::fourcc("mp4a"),
                                            .objectType = 0xE3,
                                            .timeScale = 8000});
    // One sound channel.
    ASSERT_TRUE(writer.setAudioChannels(sound, 1));
    for (const auto& sample : eventSamples)
        ASSERT_TRUE(writer.writeSample(events, sample, 0, true));
    const std::vector<uint8_t> picture(500, 0xA5), payload(640, 0x11);
    // Each frame adds 3600 video ticks (40 ms) and 320 sound ticks at 8000 Hz (also 40 ms); 640
    // bytes is 320 two-byte samples.
    for (int frame = 0; frame < videoSeconds * 25; ++frame) {
        ASSERT_TRUE(writer.writeSample(video, picture, 3600, true));
        ASSERT_TRUE(writer.writeSample(sound, payload, 320, true));
    }
    ASSERT_TRUE(writer.close());
}

inline std::vector<uint8_t> bytesOf(const EventRecord& record)
{
    // The struct's raw bytes, padding included, form the event sample.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return {bytes, bytes + sizeof record};
}
