/*
 * Reads the event samples of an MP4 recording into EventRecords and enters them into the event
 * database. readRecordingEvents opens the file through the DVR writer class in read mode, copies
 * each whole sample byte for byte into a record and completes it for the channel. isKeptRecording
 * decides from sample count and duration whether the recording stays. enterRecordingEvents stamps
 * start time and duration as local calendar blocks and hands copies of the records to the database
 * in one call.
 */
#include "apps/station/recording/recording_events.h"

#include <algorithm>
#include <ctime>

#include <sqlite3.h>

#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/event_database.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

// Fills in what a raw sample does not carry: the channel, a fallback name chosen from the type's
// character, and the any-state value for each input pin whose character is 0.
void completeRecord(EventRecord& record, int32_t channel)
{
    record.Channel = channel;
    const int32_t type = eventCharacter(record.Type);
    if (eventName(record).empty()) {
        setEventName(record, type == kEventTypeTriggered   ? "triggered"
                             : type == kEventTypeScheduled ? "scheduled"
                                                           : "unknown");
    }
    for (int32_t* pin : {&record.HWInputsP1, &record.HWInputsP2, &record.HWInputsP3, &record.HWInputsP4}) {
        if (eventCharacter(*pin) == 0)
            *pin = kEventAnyState;
    }
}

} // namespace

std::optional<RecordingEvents> readRecordingEvents(const std::string& path, int32_t channel,
                                                   const std::function<bool()>& stop)
{
    lib_dvr::MP4FileWriter reader;
    if (!reader.openForReading(path.c_str(), stop))
        return std::nullopt;
    RecordingEvents events;
    events.sampleCount = reader.getEventSampleCount();
    events.durationSeconds = reader.getDuration();
    // samplesRead is the smaller of the count the track claims and the limit, so both the reserve
    // and the loop stay bounded whatever the file says.
    const uint32_t samplesRead = std::min(events.sampleCount, kMaxRecordingEventSamples);
    if (samplesRead < events.sampleCount) {
        logWarn("only the first %u of the %u event samples of %s are read", samplesRead, events.sampleCount,
                path.c_str());
    }
    events.records.reserve(samplesRead);
    // Event samples are numbered from 1.
    for (uint32_t sample = 1; sample <= samplesRead; ++sample) {
        // A stop in the middle of reading throws away the records read so far.
        if (stop && stop())
            return std::nullopt;
        EventRecord record{};
        // The reader writes into the record's own bytes; size goes in as the room and comes out as
        // the sample's length. Any other length leaves the sample out.
        auto* buffer = reinterpret_cast<uint8_t*>(&record);
        uint32_t size = sizeof record;
        if (!reader.readEventSample(int32_t(sample), &buffer, &size, nullptr) || size != sizeof record)
            continue;
        completeRecord(record, channel);
        events.records.push_back(record);
    }
    reader.close(false);
    return events;
}

// When localtime_r fails the block is left untouched. Example: 0 seconds in a zone at UTC gives 0,
// 0, 0, 1, 1, 1970 in words 0 to 5.
void setLocalCalendarTime(int32_t (&block)[9], int64_t seconds)
{
    const std::time_t time = seconds;
    std::tm local{};
    if (!localtime_r(&time, &local))
        return;
    block[0] = local.tm_sec;
    block[1] = local.tm_min;
    block[2] = local.tm_hour;
    block[3] = local.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, hence the offsets.
    block[4] = local.tm_mon + 1;
    block[5] = local.tm_year + 1900;
}

bool isKeptRecording(const RecordingEvents& events)
{
    // Both must be nonzero. Example: 12 samples with a duration of 0 give false.
    return events.sampleCount > 0 && events.durationSeconds > 0;
}

void enterRecordingEvents(EventDatabase& database, const std::string& path, const RecordingEvents& events,
                          int64_t creationTime, const std::function<bool()>& stop)
{
    // Works on a copy, so the caller's events stay as they were read.
    std::vector<EventRecord> entered = events.records;
    for (EventRecord& record : entered) {
        if (eventCharacter(record.Type) == 0)
            record.Type = kEventTypeTriggered;
        setLocalCalendarTime(record.StartTime, creationTime);
        setLocalCalendarTime(record.Duration, int64_t(events.durationSeconds));
    }
    // Without a connection the database's guard has told the operator already.
    const int32_t code = database.addRecordingEvents(entered, path.c_str(), stop);
    // SQLITE_INTERRUPT answers a stop request and is not logged as an error.
    if (code != 0 && code != EventDatabase::Closed && code != SQLITE_INTERRUPT)
        logError("the recording %s is not in the event database: %s", path.c_str(), sqlite3_errstr(code));
}
