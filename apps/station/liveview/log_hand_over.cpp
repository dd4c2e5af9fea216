#include "apps/station/liveview/log_hand_over.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace KLV {

// Shared with the thread, so that an abandoned writer never touches a deleted one.
struct LogHandOver::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Write> writes;
    bool run = true;

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !writes.empty() || !run; });
            if (writes.empty())
                return;
            const Write write = std::move(writes.front());
            writes.pop_front();
            lock.unlock();
            write();
            lock.lock();
        }
    }
};

LogHandOver::LogHandOver() : queue_(std::make_shared<Queue>())
{
    if (!thread_.start("log-hand-over", [queue = queue_] { queue->serve(); })) {
        std::lock_guard lock(queue_->mutex);
        queue_->run = false;
    }
}

LogHandOver::~LogHandOver()
{
    end();
}

void LogHandOver::post(Write write)
{
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->run) {
            queue_->writes.push_back(std::move(write));
            queue_->changed.notify_one();
            return;
        }
    }
    write();
}

void LogHandOver::end()
{
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->run)
            return;
        queue_->run = false;
    }
    queue_->changed.notify_all();
    thread_.joinFor(EndWaitMs);
}

} // namespace KLV
