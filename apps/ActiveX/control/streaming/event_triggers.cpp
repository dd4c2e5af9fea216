/*
 * Keeps the host's event triggers, edited by index through findOrAdd, and matches camera records
 * against them by input source, then pin states or channel and status via statePasses. Every edit
 * and every match holds lock_.
 */
#include "apps/ActiveX/control/streaming/event_triggers.h"

#include <algorithm>

namespace {

// A trigger state "0" or "1" needs that state; "2" takes either; anything else takes all. States
// are characters: their low bytes are compared.
bool statePasses(int32_t wantedField, int32_t actualField)
{
    const int32_t wanted = eventCharacter(wantedField);
    const int32_t actual = eventCharacter(actualField);
    switch (wanted) {
    case '0':
    case '1':
        return actual == wanted;
    case '2':
        return actual == '0' || actual == '1';
    default:
        return true;
    }
}

constexpr int32_t kAlarmInputs = static_cast<int32_t>(EventSource::AlarmInputs);
constexpr int32_t kDeviceBoot = static_cast<int32_t>(EventSource::DeviceBoot);
constexpr int32_t kCameraBlind = static_cast<int32_t>(EventSource::CameraBlind);

} // namespace

bool EventTriggerList::conditionHolds(const EventRecord& trigger, const EventRecord& record)
{
    // All four pin states must pass: a trigger wanting '2' on pin 1 and '1' elsewhere passes
    // '0','1','1','1' but not '0','0','1','1'.
    if (trigger.SWInputSource == kAlarmInputs && record.SWInputSource == kAlarmInputs)
        return statePasses(trigger.HWInputsP1, record.HWInputsP1) &&
               statePasses(trigger.HWInputsP2, record.HWInputsP2) &&
               statePasses(trigger.HWInputsP3, record.HWInputsP3) &&
               statePasses(trigger.HWInputsP4, record.HWInputsP4);
    // Past this, the sources must be equal; a trigger on alarm inputs never matches a record from
    // another source.
    if (trigger.SWInputSource != record.SWInputSource)
        return false;
    if (trigger.SWInputSource == kDeviceBoot)
        return true;
    // Sources above DeviceBoot up to CameraBlind, by enum value, also need the same channel and a
    // passing status; any other source matches nothing.
    if (trigger.SWInputSource > kDeviceBoot && trigger.SWInputSource <= kCameraBlind)
        return trigger.SWInputChannel == record.SWInputChannel &&
               statePasses(trigger.SWInputStatus, record.SWInputStatus);
    return false;
}

std::optional<EventRecord> EventTriggerList::match(const EventRecord& record)
{
    // The first enabled trigger in list order wins, returned as a copy so the caller keeps it
    // after the lock is released.
    std::lock_guard guard(lock_);
    for (const EventRecord& trigger : triggers_)
        if (trigger.Enabled != 0 && conditionHolds(trigger, record))
            return trigger;
    return std::nullopt;
}

EventRecord& EventTriggerList::findOrAdd(int32_t index)
{
    // Caller holds lock_; the reference is used before the lock is released and before another
    // append can move the elements.
    auto found = std::find_if(triggers_.begin(), triggers_.end(),
                              [index](const EventRecord& trigger) { return trigger.Channel == index; });
    if (found != triggers_.end())
        return *found;
    // A new trigger starts from the control's default record with only Channel set, so fields not
    // yet configured keep the default values.
    EventRecord& added = triggers_.emplace_back(makeDefaultEventRecord(EventRecordOwner::Control));
    added.Channel = index;
    return added;
}

bool EventTriggerList::configName(int32_t index, std::string_view name)
{
    std::lock_guard guard(lock_);
    setEventName(findOrAdd(index), name);
    return true;
}

bool EventTriggerList::configEnabled(int32_t index, bool enabled)
{
    std::lock_guard guard(lock_);
    findOrAdd(index).Enabled = enabled ? 1 : 0;
    return true;
}

bool EventTriggerList::configActive(int32_t index, bool active)
{
    std::lock_guard guard(lock_);
    findOrAdd(index).Active = active ? 1 : 0;
    return true;
}

bool EventTriggerList::configHardwareInputs(int32_t index, int32_t pin1, int32_t pin2, int32_t pin3,
                                            int32_t pin4)
{
    std::lock_guard guard(lock_);
    EventRecord& trigger = findOrAdd(index);
    trigger.HWInputsP1 = pin1;
    trigger.HWInputsP2 = pin2;
    trigger.HWInputsP3 = pin3;
    trigger.HWInputsP4 = pin4;
    return true;
}

bool EventTriggerList::configSoftwareInput(int32_t index, int32_t source, int32_t channel, int32_t status)
{
    std::lock_guard guard(lock_);
    EventRecord& trigger = findOrAdd(index);
    trigger.SWInputSource = source;
    trigger.SWInputChannel = channel;
    trigger.SWInputStatus = status;
    return true;
}

bool EventTriggerList::configBestEffort(int32_t index, int32_t duration, int32_t interval)
{
    std::lock_guard guard(lock_);
    EventRecord& trigger = findOrAdd(index);
    trigger.BestEffortDuration = duration;
    trigger.BestEffortInterval = interval;
    // Best effort is on only when the sum is positive: 0 and 5 turn it on, 0 and 0 or 3 and -3
    // turn it off.
    trigger.IncludeBestEffort = duration + interval > 0 ? 1 : 0;
    return true;
}

bool EventTriggerList::remove(int32_t index)
{
    std::lock_guard guard(lock_);
    // True even when no trigger had the index.
    std::erase_if(triggers_, [index](const EventRecord& trigger) { return trigger.Channel == index; });
    return true;
}
