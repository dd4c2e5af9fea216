/*
 * Runs the registered schedules on the task's thread. Each run pass checks every schedule under
 * the task lock, then sleeps on the clock until the next whole second or a stop request.
 * addSchedule and removeSchedule take the same lock, so no schedule is checked while the list
 * changes.
 */
#include "apps/station/recording/schedule_task.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "apps/station/recording/schedule.h"
#include "apps/station/recording/task_clock.h"
#include "shared/id_counter.h"

namespace {
constexpr uint32_t StopPollMs = 100;
constexpr uint32_t StopPolls = 100;
constexpr int64_t MsPerSecond = 1000;
} // namespace

ScheduleTask* ScheduleTask::create(int32_t id, TaskClock& clock)
{
    static std::atomic<int32_t> counter{0};
    return new (std::nothrow) ScheduleTask(takeId(id, counter), clock);
}

ScheduleTask::ScheduleTask(int32_t id, TaskClock& clock) : Task(id), clock_(clock) {}

bool ScheduleTask::stopAndDelete()
{
    return stopAndDeleteWaiting(StopPollMs, StopPolls);
}

bool ScheduleTask::stop()
{
    Task::stop();
    // Waking the clock makes the wait in run look at the requested state again at once.
    clock_.wake();
    return true;
}

bool ScheduleTask::run()
{
    {
        ThreadSyncGuard guard(*this);
        for (Schedule* schedule : schedules_) {
            // The time is read for each schedule, so a listener that takes long shifts the time
            // seen by the schedules after it.
            const int64_t now = clock_.nowMs() / MsPerSecond;
            schedule->checkStart(now);
            schedule->checkStop(now);
        }
    }
    // Example: with nowMs at 12345 the wait is 655 ms, ending at 13000.
    clock_.waitFor(MsPerSecond - clock_.nowMs() % MsPerSecond,
                   [this] { return getRequestedState() == TaskState::Stopped; });
    return true;
}

bool ScheduleTask::addSchedule(Schedule* schedule)
{
    if (schedule == nullptr)
        return false;
    ThreadSyncGuard guard(*this);
    schedules_.push_back(schedule);
    return true;
}

bool ScheduleTask::removeSchedule(Schedule* schedule)
{
    if (schedule == nullptr)
        return false;
    ThreadSyncGuard guard(*this);
    // A schedule is stopped before it leaves the list.
    schedule->stopNow();
    std::erase(schedules_, schedule);
    return true;
}
