#include "platform/base/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/base/clock.h"

namespace {

TEST(ThreadTest, RunsNamedBodyAndJoins)
{
    platform::Thread thread;
    std::atomic<bool> ran{false};
    char name[16] = {};
    ASSERT_TRUE(thread.start("worker-name-that-is-long", [&] {
        pthread_getname_np(pthread_self(), name, sizeof name);
        ran = true;
    }));
    EXPECT_NE(thread.id(), 0u);
    EXPECT_FALSE(thread.start("again", [] {}));
    EXPECT_TRUE(thread.joinFor(-1));
    EXPECT_TRUE(ran);
    EXPECT_STREQ(name, "worker-name-tha");
}

TEST(ThreadTest, BoundedJoinAbandonsAThreadThatDoesNotEnd)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        platform::Thread thread;
        ASSERT_TRUE(thread.start("stuck", [release, ended] {
            while (!*release)
                platform::sleepMs(1);
            *ended = true;
        }));
        EXPECT_FALSE(thread.joinFor(20));
        EXPECT_FALSE(thread.finished());
    }
    // The abandoned thread was not killed: it still ends on its own.
    *release = true;
    const int64_t deadline = platform::tickMs() + 5000;
    while (!*ended && platform::tickMs() < deadline)
        platform::sleepMs(1);
    EXPECT_TRUE(*ended);
}

TEST(ThreadTest, InjectedCreationFailure)
{
    platform::testing::failNextThreadStarts(1);
    platform::Thread failing;
    EXPECT_FALSE(failing.start("fails", [] {}));
    EXPECT_FALSE(failing.started());
    platform::Thread working;
    EXPECT_TRUE(working.start("works", [] {}));
    EXPECT_TRUE(working.joinFor(-1));
}

// The nice value of a thread as the system reports it.
int niceOf(pid_t tid)
{
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

TEST(ThreadTest, PrioritiesReachTheSystemAsNiceValues)
{
    platform::Thread thread;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(thread.start("prio", [&] {
        tid = ::gettid();
        while (!release)
            platform::sleepMs(1);
    }));
    while (tid == 0)
        platform::sleepMs(1);
    // Lowering is always allowed.
    EXPECT_TRUE(thread.setPriority(platform::ThreadPriority::BelowNormal));
    EXPECT_EQ(niceOf(tid), 10);
    EXPECT_TRUE(thread.setPriority(platform::ThreadPriority::Lowest));
    EXPECT_EQ(niceOf(tid), 19);
    // Raising needs the right to (CAP_SYS_NICE); refused, it leaves the value as it was.
    const bool raised = thread.setPriority(platform::ThreadPriority::Highest);
    EXPECT_EQ(niceOf(tid), raised ? -10 : 19);
    release = true;
    EXPECT_TRUE(thread.joinFor(-1));

    std::thread own([] {
        EXPECT_TRUE(platform::setCurrentThreadPriority(platform::ThreadPriority::BelowNormal));
        EXPECT_EQ(niceOf(::gettid()), 10);
    });
    own.join();
}

TEST(ClockTest, MonotonicMillisecondsAndMicroseconds)
{
    const int64_t ms = platform::tickMs();
    const int64_t us = platform::tickUs();
    platform::sleepMs(5);
    EXPECT_GE(platform::tickMs() - ms, 5);
    EXPECT_GE(platform::tickUs() - us, 5000);
}

TEST(ClockTest, UtcFieldsRoundTrip)
{
    const std::time_t t = 1700000000; // 2023-11-14 22:13:20 UTC
    const std::tm fields = platform::utcTime(t);
    EXPECT_EQ(fields.tm_year, 123);
    EXPECT_EQ(fields.tm_hour, 22);
    EXPECT_EQ(platform::utcToTime(fields), t);
}

} // namespace
