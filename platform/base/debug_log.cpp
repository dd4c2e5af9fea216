#include "platform/base/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex sinkLock;
std::function<void(const std::string&)>& sink()
{
    static std::function<void(const std::string&)> instance;
    return instance;
}

} // namespace

void debugLog(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);

    std::lock_guard lock(sinkLock);
    if (sink()) {
        sink()(text);
        return;
    }
    const char* path = std::getenv("KLV_DEBUG_LOG");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

void setDebugLogSink(std::function<void(const std::string&)> replacement)
{
    std::lock_guard lock(sinkLock);
    sink() = std::move(replacement);
}

} // namespace platform
