/*
 * Runs a caller's cycle on a dedicated thread: once at start, then again after each one-second
 * wait, until end clears the shared run flag and wakes the wait.
 */
#include "apps/ActiveX/control/object/control_worker.h"

#include <chrono>

ControlWorker::~ControlWorker()
{
    end(0);
}

bool ControlWorker::start(std::function<void()> cycle)
{
    std::lock_guard guard(lock_);
    if (thread_) {
        return false;
    }
    // The state is shared with the thread's lambda, so it outlives end's reset when a late thread
    // is abandoned.
    auto state = std::make_shared<State>();
    state->run = true;
    auto thread = std::make_unique<platform::Thread>();
    const bool started = thread->start("mv-worker", [state, cycle = std::move(cycle)] {
        platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
        while (state->run) {
            cycle();
            std::unique_lock lock(state->lock);
            // The predicate makes the wait return at once if run was cleared before the wait
            // began.
            state->wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [&] { return !state->run; });
        }
    });
    // On failure nothing is stored, so a later start may try again.
    if (!started) {
        return false;
    }
    state_ = std::move(state);
    thread_ = std::move(thread);
    exists_ = true;
    return true;
}

bool ControlWorker::end(int64_t timeoutMs)
{
    std::lock_guard guard(lock_);
    if (!thread_) {
        return true;
    }
    {
        // Clearing run under the state's lock means the thread sees it either before its wait or
        // through the notify.
        std::lock_guard lock(state_->lock);
        state_->run = false;
    }
    state_->wake.notify_all();
    const bool joined = thread_->joinFor(timeoutMs);
    thread_.reset();
    state_.reset();
    exists_ = false;
    return joined;
}
