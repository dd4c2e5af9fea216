#include "shared/task.h"

#include "shared/id_counter.h"
#include "tools/testsupport/threads.h"
#include "tools/testsupport/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

class BusyTask : public Task {
public:
    using Task::Task;
    bool run() override
    {
        ++runs;
        platform::sleepMs(1);
        return true;
    }
    std::atomic<int> runs{0};
};

// A body with nothing to do pauses its own task, as the request task does when its list is empty.
class SelfPausingTask : public Task {
public:
    using Task::Task;
    bool run() override
    {
        pause();
        return true;
    }
};

enum class Op { Start, Pause, Stop };

BusyTask* taskIn(int32_t state)
{
    auto* task = new BusyTask(7);
    switch (state) {
    case TaskState::Prepared:
        task->prepare();
        break;
    case TaskState::Running:
        task->start();
        break;
    case TaskState::Paused:
        task->start();
        task->pause();
        break;
    case TaskState::Stopped:
        task->stop();
        break;
    }
    EXPECT_TRUE(task->waitForState(state, 1, 2000)) << "could not reach state " << state;
    return task;
}

TEST(TaskTest, StateMachineTable)
{
    struct Row {
        int32_t from;
        Op op;
        bool result;
        int32_t to;
    };
    const Row rows[] = {
        {TaskState::Created, Op::Start, true, TaskState::Running},
        {TaskState::Created, Op::Pause, false, TaskState::Created},
        {TaskState::Created, Op::Stop, true, TaskState::Stopped},
        {TaskState::Prepared, Op::Start, true, TaskState::Running},
        {TaskState::Prepared, Op::Pause, false, TaskState::Prepared},
        {TaskState::Prepared, Op::Stop, true, TaskState::Stopped},
        {TaskState::Running, Op::Start, true, TaskState::Running},
        {TaskState::Running, Op::Pause, true, TaskState::Paused},
        {TaskState::Running, Op::Stop, true, TaskState::Stopped},
        {TaskState::Paused, Op::Start, true, TaskState::Running},
        {TaskState::Paused, Op::Pause, true, TaskState::Paused},
        {TaskState::Paused, Op::Stop, true, TaskState::Stopped},
        {TaskState::Stopped, Op::Start, false, TaskState::Stopped},
        {TaskState::Stopped, Op::Pause, false, TaskState::Stopped},
        {TaskState::Stopped, Op::Stop, true, TaskState::Stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << row.from << " op " << int(row.op));
        BusyTask* task = taskIn(row.from);
        const bool result = row.op == Op::Start   ? task->start()
                            : row.op == Op::Pause ? task->pause()
                                                  : task->stop();
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(task->waitForState(row.to, 1, 2000)) << "state is " << task->getState();
        EXPECT_TRUE(task->stopAndDelete());
    }
}

TEST(TaskTest, StopWithoutWorkerIsImmediateAndDeletesAtFirstCheck)
{
    auto* task = new BusyTask(1);
    EXPECT_TRUE(task->stop());
    EXPECT_EQ(task->getState(), TaskState::Stopped);
    EXPECT_EQ(task->getRequestedState(), TaskState::Stopped);
    EXPECT_TRUE(task->stopAndDelete());
}

TEST(TaskTest, RunsBodyAndSecondStartCreatesNoSecondWorker)
{
    const int before = testsupport::threadsNamed("task");
    auto* task = new BusyTask(1);
    std::thread racing([task] { EXPECT_TRUE(task->start()); });
    EXPECT_TRUE(task->start());
    racing.join();
    ASSERT_TRUE(task->start());
    ASSERT_TRUE(task->waitForState(TaskState::Running, 1, 2000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return task->runs >= 3; }));
    EXPECT_EQ(testsupport::threadsNamed("task"), before + 1);
    EXPECT_TRUE(task->stopAndDelete());
}

TEST(TaskTest, StartFailsAndStaysPreparedWhenNoThreadCanBeCreated)
{
    auto* task = new BusyTask(1);
    platform::testing::failNextThreadStarts(1);
    EXPECT_FALSE(task->start());
    EXPECT_EQ(task->getState(), TaskState::Prepared);
    EXPECT_TRUE(task->start());
    EXPECT_TRUE(task->waitForState(TaskState::Running, 1, 2000));
    EXPECT_TRUE(task->stopAndDelete());
}

TEST(TaskTest, StopWinsOverSelfPauseAndLatePosts)
{
    for (int round = 0; round < 2000; ++round) {
        auto* task = new SelfPausingTask(1);
        ASSERT_TRUE(task->start());
        std::atomic<bool> posting{true};
        std::thread poster([&] {
            while (posting) {
                task->start();
                task->pause();
            }
        });
        task->stop();
        ASSERT_TRUE(task->waitForState(TaskState::Stopped, 1, 5000)) << "round " << round;
        EXPECT_EQ(task->getRequestedState(), TaskState::Stopped);
        EXPECT_FALSE(task->start());
        posting = false;
        poster.join();
        ASSERT_TRUE(task->stopAndDelete());
    }
}

TEST(TaskTest, FactoryIdsCountPerClassAndWrapToOne)
{
    Task* first = Task::create(0);
    Task* second = Task::create(0);
    Task* given = Task::create(42);
    ASSERT_TRUE(first && second && given);
    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(given->getId(), 42);
    for (Task* task : {first, second, given})
        EXPECT_TRUE(task->stopAndDelete());

    std::atomic<int32_t> counter{std::numeric_limits<int32_t>::max() - 1};
    EXPECT_EQ(takeId(0, counter), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(takeId(0, counter), 1);
    EXPECT_EQ(takeId(9, counter), 9);
    EXPECT_EQ(takeId(0, counter), 2);
}

TEST(WaitForValueTest, PollsUntilValueOrCount)
{
    std::atomic<int32_t> word{5};
    EXPECT_TRUE(waitForValue(word, 5, 1000, 1)); // already there: no sleep
    EXPECT_FALSE(waitForValue(word, 6, 1, 3));

    std::thread setter([&] {
        platform::sleepMs(30);
        word = 6;
    });
    EXPECT_TRUE(waitForValue(word, 6, 1, 0)); // count 0 waits for ever
    setter.join();
}

} // namespace
