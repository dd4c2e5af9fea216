#pragma once

#include <cstddef>
#include <fstream>
#include <unistd.h>

// The station's allocator (jemalloc), where the test links it; absent under the sanitizers.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

// The process's resident size in bytes.
inline size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Has the allocator give back at once what was freed, which it would otherwise do a second later,
// so that a resident size taken next counts only blocks in use.
inline void returnFreedMemory()
{
    if (mallctl)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0); // 4096: every arena
}
