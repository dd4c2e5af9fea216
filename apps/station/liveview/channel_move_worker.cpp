#include "apps/station/liveview/channel_move_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KLV {

namespace {
// The worker looks for a move at least this often, as well as when one is posted.
constexpr auto CheckInterval = std::chrono::milliseconds(1000);
} // namespace

// Shared with the thread, so that an abandoned worker never touches a deleted one.
struct ChannelMoveWorker::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    Move pending;
    bool run = true;

    void serve()
    {
        platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
        std::unique_lock lock(mutex);
        while (run) {
            changed.wait_for(lock, CheckInterval, [this] { return pending || !run; });
            if (!run || !pending)
                continue;
            const Move move = pending;
            lock.unlock();
            move();
            lock.lock();
            pending = nullptr;
        }
    }
};

ChannelMoveWorker::ChannelMoveWorker() : queue_(std::make_shared<Queue>()) {}

ChannelMoveWorker::~ChannelMoveWorker()
{
    end();
}

bool ChannelMoveWorker::post(Move move)
{
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->run || queue_->pending || !move)
            return false;
        queue_->pending = std::move(move);
    }
    if (!thread_.started() && !thread_.start("channel-move", [queue = queue_] { queue->serve(); })) {
        std::lock_guard lock(queue_->mutex);
        queue_->pending = nullptr;
        return false;
    }
    queue_->changed.notify_all();
    return true;
}

bool ChannelMoveWorker::isPending() const
{
    std::lock_guard lock(queue_->mutex);
    return static_cast<bool>(queue_->pending);
}

void ChannelMoveWorker::end()
{
    {
        std::lock_guard lock(queue_->mutex);
        queue_->run = false;
    }
    queue_->changed.notify_all();
    if (thread_.started())
        thread_.joinFor(EndWaitMs);
}

} // namespace KLV
