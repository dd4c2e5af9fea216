// The report list view with real mouse events on the offscreen platform.
#include "platform/ui/list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

namespace {

using platform::ui::ListView;

void click(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool twice = false)
{
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button, modifiers);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &release);
    if (twice) {
        QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(at), global, button, button, modifiers);
        QApplication::sendEvent(target, &again);
        QApplication::sendEvent(target, &release);
    }
}

class ListViewTest : public ::testing::Test {
protected:
    ListViewTest()
    {
        list.resize(400, 300);
        list.insertColumn(0, L"Index", ListView::Alignment::Left, 45);
        list.insertColumn(1, L"IP", ListView::Alignment::Right, 140);
        list.insertColumn(1, L"Name", ListView::Alignment::Center, 150);
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(list.insertItem(row, L"00" + std::to_wstring(row)), row);
            list.setItemText(row, 1, L"camera " + std::to_wstring(row));
            list.setItemText(row, 2, L"10.0.0." + std::to_wstring(row));
        }
        list.show();
    }
    // The middle of a row's cell in the viewport.
    QPoint cellPoint(int row, int column = 1) const
    {
        return list.visualRect(list.model()->index(row, column)).center();
    }

    ListView list;
};

TEST_F(ListViewTest, ColumnsHaveTheirTitleAlignmentAndWidthAndRowsTheirTexts)
{
    ASSERT_EQ(list.columnCount(), 3);
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Name");
    EXPECT_EQ(list.columnWidth(0), 45);
    EXPECT_EQ(list.columnWidth(1), 150);
    EXPECT_EQ(list.columnWidth(2), 140);
    EXPECT_EQ(list.item(0, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(list.item(0, 2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(list.itemCount(), 4);
    EXPECT_EQ(list.itemText(2, 1), L"camera 2");
    EXPECT_EQ(list.itemText(9, 1), L"");
    EXPECT_FALSE(list.setItemText(9, 1, L"x"));
    EXPECT_EQ(list.insertItem(99, L"end"), 4);
    EXPECT_TRUE(list.deleteItem(0));
    EXPECT_FALSE(list.deleteItem(7));
    EXPECT_EQ(list.itemText(0, 0), L"001");
    list.deleteAllItems();
    EXPECT_EQ(list.itemCount(), 0);
    EXPECT_EQ(list.columnCount(), 3);
}

TEST_F(ListViewTest, FullRowsAreSelectedOneOrSeveralAtATime)
{
    list.setFullRowSelect(true);
    list.setGridLines(true);
    EXPECT_TRUE(list.showGrid());
    std::vector<int> selected;
    list.onItemSelected([&](int row) { selected.push_back(row); });
    click(list.viewport(), cellPoint(1));
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(list.item(1, 2)->isSelected()) << "the whole row";
    click(list.viewport(), cellPoint(3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(list.selectedRows(), std::vector<int>{3}) << "one at a time";

    list.setMultipleSelection(true);
    click(list.viewport(), cellPoint(0), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 3}));
    EXPECT_EQ(list.firstSelectedRow(), 0);
    EXPECT_EQ(selected, (std::vector<int>{1, 3, 0}));
    list.selectItem(2);
    EXPECT_EQ(list.selectedRows(), std::vector<int>{2});
    list.selectItem(-1);
    EXPECT_EQ(list.firstSelectedRow(), -1);
}

TEST_F(ListViewTest, ColumnClicksDoubleClicksAndRightClicksReachTheOwner)
{
    list.setFullRowSelect(true);
    std::vector<int> columns, doubled;
    std::vector<std::pair<int, QPoint>> right;
    list.onColumnClick([&](int column) { columns.push_back(column); });
    list.onDoubleClick([&](int row) { doubled.push_back(row); });
    list.onRightClick([&](int row, QPoint at) { right.emplace_back(row, at); });

    QHeaderView* header = list.horizontalHeader();
    click(header->viewport(), QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    click(list.viewport(), cellPoint(2), Qt::LeftButton, Qt::NoModifier, true);
    click(list.viewport(), cellPoint(1), Qt::RightButton);
    EXPECT_EQ(list.firstSelectedRow(), 1) << "a right click selects its row";
    click(list.viewport(), QPoint(20, list.viewport()->height() - 5), Qt::RightButton);
    EXPECT_EQ(columns, std::vector<int>{2});
    EXPECT_EQ(doubled, std::vector<int>{2});
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].first, 1);
    EXPECT_EQ(right[0].second, list.viewport()->mapToGlobal(cellPoint(1)));
    EXPECT_EQ(right[1].first, -1) << "below the rows";
}

} // namespace
