#pragma once

#include "apps/station/settings/configuration_page.h"

#include <array>
#include <string>
#include <vector>

class RecSchedule;

namespace KLV {

class Channel;

// The Scheduling page of the configuration dialog: the recording schedules of the chosen channel.
// Add, Modify and Remove edit the page's working copies; Apply makes the channel's schedules equal
// to them. At most 10 items.
class AppCfgSchdForm : public ConfigurationPage<AppCfgSchdForm> {
public:
    static constexpr int32_t DialogId = 2600;
    static constexpr int32_t HourEdit = 2602;
    static constexpr int32_t MinuteEdit = 2604;
    static constexpr int32_t MonthEdit = 2606;
    static constexpr int32_t DayEdit = 2608;
    static constexpr int32_t WeekdayBox = 2610;
    static constexpr int32_t DurationEdit = 2612;
    static constexpr int32_t ScheduleList = 2614;
    static constexpr int32_t AddButton = 2615;
    static constexpr int32_t ModifyButton = 2616;
    static constexpr int32_t RemoveButton = 2617;
    static constexpr int32_t MaxItems = 10;

    // Releases the working copies.
    ~AppCfgSchdForm() override;

    virtual bool showChannel(Channel* channel);
    virtual bool applyChannel();
    virtual void onItemSelected();
    virtual void onAdd();
    virtual void onModify();
    virtual void onRemove();
    // Checks the five fields and writes each accepted number back in plain decimal; false, with the
    // error text set, at the first refused one.
    bool validateFields();
    void fillSchedule(RecSchedule& schedule) const;
    void enable(bool enabled) override;
    const std::wstring& errorText() const { return error_; }

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgSchdForm>;
    explicit AppCfgSchdForm(QWidget* parent);
    // Appends the schedule's item text (position outside the list) or replaces the item at position.
    void putItemText(int32_t position, const RecSchedule& schedule);
    void showError() const;

    Channel* channel_ = nullptr;
    std::vector<RecSchedule*> copies_;
    std::wstring error_;
};

} // namespace KLV
