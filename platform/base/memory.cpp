#include "platform/base/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::memory {

bool limitFreedMemoryKept()
{
    constexpr int kMappedFromBytes = 32 * 1024;
    constexpr int kTrimFromBytes = 128 * 1024;
    constexpr int kArenas = 2;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kMappedFromBytes) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimFromBytes) == 1;
    const bool shared = mallopt(M_ARENA_MAX, kArenas) == 1;
    return mapped && trimmed && shared;
}

void restartWithoutThreadCaches(char** argv)
{
    static constexpr char kVariable[] = "GLIBC_TUNABLES";
    static constexpr char kCacheCount[] = "glibc.malloc.tcache_count=";
    const char* tunables = std::getenv(kVariable);
    std::string setting = tunables ? tunables : "";
    if (setting.find(kCacheCount) != std::string::npos)
        return;
    setting += setting.empty() ? "" : ":";
    setting += std::string(kCacheCount) + "0";
    if (::setenv(kVariable, setting.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again: run on as started, without the setting in what this program starts.
    if (tunables)
        ::setenv(kVariable, tunables, 1);
    else
        ::unsetenv(kVariable);
}

} // namespace platform::memory
