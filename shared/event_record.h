#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// A camera event as it travels on the wire, in MP4 event tracks, in triggers and in channel
// event definitions: 336 bytes, little-endian, no padding. Character fields are 32-bit integers
// whose low byte holds an ASCII character.
struct EventRecord {
    int32_t Kind;
    int32_t Channel;
    int32_t Type;
    char Name[32];
    int32_t Enabled;
    int32_t Active;
    int32_t Reserved52;
    int32_t HWInputsP1;
    int32_t HWInputsP2;
    int32_t HWInputsP3;
    int32_t HWInputsP4;
    int32_t SWInputSource;
    int32_t SWInputChannel;
    int32_t SWInputStatus;
    int32_t Weekdays[8];
    int32_t StartTime[9];
    int32_t Reserved152[2];
    int32_t Duration[9];
    int32_t Reserved196[2];
    int32_t Reserved204;
    int32_t IncludePreTrigger;
    int32_t Reserved212;
    int32_t PreTriggerDuration;
    int32_t IncludePostTrigger;
    int32_t Reserved224;
    int32_t PostTriggerDuration;
    int32_t IncludeBestEffort;
    int32_t BestEffortDuration;
    int32_t BestEffortInterval;
    int32_t Reserved244;
    double SplitSeconds;
    char Text1[32];
    char Text2[32];
    int32_t Reserved320;
    int32_t Timestamp;
    int32_t Microseconds;
    int32_t Reserved332;
};

static_assert(std::endian::native == std::endian::little, "EventRecord is copied as little-endian bytes");
static_assert(std::is_trivially_copyable_v<EventRecord> && std::is_standard_layout_v<EventRecord>);
static_assert(sizeof(EventRecord) == 336);
static_assert(offsetof(EventRecord, Kind) == 0);
static_assert(offsetof(EventRecord, Channel) == 4);
static_assert(offsetof(EventRecord, Type) == 8);
static_assert(offsetof(EventRecord, Name) == 12);
static_assert(offsetof(EventRecord, Enabled) == 44);
static_assert(offsetof(EventRecord, Active) == 48);
static_assert(offsetof(EventRecord, Reserved52) == 52);
static_assert(offsetof(EventRecord, HWInputsP1) == 56);
static_assert(offsetof(EventRecord, HWInputsP2) == 60);
static_assert(offsetof(EventRecord, HWInputsP3) == 64);
static_assert(offsetof(EventRecord, HWInputsP4) == 68);
static_assert(offsetof(EventRecord, SWInputSource) == 72);
static_assert(offsetof(EventRecord, SWInputChannel) == 76);
static_assert(offsetof(EventRecord, SWInputStatus) == 80);
static_assert(offsetof(EventRecord, Weekdays) == 84);
static_assert(offsetof(EventRecord, StartTime) == 116);
static_assert(offsetof(EventRecord, Reserved152) == 152);
static_assert(offsetof(EventRecord, Duration) == 160);
static_assert(offsetof(EventRecord, Reserved196) == 196);
static_assert(offsetof(EventRecord, Reserved204) == 204);
static_assert(offsetof(EventRecord, IncludePreTrigger) == 208);
static_assert(offsetof(EventRecord, Reserved212) == 212);
static_assert(offsetof(EventRecord, PreTriggerDuration) == 216);
static_assert(offsetof(EventRecord, IncludePostTrigger) == 220);
static_assert(offsetof(EventRecord, Reserved224) == 224);
static_assert(offsetof(EventRecord, PostTriggerDuration) == 228);
static_assert(offsetof(EventRecord, IncludeBestEffort) == 232);
static_assert(offsetof(EventRecord, BestEffortDuration) == 236);
static_assert(offsetof(EventRecord, BestEffortInterval) == 240);
static_assert(offsetof(EventRecord, Reserved244) == 244);
static_assert(offsetof(EventRecord, SplitSeconds) == 248);
static_assert(offsetof(EventRecord, Text1) == 256);
static_assert(offsetof(EventRecord, Text2) == 288);
static_assert(offsetof(EventRecord, Reserved320) == 320);
static_assert(offsetof(EventRecord, Timestamp) == 324);
static_assert(offsetof(EventRecord, Microseconds) == 328);
static_assert(offsetof(EventRecord, Reserved332) == 332);

// Event record kinds and the character values of its fields.
constexpr int32_t kEventKindReportable = 0;
constexpr int32_t kEventTypeTriggered = 'T';
constexpr int32_t kEventTypeScheduled = 'S';
constexpr int32_t kEventTypeDropped = 'F';
constexpr int32_t kEventAnyState = 'x';

enum class EventSource : int32_t {
    AlarmInputs = 0,
    DeviceBoot = 1,
    VideoAlive = 2,
    Motion = 3,
    ManualRecording = 4,
    CameraBlind = 5,
};

// The character a character field holds: its low byte, which alone is compared.
constexpr int32_t eventCharacter(int32_t field)
{
    return field & 0xFF;
}

// The two deliverables build their default record alike; only BestEffortDuration differs.
enum class EventRecordOwner { Control, Station };

EventRecord makeDefaultEventRecord(EventRecordOwner owner);

// The control's own records (manual and scheduled recordings), which begin when their file does;
// a camera's record keeps the time of its event.
bool isControlRecord(const EventRecord& record);

// The Name field up to its NUL, never beyond its 32 bytes (a camera may fill all of them).
std::string_view eventName(const EventRecord& record);

// Stores name (UTF-8) into the Name field, cut to at most 31 bytes at a character boundary and
// NUL-terminated.
void setEventName(EventRecord& record, std::string_view name);
