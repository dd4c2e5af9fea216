// Linked with the station's allocator, as the station is.
#include "platform/base/tests/resident_size.h"
#include "tools/testsupport/wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMegabyte = 1 << 20;

// Allocates blocks of the sizes a camera's threads use (packets, pictures in pieces, decoder
// tables) up to the bytes, keeps one in 64 as a connection's state stays, and frees the rest.
std::vector<void*> churn(size_t bytes)
{
    constexpr size_t kSmallest = 64;
    constexpr size_t kSizeRange = 48 << 10;
    constexpr int kKeptEvery = 64;
    std::vector<void*> kept;
    std::vector<void*> freed;
    uint32_t random = 1;
    for (size_t total = 0, n = 0; total < bytes; ++n) {
        random = random * 1103515245u + 12345u;
        const size_t size = kSmallest + (random >> 8) % kSizeRange;
        void* block = std::malloc(size);
        std::memset(block, 1, size);
        total += size;
        (n % kKeptEvery == 0 ? kept : freed).push_back(block);
    }
    for (void* block : freed)
        std::free(block);
    return kept;
}

TEST(StationAllocator, FreedMemoryGoesBackWhileBlocksBesideItStayAndItsThreadsWait)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    constexpr size_t kChurned = 64 * kMegabyte;
    struct Case {
        const char* what;
        int threads;
    };
    const Case cases[] = {
        {"one thread", 1},
        {"sixteen threads", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = residentBytes();
        std::latch churned(c.threads);
        std::latch checked(1);
        std::vector<std::vector<void*>> kept(c.threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t)
            threads.emplace_back([&, t] {
                kept[t] = churn(kChurned / c.threads);
                churned.count_down();
                checked.wait();
            });
        churned.wait();
        // The allocator gives freed memory back in its own time.
        EXPECT_TRUE(testsupport::waitUntil([&] { return residentBytes() < before + 8 * kMegabyte; },
                                           std::chrono::seconds(20)))
            << "resident " << (residentBytes() - before) / kMegabyte << " MB above the start";
        checked.count_down();
        for (std::thread& thread : threads)
            thread.join();
        for (const std::vector<void*>& blocks : kept)
            for (void* block : blocks)
                std::free(block);
    }
}

} // namespace
