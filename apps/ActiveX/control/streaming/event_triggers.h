#pragma once

#include "apps/ActiveX/control/streaming/client_ports.h"

#include <mutex>
#include <vector>

// The control's event triggers: EventRecords the host fills field by field, each named by its
// Channel field (the trigger index). A change to an index that has no trigger yet appends one made
// from the control's default record. Several triggers may share an index; changes and look-ups
// work on the first. The host's thread changes the list while the streaming thread matches
// against it: every operation holds the list's lock.
class EventTriggerList final : public EventTriggers {
public:
    std::optional<EventRecord> match(const EventRecord& record) override;

    // Name: UTF-8, cut to 31 bytes at a character boundary, taken literally.
    bool configName(int32_t index, std::string_view name) override;
    bool configEnabled(int32_t index, bool enabled) override;
    bool configActive(int32_t index, bool active) override;
    bool configHardwareInputs(int32_t index, int32_t pin1, int32_t pin2, int32_t pin3, int32_t pin4) override;
    bool configSoftwareInput(int32_t index, int32_t source, int32_t channel, int32_t status) override;
    bool configBestEffort(int32_t index, int32_t duration, int32_t interval) override;
    // Removes every trigger of the index.
    bool remove(int32_t index) override;

    // Whether a trigger lets a camera record through (the enabled flag aside).
    static bool conditionHolds(const EventRecord& trigger, const EventRecord& record);

private:
    EventRecord& findOrAdd(int32_t index);

    std::mutex lock_;
    std::vector<EventRecord> triggers_;
};
