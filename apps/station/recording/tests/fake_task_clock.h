#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "apps/station/recording/task_clock.h"

// A clock that stands still until the test sets it. A wait ends when the clock reaches its end,
// when the clock is set back before the wait began, or on a stop. The test can wait until every
// task waiting on the clock has seen the time it set and waits again: the tasks then did all
// they do at that time.
class FakeTaskClock : public TaskClock {
public:
    explicit FakeTaskClock(int64_t nowMs = 0) : nowMs_(nowMs) {}

    int64_t nowMs() override
    {
        std::lock_guard lock(mutex_);
        return nowMs_;
    }

    void waitFor(int64_t ms, const std::function<bool()>& stopRequested) override
    {
        std::unique_lock lock(mutex_);
        Waiter& me = waiters_[std::this_thread::get_id()];
        const int64_t began = nowMs_;
        const int64_t end = began + ms;
        me.waiting = true;
        changed_.wait(lock, [&] {
            me.seenGeneration = generation_;
            settled_.notify_all();
            return stopRequested() || nowMs_ >= end || nowMs_ < began;
        });
        me.waiting = false;
    }

    void wake() override
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        changed_.notify_all();
    }

    // Sets the time, then waits (up to 10 s of real time) until waiters tasks wait on the clock
    // and each has looked at the new time; false when they did not.
    bool setAndSettle(int64_t nowMs, size_t waiters)
    {
        std::unique_lock lock(mutex_);
        nowMs_ = nowMs;
        ++generation_;
        changed_.notify_all();
        return settled_.wait_for(lock, std::chrono::seconds(10), [&] {
            if (waiters_.size() < waiters)
                return false;
            for (const auto& [thread, waiter] : waiters_) {
                if (!waiter.waiting || waiter.seenGeneration != generation_)
                    return false;
            }
            return true;
        });
    }

    // Local time "YYYY-MM-DD HH:MM:SS" in the zone of TZ, as milliseconds since 1970.
    static int64_t localMs(const std::string& text)
    {
        std::tm fields{};
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec);
        fields.tm_year -= 1900;
        fields.tm_mon -= 1;
        fields.tm_isdst = -1;
        return int64_t(std::mktime(&fields)) * 1000;
    }

private:
    struct Waiter {
        bool waiting = false;
        uint64_t seenGeneration = 0;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable settled_;
    int64_t nowMs_;
    uint64_t generation_ = 1;
    std::map<std::thread::id, Waiter> waiters_;
};
