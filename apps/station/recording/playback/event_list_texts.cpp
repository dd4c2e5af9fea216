/*
 * Turns one search result row into the nine column texts of the event list, one helper per field.
 * Codes become language strings through loadString, and unknown codes get fixed fallback texts.
 * Numbers and dates go through format, which writes with swprintf into a 128-character buffer.
 */
#include "apps/station/recording/playback/event_list_texts.h"

#include <ctime>
#include <cwchar>

#include "apps/station/recording/playback/string_ids.h"
#include "platform/ui/resources.h"

namespace {

using platform::ui::loadString;

// swprintf returns a negative value when the text does not fit in 128 characters or cannot be
// encoded; the result is then empty instead of a truncated text.
template <class... Args> std::wstring format(const wchar_t* pattern, Args... args)
{
    wchar_t text[128];
    const int length = std::swprintf(text, std::size(text), pattern, args...);
    return length < 0 ? std::wstring() : std::wstring(text, size_t(length));
}

std::wstring typeText(const std::string& type)
{
    if (type == "S")
        return loadString(StringId::Scheduled);
    if (type == "T")
        return loadString(StringId::Triggered);
    if (type == "F")
        return loadString(StringId::Fake);
    return L"ERROR";
}

// Sources 1 to 5 map onto consecutive string ids from DeviceBoot, so source 3 gives DeviceBoot +
// 2; any other value besides 0 shows "Error".
std::wstring sourceText(int32_t source)
{
    if (source == 0)
        return L"N/A";
    if (source >= 1 && source <= 5)
        return loadString(StringId::DeviceBoot + source - 1);
    return L"Error";
}

// Any other code, the empty one included, shows the AnyStatus text.
std::wstring statusText(const std::string& status)
{
    if (status == "0")
        return loadString(StringId::Stop);
    if (status == "1")
        return loadString(StringId::Start);
    if (status == "2")
        return loadString(StringId::StartStop);
    return loadString(StringId::AnyStatus);
}

// Always four slots joined by commas, an unset pin leaving its slot empty: pins '1', 0, 'x', 0
// give "1,,X,".
std::wstring pinsText(const EventSearchRow& row)
{
    std::wstring text;
    for (const char pin : {row.HWInputsP1, row.HWInputsP2, row.HWInputsP3, row.HWInputsP4}) {
        if (!text.empty())
            text += L',';
        if (pin != 0)
            text += pin == 'x' ? L'X' : wchar_t(static_cast<unsigned char>(pin));
    }
    return text;
}

// tm_wday counts from 0 for Sunday, matching the order of the weekday strings from Sunday. If
// localtime_r fails, the weekday stays empty and the zeroed tm prints "1900-01-00".
std::wstring startText(int32_t timestamp)
{
    const std::time_t time = timestamp;
    std::tm local{};
    std::wstring weekday;
    if (localtime_r(&time, &local))
        weekday = loadString(StringId::Sunday + local.tm_wday);
    return format(L"%02d-%02d-%02d %ls %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  weekday.c_str(), local.tm_hour, local.tm_min, local.tm_sec);
}

// The duration is read as a UTC instant and its calendar parts are shifted back by 1970, by
// January and by day 1. So 40 days (3,456,000 s) lands on 10 February and prints "00-01-09
// 00:00:00": months here follow the calendar, not a fixed length.
std::wstring durationText(int32_t seconds)
{
    const std::time_t time = seconds;
    std::tm elapsed{};
    gmtime_r(&time, &elapsed);
    return format(L"%02d-%02d-%02d %02d:%02d:%02d", elapsed.tm_year + 1900 - 1970, elapsed.tm_mon,
                  elapsed.tm_mday - 1, elapsed.tm_hour, elapsed.tm_min, elapsed.tm_sec);
}

} // namespace

// The order of these texts must match kColumns in the Event page; the index is the caller's.
std::vector<std::wstring> eventListTexts(int index, const EventSearchRow& row)
{
    return {format(L"%d", index),
            typeText(row.Type),
            sourceText(row.SWInputSource),
            statusText(row.SWInputStatus),
            pinsText(row),
            startText(row.Timestamp),
            durationText(row.Duration),
            format(L"CH %02d", row.Channel),
            format(L"%d", row.EventID)};
}
