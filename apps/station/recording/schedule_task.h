#pragma once

#include <cstdint>
#include <vector>

#include "shared/task.h"

class Schedule;
class TaskClock;

// Checks every registered schedule once a second, on the second boundary: a schedule whose rule
// matches the local time starts, one whose duration has passed stops. The schedules belong to
// their channels; the task only refers to them. Its list is guarded by the task's lock, which is
// held while the schedules' listeners run.
class ScheduleTask : public Task {
public:
    // Id 0 takes the next value of the class's counter; null when it cannot be made.
    static ScheduleTask* create(int32_t id, TaskClock& clock);

    // Stops the task and waits up to 100 polls 100 ms apart for it to stop; only then deletes it
    // and returns true.
    bool stopAndDelete() override;
    // A stop ends the wait for the next second at once.
    bool stop() override;
    bool run() override;

    // Appends the schedule (it may stand in the list more than once); false for null.
    virtual bool addSchedule(Schedule* schedule);
    // Takes every occurrence out; a running schedule is stopped first, since nothing else would
    // stop it any more. False for null.
    virtual bool removeSchedule(Schedule* schedule);

protected:
    ScheduleTask(int32_t id, TaskClock& clock);

private:
    TaskClock& clock_;
    std::vector<Schedule*> schedules_;
};
