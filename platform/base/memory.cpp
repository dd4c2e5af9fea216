#include "platform/base/memory.h"

#include <malloc.h>

namespace platform::memory {

bool limitFreedMemoryKept()
{
    constexpr int kLimitBytes = 128 * 1024;
    constexpr int kArenas = 2;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kLimitBytes) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kLimitBytes) == 1;
    const bool shared = mallopt(M_ARENA_MAX, kArenas) == 1;
    return mapped && trimmed && shared;
}

} // namespace platform::memory
