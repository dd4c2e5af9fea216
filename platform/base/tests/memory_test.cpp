#include "platform/base/memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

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

// The allocator's settings hold for the whole process: this executable has no other test.
TEST(LimitFreedMemoryKept, LargeBlocksFreedOnWorkerThreadsGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
    ASSERT_TRUE(platform::memory::limitFreedMemoryKept());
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

} // namespace
