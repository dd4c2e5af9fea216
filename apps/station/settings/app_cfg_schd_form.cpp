/*
 * Edits one channel's recording schedules on working copies. showChannel copies the channel's
 * schedules into copies_, whose first entries match the list row for row, and Add, Modify and
 * Remove change the copies and the list together from the five field edits and the weekday box.
 * The channel is changed only when applyChannel writes the copies back under the schedule task's
 * lock. copies_ grows only on show and add, so entries past the list's count are spare copies
 * reused later; the destructor releases them all.
 */
#include "apps/station/settings/app_cfg_schd_form.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/settings/settings_ids.h"
#include "platform/ui/message_box.h"
#include "shared/task.h"

#include <QComboBox>
#include <QListWidget>

#include <optional>

namespace KLV {

namespace {

// Box index of the any-weekday item, after the days at 0 to 6.
constexpr int32_t kAnyWeekday = 7;

std::wstring fieldText(int32_t value, bool any)
{
    return any ? L"*" : std::to_wstring(value);
}

// A field: "*" for any, else a decimal number with at least one leading digit (trailing text is
// dropped, "07" is 7). None for anything else: "" or "x" is no number and must not count as 0.
std::optional<int32_t> fieldValue(const std::wstring& text, bool& any)
{
    any = text == L"*";
    // A * field gives -1, the value stored for any.
    if (any)
        return -1;
    if (text.empty() || text[0] < L'0' || text[0] > L'9')
        return std::nullopt;
    // Stops at the first non-digit or once the value passes 100000000, so long digit runs cannot
    // overflow: "123abc" gives 123.
    int64_t value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && value <= 100000000; ++i)
        value = value * 10 + (text[i] - L'0');
    return static_cast<int32_t>(value);
}

// minute, hour, day of month, month, weekday and duration, "*" for any.
std::wstring itemTextOf(const RecSchedule& schedule)
{
    // A weekday outside 0 to 6 or a duration below 1 shows as *, as the other fields do below 0.
    return fieldText(schedule.getMinute(), schedule.getMinute() < 0) + L" " +
           fieldText(schedule.getHour(), schedule.getHour() < 0) + L" " +
           fieldText(schedule.getDayOfMonth(), schedule.getDayOfMonth() < 0) + L" " +
           fieldText(schedule.getMonth(), schedule.getMonth() < 0) + L" " +
           fieldText(schedule.getWeekday(), schedule.getWeekday() < 0 || schedule.getWeekday() > 6) + L" " +
           fieldText(schedule.getDuration(), schedule.getDuration() < 1);
}

} // namespace

AppCfgSchdForm::AppCfgSchdForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

AppCfgSchdForm::~AppCfgSchdForm()
{
    // Each copy came from RecSchedule::create and is handed back with release.
    for (RecSchedule* copy : copies_)
        copy->release();
}

void AppCfgSchdForm::onInitDialog()
{
    for (int32_t id : {HourEdit, MinuteEdit, MonthEdit, DayEdit, DurationEdit})
        setItemText(id, L"*");
    const std::pair<int32_t, int> texts[] = {
        {2601, SettingsString::HourLabel},      {2603, SettingsString::MinuteLabel},
        {2605, SettingsString::MonthLabel},     {2607, SettingsString::DayLabel},
        {2609, SettingsString::WeekdayLabel},   {AddButton, SettingsString::Add},
        {ModifyButton, SettingsString::Modify}, {RemoveButton, SettingsString::Remove},
    };
    for (const auto& [id, stringId] : texts)
        setItemText(id, loadString(stringId));
    if (auto* box = item<QComboBox>(WeekdayBox)) {
        for (int stringId = SettingsString::Sunday; stringId <= SettingsString::AnyWeekday; ++stringId)
            box->addItem(QString::fromStdWString(loadString(stringId)));
        box->setCurrentIndex(kAnyWeekday);
    }
    if (auto* list = item<QListWidget>(ScheduleList))
        connect(list, &QListWidget::currentRowChanged, this, [this] { onItemSelected(); });
}

