/*
 * Reads and writes a channel's recording schedules as one configuration string under that
 * channel's section. Entries are separated by ';' and each holds six comma-separated integers in
 * the order minute, hour, day of month, month, weekday, duration. load parses the string with
 * entries and fieldValue, has the channel create a schedule for each entry, and keeps only those
 * with all six fields that the channel accepts. save turns every schedule of the channel back into
 * text with format. RecScheduleDAO is a single instance guarded by a mutex, made on the first
 * getInstance call and deleted by release.
 */
#include "apps/station/recording/rec_schedule_dao.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <iterator>
#include <mutex>
#include <optional>

#include "apps/station/core/config/configuration_file.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_dao.h"
#include "apps/station/recording/rec_schedule.h"

namespace RecScheduleText {
namespace {

// Splits at every separator and keeps empty pieces: "a,,b" gives "a", "", "b", and an empty text
// gives one empty piece.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t begin = 0;
    for (size_t end = text.find(separator); end != std::wstring::npos; end = text.find(separator, begin)) {
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    parts.push_back(text.substr(begin));
    return parts;
}

} // namespace

// Empty entries from a leading, trailing or doubled ';' are dropped, so "1,2;;" gives one entry.
// Fields within an entry are not trimmed here.
std::vector<std::vector<std::wstring>> entries(const std::wstring& value)
{
    std::vector<std::vector<std::wstring>> result;
    for (const std::wstring& entry : split(value, L';')) {
        if (!entry.empty())
            result.push_back(split(entry, L','));
    }
    return result;
}

// Reads leading whitespace, one optional sign, then digits up to the first non-digit; no digits
// give 0. The result is clamped, so "99999999999" gives INT32_MAX and "-2147483648" stays exact.
int32_t fieldValue(const std::wstring& field)
{
    size_t at = 0;
    while (at < field.size() && std::iswspace(field[at]))
        ++at;
    const bool negative = at < field.size() && field[at] == L'-';
    if (at < field.size() && (field[at] == L'-' || field[at] == L'+'))
        ++at;
    int64_t magnitude = 0;
    for (; at < field.size() && field[at] >= L'0' && field[at] <= L'9'; ++at) {
        magnitude = magnitude * 10 + (field[at] - L'0');
        // Stopping once past 2^31 keeps the magnitude far below the int64 limit, however many
        // digits follow, and the clamp still gives the right bound.
        if (magnitude > int64_t(INT32_MAX) + 1)
            break;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool apply(const std::vector<std::wstring>& fields, Schedule& schedule)
{
    using Setter = int32_t (Schedule::*)(int32_t);
    constexpr Setter setters[] = {&Schedule::setMinute, &Schedule::setHour,    &Schedule::setDayOfMonth,
                                  &Schedule::setMonth,  &Schedule::setWeekday, &Schedule::setDuration};
    // Sets as many fields as are given, in setter order, even when there are too few or too many.
    // Only exactly six counts as success, so a short entry still changes the schedule, which load
    // then releases.
    for (size_t index = 0; index < fields.size() && index < std::size(setters); ++index)
        (schedule.*setters[index])(fieldValue(fields[index]));
    return fields.size() == std::size(setters);
}

// The inverse of entries and apply: six values joined by ',' per schedule and schedules joined by
// ';'. For example, values 5,6,0,0,1,60 give "5,6,0,0,1,60", and no schedules give an empty
// string.
std::wstring format(const std::vector<const Schedule*>& schedules)
{
    std::wstring text;
    for (const Schedule* schedule : schedules) {
        if (!text.empty())
            text += L';';
        for (int32_t value : {schedule->getMinute(), schedule->getHour(), schedule->getDayOfMonth(),
                              schedule->getMonth(), schedule->getWeekday(), schedule->getDuration()})
            text += std::to_wstring(value) + L',';
        // Drops the comma after the sixth value.
        text.pop_back();
    }
    return text;
}

} // namespace RecScheduleText

namespace {
std::mutex instanceMutex;
RecScheduleDAO* instance = nullptr;
} // namespace

RecScheduleDAO* RecScheduleDAO::getInstance()
{
    std::lock_guard lock(instanceMutex);
    // The instance is created on first use while the mutex is held, so concurrent first calls
    // share one object.
    if (instance == nullptr)
        instance = new RecScheduleDAO();
    return instance;
}

RecScheduleDAO::~RecScheduleDAO() = default;

// The shared pointer is cleared only if it is this object, but this is deleted in every case. The
// caller must not use the pointer afterwards, and the next getInstance makes a new instance.
bool RecScheduleDAO::release()
{
    {
        std::lock_guard lock(instanceMutex);
        if (instance == this)
            instance = nullptr;
    }
    delete this;
    return true;
}

bool RecScheduleDAO::load(KLV::Channel* channel, const wchar_t* configName)
{
    // A missing channel or a file that cannot be opened counts as success with nothing loaded. An
    // absent key reads as empty and gives no entries.
    if (channel == nullptr)
        return true;
    const std::optional<ConfigurationFile> file = ConfigurationFile::open(configName);
    if (!file)
        return true;
    const std::wstring value = file->readWholeString(KLV::channelSectionName(channel->getNumber()).c_str(),
                                                     RecScheduleText::Key, L"");
    for (const std::vector<std::wstring>& fields : RecScheduleText::entries(value)) {
        RecSchedule* schedule = channel->createRecSchedule(0);
        // A schedule that cannot be created skips its entry without failing the load.
        if (schedule == nullptr)
            continue;
        // The schedule is released when its entry lacks six fields or the channel refuses it;
        // otherwise the channel keeps it.
        if (!RecScheduleText::apply(fields, *schedule) || !channel->addSchedule(schedule))
            schedule->release();
    }
    return true;
}

bool RecScheduleDAO::save(KLV::Channel* channel, const wchar_t* configName)
{
    // Unlike load, a missing channel or a file that cannot be opened fails the save.
    if (channel == nullptr)
        return false;
    const std::optional<ConfigurationFile> file = ConfigurationFile::open(configName);
    if (!file)
        return false;
    std::vector<const Schedule*> schedules;
    // Every schedule of the channel is gathered in index order and written as one value; with
    // none, the value is an empty string.
    for (int32_t index = 0; index < channel->getScheduleCount(); ++index)
        schedules.push_back(channel->getSchedule(index));
    return file->writeString(KLV::channelSectionName(channel->getNumber()).c_str(), RecScheduleText::Key,
                             RecScheduleText::format(schedules));
}
