#pragma once

#include <cstddef>
#include <fstream>
#include <unistd.h>

// The process's resident size in bytes.
inline size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}
