/*
 * Tests the active-object engine. Commands pushed with a priority run on one worker thread, lower
 * numbers first and in arrival order within a priority, and each command is deleted afterwards.
 * Journal records each command's tag, its thread and its deletion under a mutex, and wakes
 * waiters. Gate holds the worker inside a command so that later pushes queue up before any of them
 * is taken. The tests also cover refusal before start and after stop, a single worker, a failed
 * thread start, destruction that runs the leftovers, and a worker left behind.
 */
#include "apps/station/core/app/command_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/thread.h"
#include "tools/testsupport/threads.h"
#include "tools/testsupport/wait.h"

namespace {

// What the commands of one test did: the order they ran in, the threads they ran on, how many died.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> executed;
    std::vector<std::thread::id> threads;
    int deleted = 0;

    bool waitForDeleted(int count)
    {
        std::unique_lock lock(mutex);
        // Gives up after 30 seconds, so a lost command fails the test instead of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return deleted >= count; });
    }
};

// Blocks until opened; used to hold the worker while the queues fill.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        // held_ is set before waiting, so waitUntilHeld returns only once a command is inside
        // execute.
        held_ = true;
        changed_.notify_all();
        // The predicate covers both a spurious wakeup and an open() that came before pass.
        changed_.wait(lock, [this] { return open_; });
    }
    // Waits until a command stands at the gate.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool held_ = false;
};

class Recorded : public CBaseAOECommand {
public:
    Recorded(Journal& journal, int tag, Gate* gate = nullptr)
        : CBaseAOECommand(AOECommandType::RecordFile), journal_(journal), tag_(tag), gate_(gate)
    {
    }
    ~Recorded() override
    {
        std::lock_guard lock(journal_.mutex);
        ++journal_.deleted;
        journal_.changed.notify_all();
    }
    int32_t execute() override
    {
        if (gate_ != nullptr)
            gate_->pass();
        std::lock_guard lock(journal_.mutex);
        journal_.executed.push_back(tag_);
        journal_.threads.push_back(std::this_thread::get_id());
        return 0;
    }

private:
    Journal& journal_;
    const int tag_;
    Gate* gate_;
};

int workerThreads()
{
    // Counts the live threads that carry the worker's name.
    return testsupport::threadsNamed("aoe-worker");
}

TEST(CommandEngineTest, RunsByPriorityThenArrivalAndDeletesEveryCommand)
{
    Journal journal;
    Gate gate;
    {
        CActiveObjectEngine engine;
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(engine.push(new Recorded(journal, 100, &gate), 2));
        // Until the worker holds tag 100, it could take the later pushes one at a time. Holding it
        // makes them all wait in the queue together.
        gate.waitUntilHeld();
        // Traced: 1 at priority 0 comes first, then 11 at 1, then 21 and 22 at 2 in the order
        // pushed, then 23 at 7. 24, at priority -1, runs after them all.
        const std::pair<int, int> pushes[] = {{21, 2}, {11, 1}, {22, 2}, {1, 0}, {23, 7}, {24, -1}};
        for (auto [tag, priority] : pushes)
            ASSERT_TRUE(engine.push(new Recorded(journal, tag, nullptr), priority));
        // A null push is accepted but adds no tag, so seven tags and seven deletions are expected.
        EXPECT_TRUE(engine.push(nullptr, 0));
        gate.open();
        // The engine is destroyed only after all seven are deleted, so the order checked below is
        // the one the worker produced.
        ASSERT_TRUE(journal.waitForDeleted(7));
    }
    EXPECT_EQ(journal.executed, (std::vector<int>{100, 1, 11, 21, 22, 23, 24}));
    // The first command ran on the worker, not on the test thread.
    EXPECT_NE(journal.threads[0], std::this_thread::get_id());
    EXPECT_EQ(journal.deleted, 7);
}

TEST(CommandEngineTest, RefusesCommandsUntilStartedAndAfterStopped)
{
    Journal journal;
    CActiveObjectEngine engine;
    Recorded early(journal, 1);
    // Both pushes are refused, so the stack object is never executed.
    EXPECT_FALSE(engine.push(&early, 0));
    EXPECT_FALSE(engine.isRunning());
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(engine.isRunning());
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(engine.push(&early, 0));
    EXPECT_TRUE(journal.executed.empty());
}

