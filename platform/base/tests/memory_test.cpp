#include "platform/base/memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Allocates, fills and frees a block of the size.
void useBlock(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(malloc_usable_size(block), size);
    std::free(block);
}

// Free memory the allocator keeps in its arenas, in bytes.
size_t freeBytesKept()
{
    return mallinfo2().fordblks;
}

// The arenas the allocator has made, as its own report lists them.
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    const std::string xml(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1))
        ++count;
    return count;
}

// The allocator's settings hold for the whole process: this executable has only these tests, and
// each applies them before any thread of its own starts.
class LimitFreedMemoryKept : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
        ASSERT_TRUE(platform::memory::limitFreedMemoryKept());
    }
};

TEST_F(LimitFreedMemoryKept, LargeBlocksFreedOnWorkerThreadsGoBackToTheSystem)
{
    // A worker's arena is made once and handed to the next worker; its own free room is no block.
    std::thread([] { useBlock(64); }).join();
    struct Case {
        const char* what;
        size_t size;
    };
    const Case cases[] = {
        {"a picture-sized block", 800 << 10},
        {"a file write buffer", 4 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = freeBytesKept();
        // The first free is what would raise the limits to the block's size; the worker's
        // blocks would then stay in its arena.
        useBlock(c.size);
        std::thread([&c] {
            for (int i = 0; i < 3; ++i)
                useBlock(c.size);
        }).join();
        EXPECT_LT(freeBytesKept(), before + c.size / 2);
    }
}

TEST_F(LimitFreedMemoryKept, MidSizeBlocksComingAndGoingLeaveNoFreedRoomBehind)
{
    // A queue of buffers of varied mid sizes (packets, decoder blocks), the oldest freed as each
    // new one comes, and now and then a block of such a size that stays: in an arena the freed
    // buffers leave holes that the next sizes do not fit.
    constexpr int kSteps = 400;
    constexpr int kQueued = 8;
    constexpr size_t kSmallest = 33 << 10;
    constexpr size_t kSizeRange = 80 << 10;
    std::thread([] {
        const size_t before = freeBytesKept();
        void* queued[kQueued] = {};
        std::vector<void*> staying;
        uint32_t random = 1;
        for (int step = 0; step < kSteps; ++step) {
            void*& slot = queued[step % kQueued];
            std::free(slot);
            random = random * 1103515245u + 12345u;
            const size_t size = kSmallest + (random >> 8) % kSizeRange;
            slot = std::malloc(size);
            std::memset(slot, 1, size);
            if (step % 25 == 0)
                staying.push_back(std::malloc(kSmallest));
        }
        for (void* block : queued)
            std::free(block);
        EXPECT_LT(freeBytesKept(), before + kSmallest);
        for (void* block : staying)
            std::free(block);
    }).join();
}

TEST_F(LimitFreedMemoryKept, ManyThreadsAllocatingAtOnceShareTwoArenas)
{
    constexpr int kThreads = 12;
    std::barrier allHoldABlock(kThreads + 1);
    std::barrier counted(kThreads + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void* block = std::malloc(1000);
            EXPECT_GE(malloc_usable_size(block), 1000u);
            allHoldABlock.arrive_and_wait();
            counted.arrive_and_wait();
            std::free(block);
        });
    allHoldABlock.arrive_and_wait();
    EXPECT_LE(arenaCount(), 2);
    counted.arrive_and_wait();
    for (std::thread& thread : threads)
        thread.join();
}

// The executable starts as the station does (main below), so each thread's cache is off.
TEST(ThreadCaches, SmallBlocksFreedGoBackToTheirArenaAtOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
    // As many as a thread's cache keeps of one size.
    constexpr size_t kBlocks = 7;
    constexpr size_t kSize = 100;
    void* blocks[kBlocks];
    for (void*& block : blocks)
        block = std::malloc(kSize);
    const size_t inUse = mallinfo2().uordblks;
    for (void* block : blocks)
        std::free(block);
    EXPECT_LE(mallinfo2().uordblks + kBlocks * kSize, inUse);
}

} // namespace

int main(int argc, char** argv)
{
    platform::memory::restartWithoutThreadCaches(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
