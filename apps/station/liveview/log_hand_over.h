#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/thread.h"

namespace KLV {

// Writes log lines on a thread of its own, in the order they were handed over, so that the GUI
// thread never waits for the log store, which rewrites its file every 16th line. Ending it writes
// what is queued first, waiting up to 5000 ms; a writer still busy then is abandoned.
class LogHandOver {
public:
    static constexpr int64_t EndWaitMs = 5000;

    using Write = std::function<void()>;

    LogHandOver();
    ~LogHandOver();
    LogHandOver(const LogHandOver&) = delete;
    LogHandOver& operator=(const LogHandOver&) = delete;

    // Queues the write; once ended, the write runs on the calling thread.
    void post(Write write);
    // Writes what is queued and ends the thread.
    void end();

private:
    struct Queue;

    std::shared_ptr<Queue> queue_;
    platform::Thread thread_;
};

} // namespace KLV
