#pragma once

#include <cstdint>

#include "apps/station/recording/schedule.h"

namespace KLV {
class Channel;
}

// A recording schedule of a channel, which owns it: its start records on the channel's viewer.
class RecSchedule : public Schedule {
public:
    // Id 0 takes the next value of the class's counter; null when it cannot be made.
    static RecSchedule* create(int32_t id);

    explicit RecSchedule(int32_t id) : Schedule(id) {}

    // The channel it belongs to (not owned); none at first.
    virtual KLV::Channel* getChannel() const;
    virtual void setChannel(KLV::Channel* channel);

private:
    KLV::Channel* channel_ = nullptr;
};

// The listener of every recording schedule: a start records on the channel's viewer for the
// schedule's duration, a stop ends that viewer's recording. One instance, one reference per
// schedule.
class RecScheduleMAO : public ScheduleMAO {
public:
    // The instance (created on first use) with one more reference.
    static RecScheduleMAO* getInstance();

    // Drops one reference; the last one deletes the instance. True.
    bool release() override;
    // False unless the schedule is a recording schedule with a channel and the main window has
    // that channel's viewer; otherwise the viewer's answer.
    bool onStart(Schedule* schedule) override;
    bool onStop(Schedule* schedule) override;

private:
    RecScheduleMAO() = default;
};
