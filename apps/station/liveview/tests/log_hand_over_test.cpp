// The hand-over of log lines to a thread of their own: written in the order given, none lost at
// the end, and written at once once it ended.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "apps/station/liveview/log_hand_over.h"

namespace {

TEST(LogHandOverTest, WritesInOrderOffTheCallersThreadAndFinishesTheQueueWhenItEnds)
{
    std::mutex lock;
    std::vector<int> written;
    std::vector<std::thread::id> writers;
    KLV::LogHandOver handOver;
    constexpr int Count = 2000;
    for (int k = 0; k < Count; ++k) {
        handOver.post([&, k] {
            std::lock_guard guard(lock);
            written.push_back(k);
            writers.push_back(std::this_thread::get_id());
        });
    }
    handOver.end();
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(written.size(), size_t(Count));
        for (int k = 0; k < Count; ++k)
            ASSERT_EQ(written[size_t(k)], k);
        for (const std::thread::id writer : writers)
            EXPECT_NE(writer, std::this_thread::get_id());
    }

    handOver.post([&] {
        written.push_back(Count);
        writers.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(written.back(), Count);
    EXPECT_EQ(writers.back(), std::this_thread::get_id());
}

} // namespace