bool AppCfgSchdForm::showChannel(Channel* channel)
{
    if (!channel)
        return false;
    channel_ = channel;
    if (auto* list = item<QListWidget>(ScheduleList)) {
        // Signals are blocked so clearing cannot fire currentRowChanged and reload the edits.
        const QSignalBlocker quiet(list);
        list->clear();
    }
    for (int32_t index = 0; index < channel->getScheduleCount(); ++index) {
        const RecSchedule* schedule = channel->getSchedule(index);
        // Copies are reused by index and created only when the channel holds more schedules than
        // copies_; a failed create leaves the list short.
        if (index >= static_cast<int32_t>(copies_.size())) {
            RecSchedule* copy = RecSchedule::create(schedule->getId());
            if (!copy)
                break;
            copies_.push_back(copy);
        }
        schedule->copyTo(copies_[index]);
        putItemText(-1, *copies_[index]);
    }
    return true;
}

void AppCfgSchdForm::onItemSelected()
{
    auto* list = item<QListWidget>(ScheduleList);
    const int row = list ? list->currentRow() : -1;
    if (row < 0 || row >= static_cast<int>(copies_.size()))
        return;
    const RecSchedule& copy = *copies_[row];
    setItemText(MinuteEdit, fieldText(copy.getMinute(), copy.getMinute() < 0));
    setItemText(HourEdit, fieldText(copy.getHour(), copy.getHour() < 0));
    setItemText(DayEdit, fieldText(copy.getDayOfMonth(), copy.getDayOfMonth() < 0));
    setItemText(MonthEdit, fieldText(copy.getMonth(), copy.getMonth() < 0));
    setItemText(DurationEdit, fieldText(copy.getDuration(), copy.getDuration() < 1));
    if (auto* box = item<QComboBox>(WeekdayBox))
        box->setCurrentIndex(copy.getWeekday() >= 0 && copy.getWeekday() <= 6 ? copy.getWeekday()
                                                                              : kAnyWeekday);
}

bool AppCfgSchdForm::validateFields()
{
    struct Field {
        int32_t id;
        int32_t min, max;
        int message;
    };
    const Field fields[] = {
        {MinuteEdit, 0, 59, SettingsString::MinuteRange},
        {HourEdit, 0, 23, SettingsString::HourRange},
        {DayEdit, 1, 31, SettingsString::DayRange},
        {MonthEdit, 1, 12, SettingsString::MonthRange},
        {DurationEdit, 1, 86400, SettingsString::DurationRange},
    };
    int32_t values[5] = {};
    bool any[5] = {};
    // Fields are checked in table order, so indexes 2 and 3 are day and month. An accepted field
    // is rewritten in normal form at once, so "07" shows as 7 even when a later field is refused.
    for (size_t i = 0; i < std::size(fields); ++i) {
        const std::optional<int32_t> value = fieldValue(itemText(fields[i].id), any[i]);
        if (!value || (!any[i] && (*value < fields[i].min || *value > fields[i].max))) {
            error_ = loadString(fields[i].message);
            return false;
        }
        values[i] = *value;
        setItemText(fields[i].id, fieldText(values[i], any[i]));
        // Day against month is checked once the month has been read, and only when both are
        // numbers. February with 30 or 31 and the 31st of April, June, September or November are
        // refused; 29 February passes. The weekday comes from the box and is not checked.
        const bool dayAndMonth = i == 3 && !any[2] && !any[3];
        if (dayAndMonth && values[3] == 2 && values[2] >= 30) {
            error_ = loadString(SettingsString::DayTo29);
            return false;
        }
        if (dayAndMonth && values[2] == 31 &&
            (values[3] == 4 || values[3] == 6 || values[3] == 9 || values[3] == 11)) {
            error_ = loadString(SettingsString::DayTo30);
            return false;
        }
    }
    return true;
}

void AppCfgSchdForm::fillSchedule(RecSchedule& schedule) const
{
    const auto number = [this](int32_t id, int32_t anyValue) {
        bool any = false;
        const std::optional<int32_t> value = fieldValue(itemText(id), any);
        // Any or unreadable text gives anyValue; both callers run validateFields first.
        return any || !value ? anyValue : *value;
    };
    schedule.setMinute(number(MinuteEdit, -1));
    schedule.setHour(number(HourEdit, -1));
    schedule.setDayOfMonth(number(DayEdit, -1));
    schedule.setMonth(number(MonthEdit, -1));
    const auto* box = item<QComboBox>(WeekdayBox);
    const int weekday = box ? box->currentIndex() : -1;
    // The any item at index 7, or no selection, stores -1.
    schedule.setWeekday(weekday >= 0 && weekday <= 6 ? weekday : -1);
    // For duration, any stores 0 rather than -1.
    schedule.setDuration(number(DurationEdit, 0));
}

