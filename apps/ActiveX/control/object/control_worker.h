#pragma once

#include "platform/base/thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The control's one-second worker: runs a cycle, then sleeps a second, while its run flag is set.
// Clearing the flag wakes the sleep, so the worker ends as soon as its current cycle returns.
// Start and end may be called from any thread; they are serialised.
class ControlWorker {
public:
    static constexpr int64_t kPeriodMs = 1000;

    ControlWorker() = default;
    ControlWorker(const ControlWorker&) = delete;
    ControlWorker& operator=(const ControlWorker&) = delete;
    ~ControlWorker();

    // False when a worker exists already or no thread can be made.
    bool start(std::function<void()> cycle);
    bool exists() const { return exists_; }
    // Clears the run flag (the worker finishes its cycle), then waits up to timeoutMs for the thread and
    // forgets it. A thread that does not end in time is abandoned (never killed): its cycle may still be
    // running. False then.
    bool end(int64_t timeoutMs);

private:
    struct State {
        std::atomic<bool> run{false};
        std::mutex lock;
        std::condition_variable wake;
    };

    std::mutex lock_;
    std::atomic<bool> exists_{false};
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::Thread> thread_;
};
