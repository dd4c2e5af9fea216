// The common controls as dialog templates make them and as the operator uses them.
#include "platform/ui/dialog.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/time_picker.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QTextCharFormat>

#include <vector>

namespace {

using namespace platform::ui;

constexpr int kCalendar = 300;
constexpr int kTime = 301;

constexpr ControlTemplate kControls[] = {
    {ControlClass::MonthCalendar, kCalendar, 10, 10, 260, 190, nullptr, StyleNone},
    {ControlClass::TimePicker, kTime, 10, 210, 110, 26, nullptr, StyleNone},
};
constexpr DialogTemplate kDialog{
    700, L"Controls", 600, 420, DialogPopup, kControls, int(std::size(kControls))};

class ControlsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.createFrom(kDialog)); }

    static void press(QWidget* target, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    Dialog dialog{kDialog.id, nullptr};
};

TEST_F(ControlsTest, MonthCalendarMarksTodayAndTellsOnlyTheOperatorsPicks)
{
    auto* calendar = dialog.item<MonthCalendar>(kCalendar);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->geometry(), QRect(10, 10, 260, 190));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->markedDay(), today);
    EXPECT_EQ(calendar->dateTextFormat(today).fontWeight(), QFont::Bold);

    std::vector<QDate> picked;
    calendar->setDaySelectedHandler([&](const QDate& day) { picked.push_back(day); });
    const QDate spring(2024, 3, 5);
    calendar->selectDay(spring);
    EXPECT_EQ(calendar->selectedDay(), spring);
    EXPECT_EQ(calendar->monthShown(), 3);
    EXPECT_TRUE(picked.empty());

    // The operator moves one day on with the keyboard in the calendar's table.
    auto* table = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(table, nullptr);
    press(table, Qt::Key_Right);
    EXPECT_EQ(picked, std::vector<QDate>{QDate(2024, 3, 6)});

    calendar->selectToday();
    EXPECT_EQ(calendar->selectedDay(), today);
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(ControlsTest, TimePickerShowsAndTakesTheTimeOfDayInItsFormat)
{
    auto* picker = dialog.item<TimePicker>(kTime);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->displayFormat(), "HH:mm:ss");
    EXPECT_TRUE(picker->setTimeOfDay(23, 59, 59));
    EXPECT_EQ(picker->secondsOfDay(), 86399);
    EXPECT_EQ(picker->text(), "23:59:59");
    EXPECT_FALSE(picker->setTimeOfDay(24, 0, 0));
    EXPECT_EQ(picker->secondsOfDay(), 86399);

    // The operator steps the hour down with the arrow key.
    picker->setTimeOfDay(7, 5, 9);
    picker->setSelectedSection(QDateTimeEdit::HourSection);
    press(picker, Qt::Key_Down);
    EXPECT_EQ(picker->text(), "06:05:09");
    EXPECT_EQ(picker->secondsOfDay(), 6 * 3600 + 5 * 60 + 9);

    picker->setFormat(L"HH:mm");
    EXPECT_EQ(picker->text(), "06:05");
}

} // namespace
