// The Scheduling page through the configuration dialog, with the station's schedule machinery.
#include "apps/station/settings/app_cfg_schd_form.h"

#include "apps/station/settings/tests/configuration_dialog_fixture.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>

#include <optional>

namespace {

using KLV::AppCfgForm;
using KLV::AppCfgSchdForm;

// Fixture for the Scheduling page. Members are built in declaration order: the viewers first, then
// a recording service over the fixture's application with the system clock, then the dialog,
// opened at the Scheduling tab as the administrator, so the page exists only once the recording
// service does.
class AppCfgSchdFormTest : public ConfigurationDialogTest {
protected:
    // The channels release their schedules through the recording service: they go before it.
    ~AppCfgSchdFormTest() override { app.shutdown(); }
    // Reads the page's static instance on each call instead of keeping a pointer, so every helper
    // reaches the page the dialog currently shows.
    AppCfgSchdForm* page() const { return AppCfgSchdForm::instance(); }
    QListWidget* list() const { return page()->item<QListWidget>(AppCfgSchdForm::ScheduleList); }
    // Types the fields (minute, hour, day, month, duration; weekday index) and presses Add.
    void add(const wchar_t* minute, const wchar_t* hour, const wchar_t* day, const wchar_t* month,
             const wchar_t* duration, int weekday = 7)
    {
        page()->setItemText(AppCfgSchdForm::MinuteEdit, minute);
        page()->setItemText(AppCfgSchdForm::HourEdit, hour);
        page()->setItemText(AppCfgSchdForm::DayEdit, day);
        page()->setItemText(AppCfgSchdForm::MonthEdit, month);
        page()->setItemText(AppCfgSchdForm::DurationEdit, duration);
        // The default index 7 puts "*" in the weekday place of the item text, as in "59 8 29 2 *
        // 3600", while index 1 is stored as weekday 1.
        page()->item<QComboBox>(AppCfgSchdForm::WeekdayBox)->setCurrentIndex(weekday);
        // onAdd either appends an item to the list or reports a message box, which the base
        // fixture records in boxes.
        page()->onAdd();
    }

    NoViewers viewers;
    StationRecording recording{app, TaskClock::system()};
    // The dialog opens last, after the recording service it schedules through already exists.
    AppCfgForm* form = openAt(AppCfgForm::Scheduling);
};

TEST_F(AppCfgSchdFormTest, FieldsAreCheckedBeforeAnItemIsAdded)
{
    // When message is empty the fields must be accepted, and item holds the exact text the new
    // list row must show.
    struct Case {
        const wchar_t* minute;
        const wchar_t* hour;
        const wchar_t* day;
        const wchar_t* month;
        const wchar_t* duration;
        std::optional<std::wstring> message; // none: accepted, with the item text
        const wchar_t* item = nullptr;
    };
    // The day limit follows the month: 30 with month 2 reports 1 to 29, 31 with month 4 reports 1
    // to 30, and 0 with any month reports 1 to 31. Accepted fields are normalised, so "07" is
    // listed as 7.
    const Case cases[] = {
        {L"60", L"*", L"*", L"*", L"*", L"Minute has to be 0 to 59."},
        {L"", L"*", L"*", L"*", L"*", L"Minute has to be 0 to 59."},
        {L"x", L"*", L"*", L"*", L"*", L"Minute has to be 0 to 59."},
        {L"*", L"24", L"*", L"*", L"*", L"Hour has to be 0 to 23."},
        {L"*", L"*", L"30", L"2", L"*", L"Day has to be 1 to 29."},
        {L"*", L"*", L"31", L"4", L"*", L"Day has to be 1 to 30."},
        {L"*", L"*", L"0", L"*", L"*", L"Day has to be 1 to 31."},
        {L"*", L"*", L"*", L"13", L"*", L"Month has to be 1 to 12."},
        {L"*", L"*", L"*", L"*", L"86401", L"Duration has to be 1 to 86400."},
        {L"59", L"8", L"29", L"2", L"3600", std::nullopt, L"59 8 29 2 * 3600"},
        {L"07", L"*", L"31", L"*", L"*", std::nullopt, L"7 * 31 * * *"},
    };
    for (const Case& c : cases) {
        // Labels each failure with the four date fields of the case that produced it.
        SCOPED_TRACE(
            testing::PrintToString(std::wstring(c.minute) + L" " + c.hour + L" " + c.day + L" " + c.month));
        // Cleared for each case, so a count of one means exactly this case's message.
        boxes.clear();
        // Accepted cases stay in the list, so each check is made against the count taken before
        // this add.
        const int before = list()->count();
        add(c.minute, c.hour, c.day, c.month, c.duration);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], *c.message);
            EXPECT_EQ(list()->count(), before);
        } else {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(list()->count(), before + 1);
            // An accepted item is appended at the end, at the old count.
            EXPECT_EQ(list()->item(before)->text().toStdWString(), c.item);
        }
    }
}

TEST_F(AppCfgSchdFormTest, ApplyMakesTheChannelsSchedulesEqualToTheList)
{
    // Adds three items at minutes 0, 10 and 20 past 8, each lasting 60 seconds, on weekday index
    // 1.
    for (int i = 0; i < 3; ++i)
        add(std::to_wstring(i * 10).c_str(), L"8", L"*", L"*", L"60", 1);
    // apply copies the list into channel 1, in list order, so schedule 2 is the third item: minute
    // 20, weekday 1.
    ASSERT_TRUE(form->apply());
    KLV::Channel* channel = KLV::getChannel(1);
    ASSERT_EQ(channel->getScheduleCount(), 3);
    EXPECT_EQ(channel->getSchedule(2)->getMinute(), 20);
    EXPECT_EQ(channel->getSchedule(2)->getWeekday(), 1);

    // After row 0 (minute 0) is removed, row 1 is the minute-20 item, so only the minute-10 item
    // is left for apply to keep.
    list()->setCurrentRow(0);
    page()->onRemove();
    list()->setCurrentRow(1);
    page()->onRemove();
    ASSERT_EQ(list()->count(), 1);
    ASSERT_TRUE(form->apply());
    ASSERT_EQ(channel->getScheduleCount(), 1);
    EXPECT_EQ(channel->getSchedule(0)->getMinute(), 10);

    // One item is already listed, so MaxItems - 1 more adds fill the list, and the next add is
    // refused with "FULL!".
    for (int i = 1; i < AppCfgSchdForm::MaxItems; ++i)
        add(L"*", L"*", L"*", L"*", L"*");
    boxes.clear();
    add(L"*", L"*", L"*", L"*", L"*");
    EXPECT_EQ(list()->count(), AppCfgSchdForm::MaxItems);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"FULL!");
}

TEST_F(AppCfgSchdFormTest, AScheduleTheChannelRefusesIsReleased)
{
    add(L"0", L"8", L"*", L"*", L"60");
    // Without a main window the channel takes no schedule.
    KLV::setChannelViewers(nullptr);
    // apply still reports success although the channel refuses the schedule; the refused schedule
    // ends up on no channel.
    EXPECT_TRUE(form->apply());
    KLV::setChannelViewers(&viewers);
    EXPECT_EQ(KLV::getChannel(1)->getScheduleCount(), 0);
}

} // namespace
