#pragma once

#include <functional>
#include <memory>

#include "platform/base/thread.h"

namespace KLV {

// The channel-move worker: a thread of its own, started with the first move, that carries out
// one move at a time. While a move is pending no other is taken. Ending the worker waits up to
// 5000 ms for a move in progress; a worker still busy then is abandoned, never killed.
class ChannelMoveWorker {
public:
    static constexpr int64_t EndWaitMs = 5000;

    using Move = std::function<void()>;

    ChannelMoveWorker();
    ~ChannelMoveWorker();
    ChannelMoveWorker(const ChannelMoveWorker&) = delete;
    ChannelMoveWorker& operator=(const ChannelMoveWorker&) = delete;

    // Takes the move unless one is pending or the worker ended; starts the thread on first use.
    bool post(Move move);
    // From the post until the move has run.
    bool isPending() const;
    // Ends the thread (the move pending is dropped); later posts are refused.
    void end();

private:
    struct Queue;

    std::shared_ptr<Queue> queue_;
    platform::Thread thread_;
};

} // namespace KLV
