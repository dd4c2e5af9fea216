#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "apps/station/core/files/text_encoding.h"
#include "platform/ui/resources.h"

class QDate;

namespace platform::ui {
class MonthCalendar;
}

// What the playback pages take from the running station. GUI thread.
namespace playback {

// The index (0 to 35) of the main window's current viewer; 0 without one.
int32_t currentViewerIndex();
// The logged-in user is the administrator.
bool currentUserIsAdministrator();
// The logged-in user's login id (UTF-8); empty before a login.
std::string currentLoginId();

// Keeps the calendar to the days recordings can have: their times are 32-bit seconds after 1970.
void limitToRecordingDays(platform::ui::MonthCalendar* calendar);

// Seconds since 1970 of that local time of the day, the system deciding on daylight saving time;
// nothing when the system cannot convert it.
std::optional<int64_t> localTime(const QDate& day, int secondsOfDay);

// The string of the language resources taken as a printf format (UTF-8) for the arguments.
template <class... Args> std::string formatString(int stringId, Args... args)
{
    const std::string format = toUtf8(platform::ui::loadString(stringId));
    const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (length <= 0)
        return {};
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), args...);
    text.resize(size_t(length));
    return text;
}

} // namespace playback
