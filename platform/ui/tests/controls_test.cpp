// The common controls as dialog templates make them and as the operator uses them.
#include "platform/ui/dialog.h"
#include "platform/ui/month_calendar.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QTextCharFormat>

#include <vector>

namespace {

using namespace platform::ui;

constexpr int kCalendar = 300;

constexpr ControlTemplate kControls[] = {
    {ControlClass::MonthCalendar, kCalendar, 10, 10, 260, 190, nullptr, StyleNone},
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

} // namespace
