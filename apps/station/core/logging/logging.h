#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace KLV {

// Levels; the name of each is written into the line.
struct LogLevel {
    static constexpr int32_t Error = 0;
    static constexpr int32_t Warn = 1;
    static constexpr int32_t Info = 2;
    static constexpr int32_t Debug = 3;
};

// Builds log lines, "[<%H:%M:%S %m/%d/%y local time>] <level>: <message>", at most 511 UTF-16
// units, keeps those at or below the threshold (info) in the log store and makes the store
// write "log.bin" on every 16th kept line.
class Logger {
public:
    static constexpr int32_t Threshold = LogLevel::Info;
    static constexpr size_t MaxLineUnits = 511;
    static constexpr uint32_t FlushEvery = 16;

    // The one logger, created on first use.
    static Logger* getInstance();
    static bool destroyInstance();

    Logger() = default;
    virtual ~Logger() = default;

    // format is a printf-style format taking args; it is formatted once, in the C locale.
    // False when the level is above the threshold.
    bool log(int32_t level, const char* format, va_list args);

private:
    std::atomic<uint32_t> lineCount_{0};
};

// Called after every warning and error line; the main window sets it to make its Log button
// blink. It runs on the logging thread, so it must only hand work over, and must not log.
void setLogAlertHandler(std::function<void()> handler);

} // namespace KLV

// The program's log front ends: printf-style format (UTF-8) and arguments. Each returns whether
// the line was kept; logDebug never keeps one.
bool logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool logWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
