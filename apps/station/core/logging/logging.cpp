/*
 * Formats printf-style log lines, stamps them with the local time, cuts them to the logger's unit
 * limit and passes the kept ones to the log store, with an optional alert after warnings and
 * errors. The front ends made by the macro call logAt, which holds loggerMutex while it creates
 * the singleton on first use and calls Logger::log. Only after that lock is released do they call
 * raiseAlert, which runs the handler under alertMutex. Logger::log filters by level, builds the
 * line and asks the store to flush on every FlushEvery-th kept line.
 */
#include "apps/station/core/logging/logging.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <mutex>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "platform/base/clock.h"

namespace KLV {
namespace {
// Indexed by level; Logger::log calls formatLine only for levels 0 to Threshold, so the index
// stays inside the array.
constexpr const char* LevelNames[] = {"error", "warn", "info", "debug"};
// Enough UTF-8 bytes for a message of the longest line in any script.
constexpr size_t MessageBytes = 2048;

std::mutex loggerMutex;
Logger* loggerInstance = nullptr;

std::mutex alertMutex;
std::function<void()> alertHandler;

// Formats in the C locale whatever locale the program runs in, so numbers read the same everywhere.
void formatInCLocale(char* buffer, size_t size, const char* format, va_list args)
{
    // Made once, on the first call, and shared by all threads; uselocale changes only the calling
    // thread's locale, so other threads formatting at the same time keep theirs.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    va_list copy;
    // Formatting from a copy leaves the caller's args untouched.
    va_copy(copy, args);
    std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    // Puts back the thread's earlier locale so code running after the log call sees no change.
    uselocale(previous);
}

// Cuts the text to at most maxUnits UTF-16 units without splitting a character.
void cutToUtf16Units(std::wstring& text, size_t maxUnits)
{
    // Running total of UTF-16 units; when character i pushes it past the limit, resize(i) drops
    // that character and all after it, so a two-unit character is never half kept. Example: with a
    // 26-unit prefix, two-unit characters and a limit of 511, 242 characters bring the total to
    // 510 and the 243rd to 512, so the line keeps 510 units.
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        units += utf16Units(text[i]);
        if (units > maxUnits) {
            text.resize(i);
            return;
        }
    }
}

// The caller must hold loggerMutex; this also makes a new logger after destroyInstance has reset
// the pointer.
Logger* loggerLocked()
{
    if (loggerInstance == nullptr)
        loggerInstance = new Logger();
    return loggerInstance;
}

std::wstring formatLine(int32_t level, const char* format, va_list args)
{
    char time[64] = "";
    const std::tm local = platform::localTime(std::time(nullptr));
    std::strftime(time, sizeof time, "%H:%M:%S %m/%d/%y", &local);
    char message[MessageBytes] = "";
    // With a null format the message stays empty and the line still carries its time and level.
    if (format != nullptr)
        formatInCLocale(message, sizeof message, format, args);
    // The message is joined as plain text and not formatted again, so a "%" that came in through
    // an argument stays literal.
    std::wstring line = fromUtf8(std::string("[") + time + "] " + LevelNames[level] + ": " + message);
    cutToUtf16Units(line, Logger::MaxLineUnits);
    return line;
}

bool logAt(int32_t level, const char* format, va_list args)
{
    // The lock is held through log, so lines from different threads reach the store one at a time.
    std::lock_guard lock(loggerMutex);
    return loggerLocked()->log(level, format, args);
}

void raiseAlert()
{
    // The handler runs with alertMutex held, so a handler that logged a warning or error would try
    // to lock it again on the same thread.
    std::lock_guard lock(alertMutex);
    if (alertHandler)
        alertHandler();
}
} // namespace

Logger* Logger::getInstance()
{
    std::lock_guard lock(loggerMutex);
    return loggerLocked();
}

bool Logger::destroyInstance()
{
    std::lock_guard lock(loggerMutex);
    // The next getInstance makes a fresh logger whose line count starts at zero, so the flush
    // count restarts.
    delete loggerInstance;
    loggerInstance = nullptr;
    return true;
}

bool Logger::log(int32_t level, const char* format, va_list args)
{
    // Debug (3) is above Threshold and returns here before the count moves, so it never shifts
    // which line flushes.
    if (level < 0 || level > Threshold)
        return false;
    const std::wstring line = formatLine(level, format, args);
    // The 16th, 32nd, 48th kept line and so on ask the store to write its file.
    const bool flush = ++lineCount_ % FlushEvery == 0;
    LogDAO::addToInstance(line, flush);
    return true;
}

void setLogAlertHandler(std::function<void()> handler)
{
    std::lock_guard lock(alertMutex);
    alertHandler = std::move(handler);
}

} // namespace KLV

// Each front end opens the va_list for exactly one logAt call and raises the alert after logAt
// returns, outside loggerMutex.
#define KLV_LOG_FRONT_END(function, level, alert)                                                            \
    bool function(const char* format, ...)                                                                   \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        const bool kept = KLV::logAt(level, format, args);                                                   \
        va_end(args);                                                                                        \
        if (alert)                                                                                           \
            KLV::raiseAlert();                                                                               \
        return kept;                                                                                         \
    }

KLV_LOG_FRONT_END(logError, KLV::LogLevel::Error, true)
KLV_LOG_FRONT_END(logWarn, KLV::LogLevel::Warn, true)
KLV_LOG_FRONT_END(logInfo, KLV::LogLevel::Info, false)
KLV_LOG_FRONT_END(logDebug, KLV::LogLevel::Debug, false)
