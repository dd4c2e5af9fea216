#pragma once

#include <cstdint>
#include <functional>

// The wall clock that the recording tasks go by, and their waits. Tests put in a clock of their
// own to drive the tasks through chosen times.
class TaskClock {
public:
    // The clock of the system: real time, waits on a monotonic clock.
    static TaskClock& system();

    virtual ~TaskClock() = default;

    // Milliseconds since 1970 (UTC).
    virtual int64_t nowMs() = 0;
    // Returns once ms have passed, or early once stopRequested holds; stopRequested is looked at
    // again after every wake().
    virtual void waitFor(int64_t ms, const std::function<bool()>& stopRequested) = 0;
    // Makes every wait look at its stop request again.
    virtual void wake() = 0;
};
