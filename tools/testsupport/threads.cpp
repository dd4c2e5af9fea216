/*
 * Counts threads by reading each task's comm file under /proc/self/task; a directory that cannot
 * be read gives 0.
 */
#include "tools/testsupport/threads.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string threadName;
        std::getline(std::ifstream(thread.path() / "comm"), threadName);
        count += threadName == name;
    }
    return count;
}

} // namespace testsupport