TEST(CommandEngineTest, StartingTwiceMakesOneWorker)
{
    CActiveObjectEngine engine;
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(workerThreads(), 1);
    engine.stop();
    EXPECT_EQ(workerThreads(), 0);
    ASSERT_TRUE(engine.start()); // a stopped engine may start again
    EXPECT_EQ(workerThreads(), 1);
}

TEST(CommandEngineTest, AFailedStartIsReportedAndTheQueuedCommandsStillRun)
{
    Journal journal;
    {
        CActiveObjectEngine engine;
        // The next thread start fails. start then returns false, yet the engine still reports
        // running and accepts commands.
        platform::testing::failNextThreadStarts(1);
        EXPECT_FALSE(engine.start());
        EXPECT_TRUE(engine.isRunning());
        EXPECT_TRUE(engine.push(new Recorded(journal, 2), 2));
        EXPECT_TRUE(engine.push(new Recorded(journal, 0), 0));
        // No worker exists, so the queued commands wait for the destructor.
        EXPECT_EQ(workerThreads(), 0);
    } // destruction runs them on this thread, by priority
    EXPECT_EQ(journal.executed, (std::vector<int>{0, 2}));
    EXPECT_EQ(journal.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    EXPECT_EQ(journal.deleted, 2);

    // A second engine shows that a start retried after a failed one makes the worker, which runs
    // the command queued in between. Three deletions means the two above plus this one.
    CActiveObjectEngine retried;
    platform::testing::failNextThreadStarts(1);
    EXPECT_FALSE(retried.start());
    EXPECT_TRUE(retried.push(new Recorded(journal, 5), 1));
    EXPECT_TRUE(retried.start());
    EXPECT_TRUE(journal.waitForDeleted(3));
}

TEST(CommandEngineTest, DestructionRunsTheCommandsStillQueuedOnTheDestroyingThread)
{
    Journal journal;
    Gate gate;
    auto* engine = new CActiveObjectEngine();
    ASSERT_TRUE(engine->start());
    engine->push(new Recorded(journal, 100, &gate), 1);
    gate.waitUntilHeld();
    for (int tag : {2, 3, 4})
        engine->push(new Recorded(journal, tag), 2);
    engine->push(new Recorded(journal, 1), 1);

    std::promise<std::thread::id> destroyer;
    std::thread destroying([&] {
        destroyer.set_value(std::this_thread::get_id());
        delete engine; // waits for the worker's command, then runs the rest itself
    });
    const std::thread::id destroyingId = destroyer.get_future().get();
    // The destructor has told the worker to end and waits for its command.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !engine->isRunning(); }));
    gate.open();
    destroying.join();

    EXPECT_EQ(journal.deleted, 5);
    // Tag 1, at priority 1, runs before 2, 3 and 4 at priority 2, even though it was pushed after
    // them.
    EXPECT_EQ(journal.executed, (std::vector<int>{100, 1, 2, 3, 4}));
    // The held command ran on the worker, and the last one ran on the destroying thread.
    EXPECT_NE(journal.threads.front(), destroyingId);
    EXPECT_EQ(journal.threads.back(), destroyingId);
}

TEST(CommandEngineTest, AWorkerThatOutlastsStopIsLeftToFinishNeverKilled)
{
    Journal journal;
    Gate gate;
    {
        CActiveObjectEngine engine;
        ASSERT_TRUE(engine.start());
        engine.push(new Recorded(journal, 1, &gate), 2);
        gate.waitUntilHeld();
        engine.stop(); // gives up after 5000 ms and abandons the worker
        EXPECT_FALSE(engine.isRunning());
        // The abandoned worker still exists, held at the gate.
        EXPECT_EQ(workerThreads(), 1);
    } // the engine is gone; its abandoned worker still holds the command
    gate.open();
    // Once the gate opens, the abandoned worker runs and deletes its command even though the
    // engine is gone.
    ASSERT_TRUE(journal.waitForDeleted(1));
    EXPECT_EQ(journal.executed, (std::vector<int>{1}));
}

TEST(CommandEngineTest, TheProcessWideEngineIsCreatedOnceAndDestroyed)
{
    CActiveObjectEngine* engine = CActiveObjectEngine::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CActiveObjectEngine::getInstance(), engine);
    EXPECT_TRUE(CActiveObjectEngine::destroyInstance());
}

} // namespace
