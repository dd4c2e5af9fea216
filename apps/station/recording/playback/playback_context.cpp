/*
 * Reads what the playback pages need from the running station, namely the main form's current
 * viewer and the app's user and role, and turns calendar days into local seconds. Each reader
 * falls back to index 0, not administrator, or an empty login when the app object, main form or
 * user is missing.
 */
#include "apps/station/recording/playback/playback_context.h"

#include <QDate>

#include <cerrno>
#include <ctime>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/liveview/main_form.h"
#include "platform/ui/month_calendar.h"

namespace playback {

int32_t currentViewerIndex()
{
    const KLV::MainForm* mainForm = KLV::MainForm::instance();
    const int32_t index = mainForm ? mainForm->indexOfViewer(mainForm->getCurrentViewer()) : -1;
    // A negative index, including -1 when there is no main form, becomes 0.
    return index < 0 ? 0 : index;
}

bool currentUserIsAdministrator()
{
    const KLV::AppObject* app = KLV::AppObject::getInstance();
    return app && app->isAdministrator();
}

std::string currentLoginId()
{
    const KLV::AppObject* app = KLV::AppObject::getInstance();
    const KLV::User* user = app ? app->getCurrentUser() : nullptr;
    return user ? toUtf8(user->getLoginId()) : std::string();
}

void limitToRecordingDays(platform::ui::MonthCalendar* calendar)
{
    if (calendar)
        calendar->setDateRange(QDate(1970, 1, 2), QDate(2037, 12, 31));
}

std::optional<int64_t> localTime(const QDate& day, int secondsOfDay)
{
    if (!day.isValid())
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = day.year() - 1900;
    fields.tm_mon = day.month() - 1;
    fields.tm_mday = day.day();
    // For example, 86399 seconds give 23 hours, 1439 % 60 = 59 minutes and 59 seconds.
    fields.tm_hour = secondsOfDay / 3600;
    fields.tm_min = secondsOfDay / 60 % 60;
    fields.tm_sec = secondsOfDay % 60;
    // A value of -1 lets mktime decide on daylight saving time itself.
    fields.tm_isdst = -1;
    errno = 0;
    const std::time_t seconds = std::mktime(&fields);
    // -1 is also a valid result (one second before 1970), so only a -1 with errno set, which was
    // cleared first, counts as failure.
    if (seconds == std::time_t(-1) && errno != 0)
        return std::nullopt;
    return int64_t(seconds);
}

} // namespace playback
