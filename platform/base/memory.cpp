#include "platform/base/memory.h"

#include <malloc.h>

namespace platform::memory {

bool limitFreedMemoryKept()
{
    constexpr int kLimitBytes = 128 * 1024;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kLimitBytes) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kLimitBytes) == 1;
    return mapped && trimmed;
}

} // namespace platform::memory
