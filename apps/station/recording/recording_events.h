#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/event_record.h"
#include "shared/recording_limits.h"

class EventDatabase;

// The camera events of one recording file, as the event database takes them.
struct RecordingEvents {
    uint32_t sampleCount = 0; // samples of the event track
    uint64_t durationSeconds = 0;
    // The readable samples in order, each completed: the channel it was recorded on, a name by its
    // type when it has none ("triggered", "scheduled", "unknown") and 'x' for each unset pin.
    std::vector<EventRecord> records;
};

// Reads the event track of the recording at path, which is opened for reading only; nothing when
// it cannot be opened as a recording. A sample that is not one whole event record is skipped.
// Only the first kMaxRecordingEventSamples samples (shared/recording_limits.h) are read, and a
// warning is logged when there are more: the recorder writes no more to one file, so more come
// from another program or a hostile file. stop, when given, is asked while the file is opened and
// before each sample; once it answers true the reading ends with nothing.
std::optional<RecordingEvents> readRecordingEvents(const std::string& path, int32_t channel,
                                                   const std::function<bool()>& stop = {});

// Whether the station keeps a recording: one without event samples or without a whole second is
// deleted (by the record-file processing) or left out (by the rebuild).
bool isKeptRecording(const RecordingEvents& events);

// Sets second, minute, hour, day, month (1 to 12) and year of a calendar block to the local time of
// seconds since 1970; the block's other words stay as they are.
void setLocalCalendarTime(int32_t (&block)[9], int64_t seconds);

// Enters the records with the recording into the database, in order and in one transaction: a
// Type of 0 becomes 'T', StartTime takes the file's creation time and Duration the recording's
// length, as local calendar times. A failed entry is logged as an error and enters nothing. stop,
// when given, is asked before each record; once it answers true nothing is entered.
void enterRecordingEvents(EventDatabase& database, const std::string& path, const RecordingEvents& events,
                          int64_t creationTime, const std::function<bool()>& stop = {});
