#pragma once

#include <functional>
#include <string>

namespace platform {

// The programs' debug output, what a debugger's output window would show: printf-style text
// appended to the file that $KLV_DEBUG_LOG names, and dropped when it names none. It never
// reaches the console.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: every text goes to sink instead; an empty sink restores the file.
void setDebugLogSink(std::function<void(const std::string&)> sink);

} // namespace platform
