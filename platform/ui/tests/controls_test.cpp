// The common controls as dialog templates make them and as the operator uses them.
#include "platform/ui/dialog.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/time_picker.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTextCharFormat>

#include <vector>

namespace {

using namespace platform::ui;

constexpr int kCalendar = 300;
constexpr int kTime = 301;
constexpr int kList = 302;
constexpr int kTabs = 303;

constexpr ControlTemplate kControls[] = {
    {ControlClass::MonthCalendar, kCalendar, 10, 10, 260, 190, nullptr, StyleNone},
    {ControlClass::TimePicker, kTime, 10, 210, 110, 26, nullptr, StyleNone},
    {ControlClass::ListView, kList, 280, 10, 310, 300, nullptr, StyleNone},
    {ControlClass::TabControl, kTabs, 10, 250, 260, 160, nullptr, StyleNone},
};
constexpr DialogTemplate kDialog{
    700, L"Controls", 600, 420, DialogPopup, kControls, int(std::size(kControls))};

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dialog.createFrom(kDialog));
        dialog.show();
    }

    static void press(QWidget* target, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    static void sendMouse(QWidget* target, QPoint at, std::initializer_list<QEvent::Type> steps,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF global = target->mapToGlobal(QPointF(at));
        for (QEvent::Type step : steps) {
            QMouseEvent event(step, QPointF(at), global, Qt::LeftButton,
                              step == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
            QApplication::sendEvent(target, &event);
        }
    }
    static void click(ReportListView* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendMouse(list->viewport(), list->visualRect(list->model()->index(row, 1)).center(),
                  {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}, modifiers);
    }
    static void doubleClick(ReportListView* list, int row)
    {
        sendMouse(list->viewport(), list->visualRect(list->model()->index(row, 1)).center(),
                  {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                   QEvent::MouseButtonRelease});
    }
    static std::vector<ReportListView::Row> fourRows()
    {
        std::vector<ReportListView::Row> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back({{L"file" + std::to_wstring(i) + L".mp4", L"12:00"}, QString("/media/%1").arg(i)});
        return rows;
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

TEST_F(ControlsTest, ReportListViewShowsTitledColumnsAndSelectsWholeRows)
{
    auto* list = dialog.item<ReportListView>(kList);
    ASSERT_NE(list, nullptr);
    using A = ReportListView::Alignment;
    EXPECT_EQ(list->insertColumn(0, L"filename", A::Center, 150), 0);
    EXPECT_EQ(list->insertColumn(5, L"duration", A::Right, 60), 1);
    EXPECT_EQ(list->insertColumn(1, L"time", A::Left, 90), 1);
    list->setGridLines(true);
    EXPECT_TRUE(list->showGrid());
    ASSERT_EQ(list->columnCount(), 3);
    const std::vector<std::pair<QString, int>> titles{{"filename", 150}, {"time", 90}, {"duration", 60}};
    const Qt::Alignment alignments[] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(), titles[size_t(column)].first);
        EXPECT_EQ(list->columnWidth(column), titles[size_t(column)].second);
        EXPECT_EQ(
            Qt::Alignment(list->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                Qt::AlignHorizontal_Mask,
            alignments[column]);
    }

    std::vector<int> doubleClicked, columnsClicked;
    int selectionChanges = 0;
    list->setDoubleClickHandler([&](int row) { doubleClicked.push_back(row); });
    list->setColumnClickHandler([&](int column) { columnsClicked.push_back(column); });
    list->setSelectionChangedHandler([&] { ++selectionChanges; });

    list->setItems(fourRows());
    ASSERT_EQ(list->itemCount(), 4);
    // The texts were given for the first and the third column: the second stays empty.
    EXPECT_EQ(list->itemText(2, 0), L"file2.mp4");
    EXPECT_EQ(list->itemText(2, 1), L"12:00");
    EXPECT_EQ(list->itemText(2, 2), L"");
    EXPECT_EQ(list->itemData(3).toString(), "/media/3");
    EXPECT_FALSE(list->itemData(4).isValid());
    EXPECT_EQ(Qt::Alignment(list->model()->index(0, 0).data(Qt::TextAlignmentRole).toInt()) &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // Click, then Ctrl-click: two whole rows, ascending however they were picked.
    click(list, 3);
    click(list, 1, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems(), (std::vector<int>{1, 3}));
    EXPECT_GT(selectionChanges, 0);
    doubleClick(list, 2);
    EXPECT_EQ(doubleClicked, std::vector<int>{2});

    // New rows come in one step, with nothing selected.
    std::vector<ReportListView::Row> two = fourRows();
    two.resize(2);
    list->setItems(std::move(two));
    EXPECT_EQ(list->itemCount(), 2);
    EXPECT_TRUE(list->selectedItems().empty());

    EXPECT_TRUE(list->setItemText(1, 2, L"00:00:05s"));
    EXPECT_EQ(list->itemText(1, 2), L"00:00:05s");
    EXPECT_FALSE(list->setItemText(1, 3, L"beyond"));
    EXPECT_EQ(list->insertItem(0, {{L"first"}, 7}), 0);
    EXPECT_EQ(list->itemText(0, 0), L"first");
    EXPECT_EQ(list->itemData(0).toInt(), 7);
    EXPECT_TRUE(list->deleteItem(0));
    EXPECT_FALSE(list->deleteItem(5));
    EXPECT_EQ(list->itemText(0, 0), L"file0.mp4");

    // With single selection a Ctrl-click replaces the row.
    list->setMultipleSelection(false);
    click(list, 0);
    click(list, 1, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems(), std::vector<int>{1});
    list->setItemSelected(1, false);
    EXPECT_TRUE(list->selectedItems().empty());

    QHeaderView* header = list->horizontalHeader();
    sendMouse(header->viewport(), QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2),
              {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
    EXPECT_EQ(columnsClicked, std::vector<int>{2});

    list->deleteAllItems();
    EXPECT_EQ(list->itemCount(), 0);
}

TEST_F(ControlsTest, TabControlTellsTheTabLeftThenTheTabChosenOnlyForTheOperatorsChoice)
{
    auto* tabs = dialog.item<TabControl>(kTabs);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), -1);
    EXPECT_EQ(tabs->insertItem(0, L"Event"), 0);
    EXPECT_EQ(tabs->insertItem(9, L"Media"), 1);
    EXPECT_EQ(tabs->itemCount(), 2);
    EXPECT_EQ(tabs->itemText(1), L"Media");
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The display area lies below the tabs and inside the control.
    const QRect area = tabs->displayArea();
    EXPECT_GE(area.top(), tabs->tabBar()->geometry().bottom());
    EXPECT_TRUE(tabs->rect().contains(area));
    EXPECT_GT(area.height(), 100);

    std::vector<std::string> told;
    tabs->setSelectionChangingHandler(
        [&](int leaving) { told.push_back("leaving " + std::to_string(leaving)); });
    tabs->setSelectionChangedHandler([&](int chosen) { told.push_back("chosen " + std::to_string(chosen)); });
    QTabBar* bar = tabs->tabBar();
    sendMouse(bar, bar->tabRect(1).center(), {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(told, (std::vector<std::string>{"leaving 0", "chosen 1"}));

    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(told.size(), 2u);
    sendMouse(bar, bar->tabRect(1).center(), {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
    EXPECT_EQ(told, (std::vector<std::string>{"leaving 0", "chosen 1", "leaving 0", "chosen 1"}));
}

} // namespace
