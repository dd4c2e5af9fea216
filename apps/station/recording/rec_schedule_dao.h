#pragma once

#include <string>
#include <vector>

class Schedule;

namespace KLV {
class Channel;
}

// The schedules of one channel as stored under key RecSchedule of its section: entries
// "minute,hour,day of month,month,weekday,duration" (-1: any) joined by ";".
namespace RecScheduleText {

inline constexpr wchar_t Key[] = L"RecSchedule";

// The entries of a stored value, each split into its fields; empty entries are left out.
std::vector<std::vector<std::wstring>> entries(const std::wstring& value);
// The integer of one field: leading blanks, a sign and digits; 0 without digits; a number
// beyond the 32-bit range is held at its end.
int32_t fieldValue(const std::wstring& field);
// Sets minute, hour, day of month, month, weekday and duration from the fields in that order
// (values out of range keep the schedule's); true when there are exactly six.
bool apply(const std::vector<std::wstring>& fields, Schedule& schedule);
std::wstring format(const std::vector<const Schedule*>& schedules);

} // namespace RecScheduleText

// Reads and writes the schedules of a channel in its section of a configuration file. One
// instance, created on first use.
class RecScheduleDAO {
public:
    static RecScheduleDAO* getInstance();

    RecScheduleDAO(const RecScheduleDAO&) = delete;
    RecScheduleDAO& operator=(const RecScheduleDAO&) = delete;
    virtual ~RecScheduleDAO();
    // Deletes the store and forgets the instance; true.
    virtual bool release();
    // Adds every well-formed stored entry to the channel as a new schedule (configName null: the
    // current configuration); true also when nothing was loaded. A missing file is created
    // empty.
    virtual bool load(KLV::Channel* channel, const wchar_t* configName);
    // Writes the channel's schedules; false for a null channel or a file that cannot be had or
    // written.
    virtual bool save(KLV::Channel* channel, const wchar_t* configName);

protected:
    RecScheduleDAO() = default;
};
