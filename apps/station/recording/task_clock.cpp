/*
 * Provides the process-wide system clock. nowMs reads wall-clock milliseconds, and waits sleep on
 * a condition variable that wake() notifies, testing the stop predicate under the mutex.
 */
#include "apps/station/recording/task_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class SystemTaskClock : public TaskClock {
public:
    int64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    void waitFor(int64_t ms, const std::function<bool()>& stopRequested) override
    {
        std::unique_lock lock(mutex_);
        wakeUp_.wait_for(lock, std::chrono::milliseconds(ms), stopRequested);
    }

    void wake() override
    {
        {
            // Taking the lock before notifying means a waiter between its predicate check and its
            // sleep cannot miss the wake.
            std::lock_guard lock(mutex_);
        }
        wakeUp_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wakeUp_;
};

} // namespace

TaskClock& TaskClock::system()
{
    // Never destroyed: a task abandoned at exit may still be waiting on it.
    static SystemTaskClock* clock = new SystemTaskClock;
    return *clock;
}
