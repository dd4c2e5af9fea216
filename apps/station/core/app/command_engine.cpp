/*
 * Implements the active-object engine: three FIFO queues shared through a shared_ptr with one
 * worker thread that takes the front command of the lowest-numbered non-empty queue, executes and
 * deletes it, then sleeps on its own Control. The worker holds shared pointers to the queues and
 * to its Control, never to the engine, so a worker abandoned after stop's timed join still touches
 * live objects. The engine singleton is guarded by its own mutex.
 */
#include "apps/station/core/app/command_engine.h"

#include <condition_variable>
#include <deque>

namespace {
// Pushing does not wake the worker, so an idle worker takes a new command within about this long.
constexpr int64_t IdlePollMs = 500;
constexpr int64_t PauseAfterCommandMs = 10;

std::mutex instanceMutex;
CActiveObjectEngine* instance = nullptr;
} // namespace

// Shared by the engine and its worker, so that an abandoned worker never touches a deleted engine.
struct CActiveObjectEngine::Queues {
    std::mutex mutex;
    std::deque<CBaseAOECommand*> byPriority[3];

    void append(CBaseAOECommand* command, int32_t priority)
    {
        std::lock_guard lock(mutex);
        // Any other priority, for example -1 or 5, goes to queue 2.
        byPriority[priority == 0 || priority == 1 ? priority : 2].push_back(command);
    }

    CBaseAOECommand* popNext()
    {
        std::lock_guard lock(mutex);
        // Queues are scanned 0, 1, 2, so a waiting priority-0 command always runs before any lower
        // one.
        for (auto& queue : byPriority) {
            if (!queue.empty()) {
                CBaseAOECommand* command = queue.front();
                queue.pop_front();
                return command;
            }
        }
        return nullptr;
    }
};

struct CActiveObjectEngine::Worker {
    // One per worker, so that a later worker never revives an abandoned one.
    struct Control {
        std::mutex mutex;
        std::condition_variable wake;
        bool keepRunning = true;

        // Sleeps up to ms; false once the worker is told to end.
        bool pause(int64_t ms)
        {
            std::unique_lock lock(mutex);
            // The predicate covers both spurious wake-ups and an end signalled before the wait
            // began.
            wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !keepRunning; });
            return keepRunning;
        }
        void end()
        {
            std::lock_guard lock(mutex);
            keepRunning = false;
            wake.notify_all();
        }
    };

    // Shared with the thread's lambda so it outlives this Worker if the thread is abandoned.
    std::shared_ptr<Control> control = std::make_shared<Control>();
    platform::Thread thread;

    static void run(const std::shared_ptr<Queues>& queues, const std::shared_ptr<Control>& control)
    {
        platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
        for (;;) {
            CBaseAOECommand* command = queues->popNext();
            if (command != nullptr) {
                command->execute();
                delete command;
            }
            // The end request is checked only after the current command finishes and the pause
            // starts, so a command is never cut short.
            if (!control->pause(command != nullptr ? PauseAfterCommandMs : IdlePollMs))
                return;
        }
    }
};

CActiveObjectEngine* CActiveObjectEngine::getInstance()
{
    std::lock_guard lock(instanceMutex);
    if (instance == nullptr)
        instance = new CActiveObjectEngine();
    return instance;
}

bool CActiveObjectEngine::destroyInstance()
{
    std::lock_guard lock(instanceMutex);
    delete instance;
    instance = nullptr;
    return true;
}

CActiveObjectEngine::CActiveObjectEngine() : queues_(std::make_shared<Queues>()) {}

CActiveObjectEngine::~CActiveObjectEngine()
{
    stop();
    // Runs after stop on the destroying thread, so every accepted command is still executed once.
    while (CBaseAOECommand* command = queues_->popNext()) {
        command->execute();
        delete command;
    }
}

bool CActiveObjectEngine::start()
{
    // Set before the worker check and kept even if the thread fails to start, so push keeps
    // accepting.
    running_ = true;
    if (worker_)
        return true;
    auto worker = std::make_unique<Worker>();
    // The lambda copies both shared pointers rather than capturing this.
    if (!worker->thread.start(
            "aoe-worker", [queues = queues_, control = worker->control] { Worker::run(queues, control); }))
        return false;
    worker_ = std::move(worker);
    return true;
}

bool CActiveObjectEngine::push(CBaseAOECommand* command, int32_t priority)
{
    if (!running_)
        return false;
    if (command != nullptr)
        queues_->append(command, priority);
    return true;
}

void CActiveObjectEngine::stop()
{
    // The exchange lets only the first stop go on; without a worker it just clears running_.
    if (!running_.exchange(false) || !worker_)
        return;
    worker_->control->end();
    // The join result is not checked: worker_ is reset either way and an unfinished thread keeps
    // its own Control and the queues alive.
    worker_->thread.joinFor(StopWaitMs);
    worker_.reset();
}
