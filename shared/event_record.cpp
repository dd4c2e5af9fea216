#include "shared/event_record.h"

#include <algorithm>
#include <cstring>

EventRecord makeDefaultEventRecord(EventRecordOwner owner)
{
    EventRecord record{};
    record.Channel = -1;
    record.Type = kEventTypeTriggered;
    record.Enabled = 1;
    record.Reserved52 = 3;
    record.HWInputsP1 = kEventAnyState;
    record.HWInputsP2 = kEventAnyState;
    record.HWInputsP3 = kEventAnyState;
    record.HWInputsP4 = kEventAnyState;
    record.SWInputChannel = -1;
    record.SWInputStatus = kEventAnyState;
    std::fill(std::begin(record.Weekdays), std::end(record.Weekdays), 1);
    record.Duration[2] = 24;
    record.Reserved204 = 1;
    record.BestEffortDuration = owner == EventRecordOwner::Station ? 10 : 0;
    record.Reserved332 = -1;
    return record;
}

std::string_view eventName(const EventRecord& record)
{
    return {record.Name, strnlen(record.Name, sizeof record.Name)};
}

void setEventName(EventRecord& record, std::string_view name)
{
    size_t length = std::min(name.size(), sizeof record.Name - 1);
    // A cut never splits a UTF-8 character.
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    std::memset(record.Name, 0, sizeof record.Name);
    std::memcpy(record.Name, name.data(), length);
}

bool isControlRecord(const EventRecord& record)
{
    return eventCharacter(record.Type) == kEventTypeScheduled ||
           record.SWInputSource == static_cast<int32_t>(EventSource::ManualRecording);
}