void AppCfgSchdForm::putItemText(int32_t position, const RecSchedule& schedule)
{
    auto* list = item<QListWidget>(ScheduleList);
    if (!list)
        return;
    const QString text = QString::fromStdWString(itemTextOf(schedule));
    // Blocked so changing the text cannot reselect a row and reload the edits.
    const QSignalBlocker quiet(list);
    if (position < 0 || position >= list->count())
        list->addItem(text);
    else
        list->item(position)->setText(text);
}

void AppCfgSchdForm::showError() const
{
    platform::ui::messageBox(nullptr, error_, loadString(SettingsString::Error).c_str());
}

void AppCfgSchdForm::onAdd()
{
    auto* list = item<QListWidget>(ScheduleList);
    if (!channel_ || !list)
        return;
    // At most MaxItems rows. The check comes before validation, so a full list refuses even valid
    // fields.
    if (list->count() >= MaxItems) {
        platform::ui::messageBox(this, loadString(SettingsString::Full), L"");
        return;
    }
    if (!validateFields()) {
        showError();
        return;
    }
    const int32_t position = list->count();
    // A spare copy at the new position is reused; a new one, with id 0, is created only past the
    // end of copies_.
    if (position >= static_cast<int32_t>(copies_.size())) {
        RecSchedule* copy = RecSchedule::create(0);
        if (!copy)
            return;
        copies_.push_back(copy);
    }
    fillSchedule(*copies_[position]);
    putItemText(-1, *copies_[position]);
}

void AppCfgSchdForm::onModify()
{
    auto* list = item<QListWidget>(ScheduleList);
    const int row = list ? list->currentRow() : -1;
    if (row < 0 || row >= static_cast<int>(copies_.size()))
        return;
    if (!validateFields()) {
        showError();
        return;
    }
    fillSchedule(*copies_[row]);
    putItemText(row, *copies_[row]);
    list->setCurrentRow(row);
}

void AppCfgSchdForm::onRemove()
{
    auto* list = item<QListWidget>(ScheduleList);
    const int row = list ? list->currentRow() : -1;
    if (row < 0 || row >= list->count())
        return;
    // The list row and its copy are removed together so later rows stay matched to their copies.
    delete list->takeItem(row);
    if (row < static_cast<int>(copies_.size())) {
        copies_[row]->release();
        copies_.erase(copies_.begin() + row);
    }
}

bool AppCfgSchdForm::applyChannel()
{
    auto* list = item<QListWidget>(ScheduleList);
    if (!channel_ || !list)
        return false;
    // The schedule task reads the channel's schedules every second: change them under its lock.
    Task* task = AppObject::getInstance() ? AppObject::getInstance()->getScheduleTask() : nullptr;
    if (task)
        task->lock();
    // Only rows that have a copy are written. Example: 3 rows with 5 schedules held overwrites
    // schedules 0 to 2 and removes 4 then 3; 5 rows with 3 held overwrites 3 and appends 2.
    const int32_t items = std::min<int32_t>(list->count(), static_cast<int32_t>(copies_.size()));
    const int32_t held = channel_->getScheduleCount();
    for (int32_t index = 0; index < std::min(items, held); ++index)
        copies_[index]->copyTo(channel_->getSchedule(index));
    for (int32_t index = held; index < items; ++index) {
        RecSchedule* schedule = channel_->createRecSchedule(0);
        if (!schedule)
            break;
        copies_[index]->copyTo(schedule);
        // A schedule the channel refuses is released here, and appending stops.
        if (!channel_->addSchedule(schedule)) {
            schedule->release();
            break;
        }
    }
    // Removing from the end keeps the lower indexes in place. After a failed append the channel
    // holds fewer than items, so nothing is removed.
    for (int32_t index = channel_->getScheduleCount() - 1; index >= items; --index)
        channel_->removeSchedule(index);
    // Unlocked on every path past the lock; the result is true even when appending stopped short.
    if (task)
        task->unlock();
    return true;
}

void AppCfgSchdForm::enable(bool enabled)
{
    for (int32_t id : {HourEdit, MinuteEdit, MonthEdit, DayEdit, WeekdayBox, DurationEdit, 2613, ScheduleList,
                       AddButton, ModifyButton, RemoveButton})
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

void AppCfgSchdForm::onCommand(int id)
{
    if (id == AddButton)
        onAdd();
    else if (id == ModifyButton)
        onModify();
    else if (id == RemoveButton)
        onRemove();
}

} // namespace KLV
