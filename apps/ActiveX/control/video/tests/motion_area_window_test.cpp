// The motion-area editor's geometry: handles, drags, limits and the grid.
#include "apps/ActiveX/control/video/motion_area_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::ui::Rect;

struct Setup {
    int32_t gridWidth, gridHeight;
    int32_t clientWidth, clientHeight;
    Rect area; // x, y, right, bottom in grid units
};

// Applies the grid before the client size and the area, so the area is fitted to the grid as soon
// as it is set. setArea takes left, top, width and height, so the right/bottom Rect is passed
// through width() and height(): kSquare's {20, 20, 60, 60} becomes 20, 20, 40, 40.
void prepare(MDWindow& window, const Setup& setup)
{
    window.setGrid(setup.gridWidth, setup.gridHeight);
    window.setClientSize(setup.clientWidth, setup.clientHeight);
    window.setArea(setup.area.left, setup.area.top, setup.area.width(), setup.area.height());
}

// The name in what becomes the instantiated test's name. Each pointer position goes to trackMouse
// in order: the first picks the handle, the later ones drag it.
struct DragCase {
    const char* what;
    Setup setup;
    std::vector<std::pair<int32_t, int32_t>> pointer; // successive positions, left button down
    Rect expected;
};

// A 100 x 100 grid in a 100 x 100 window, so one pixel is one grid unit and the area is 40 x 40 at
// (20, 20).
const Setup kSquare{100, 100, 100, 100, {20, 20, 60, 60}};

class MotionAreaDrag : public ::testing::TestWithParam<DragCase> {};

// The area is checked while the drag is still held; endDrag must then leave no handle selected.
TEST_P(MotionAreaDrag, EndsWhereTheTableSays)
{
    MDWindow window;
    prepare(window, GetParam().setup);
    for (const auto& [x, y] : GetParam().pointer)
        window.trackMouse(x, y);
    EXPECT_EQ(window.area(), GetParam().expected);
    window.endDrag();
    EXPECT_EQ(window.dragState(), MDWindow::kDragNone);
}

// Edges dragged past the opposite edge stop 10 units from it: pointer y 59 picks the bottom handle
// of 20..60, and moving it to y 5 leaves bottom 30 = top 20 + 10. A move keeps the area's size: 30
// wide, it stops at left 100 - 30 = 70 on the right and at left 0 on the left. (90, 90) is beyond
// every handle, so the later position moves nothing.
INSTANTIATE_TEST_SUITE_P(
    Drags, MotionAreaDrag,
    ::testing::Values(
        DragCase{"BottomEdgeAboveTheTopLeavesHeight10", kSquare, {{40, 59}, {40, 5}}, {20, 20, 60, 30}},
        DragCase{"TopEdgeBelowTheBottomLeavesHeight10", kSquare, {{40, 20}, {40, 95}}, {20, 50, 60, 60}},
        DragCase{"LeftEdgeOutwards", kSquare, {{20, 40}, {5, 40}}, {5, 20, 60, 60}},
        DragCase{"RightEdgeLeftOfTheLeftLeavesWidth10", kSquare, {{58, 40}, {3, 40}}, {20, 20, 30, 60}},
        DragCase{"CornerGrowsBothWays", kSquare, {{60, 60}, {90, 95}}, {20, 20, 90, 95}},
        // 704 x 576 grid in a 352 x 288 window: one pixel is two grid units.
        DragCase{"OnePixelMovesTwoUnits",
                 {704, 576, 352, 288, {150, 150, 250, 250}},
                 {{100, 100}, {101, 100}},
                 {152, 150, 252, 250}},
        DragCase{"AMovePastTheRightEdgeStopsAtGridWidthMinusWidth",
                 {100, 100, 100, 100, {10, 10, 40, 40}},
                 {{25, 25}, {500, 25}},
                 {70, 10, 100, 40}},
        DragCase{"APointerLeftOfTheWindowCountsAsItsEdge",
                 {100, 100, 100, 100, {10, 10, 40, 40}},
                 {{25, 25}, {-300, 25}},
                 {0, 10, 30, 40}},
        DragCase{"NowhereNearAHandleNothingMoves", kSquare, {{90, 90}, {10, 10}}, {20, 20, 60, 60}},
        DragCase{"AnEmptyClientAreaIgnoresThePointer",
                 {100, 100, 0, 0, {20, 20, 60, 60}},
                 {{40, 40}, {80, 80}},
                 {20, 20, 60, 60}}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.what); });

// state and cursor are what a single trackMouse at (x, y) must give; nullopt means trackMouse
// returns no cursor shape, as for the move region and for no handle.
struct HandleCase {
    int32_t x, y;
    MDWindow::DragState state;
    std::optional<Qt::CursorShape> cursor;
};

// For 20..60 the top handle covers y 18 to 23 (20 - 2 up to 20 + 4, exclusive), the bottom one 56
// to 61 (60 - 4 up to 60 + 2, exclusive), and x works the same way. The bottom-right corner handle
// is the only corner handle.
TEST(MotionArea, HandlesIncludeTheirLowerBoundAndExcludeTheirUpperOne)
{
    // The square (20, 20)-(60, 60): inside [24, 56), edges from 2 outside to 4 inside.
    const HandleCase cases[] = {
        {24, 24, MDWindow::kDragMove, std::nullopt},
        {55, 55, MDWindow::kDragMove, std::nullopt},
        {30, 18, MDWindow::kDragTop, Qt::SizeVerCursor},
        {30, 17, MDWindow::kDragNone, std::nullopt},
        {30, 23, MDWindow::kDragTop, Qt::SizeVerCursor},
        {30, 56, MDWindow::kDragBottom, Qt::SizeVerCursor},
        {30, 61, MDWindow::kDragBottom, Qt::SizeVerCursor},
        {30, 62, MDWindow::kDragNone, std::nullopt},
        {18, 30, MDWindow::kDragLeft, Qt::SizeHorCursor},
        {17, 30, MDWindow::kDragNone, std::nullopt},
        {23, 30, MDWindow::kDragLeft, Qt::SizeHorCursor},
        {56, 30, MDWindow::kDragRight, Qt::SizeHorCursor},
        {61, 30, MDWindow::kDragRight, Qt::SizeHorCursor},
        {62, 30, MDWindow::kDragNone, std::nullopt},
        {56, 56, MDWindow::kDragCorner, Qt::SizeFDiagCursor},
        {61, 61, MDWindow::kDragCorner, Qt::SizeFDiagCursor},
        {62, 61, MDWindow::kDragNone, std::nullopt},
        {20, 20, MDWindow::kDragNone, std::nullopt}, // the top-left corner is no handle
    };
    // A fresh window for each case, so no drag state picked by one case carries into the next.
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        MDWindow window;
        prepare(window, kSquare);
        EXPECT_EQ(window.trackMouse(c.x, c.y), c.cursor);
        EXPECT_EQ(window.dragState(), c.state);
    }
}

// The callback records every (area, editing) pair the window reports.
TEST(MotionArea, AnAreaSetBeforeAGridIsKeptUntilTheGridCutsAndMovesItIn)
{
    std::vector<std::pair<Rect, bool>> told;
    MDWindow window([&](Rect area, bool editing) { told.emplace_back(area, editing); });
    window.setArea(150, 130, 400, 300);
    EXPECT_EQ(window.area(), (Rect{150, 130, 550, 430}));
    // 150 + 400 = 550 is beyond any grid, yet with no grid the area is stored unfitted and
    // applied() stays false.
    EXPECT_FALSE(window.applied());
    window.setGrid(176, 144);
    EXPECT_TRUE(window.applied());
    // The 400 x 300 area is larger than the 176 x 144 grid, so it is cut to the grid's size and
    // moved to (0, 0).
    EXPECT_EQ(window.area(), (Rect{0, 0, 176, 144}));
    // With the grid applied a new rectangle is fitted at once; sizes below 1 and grids below 1
    // are not taken.
    window.setArea(170, -5, 20, 0);
    // Height 0 is raised to 1 and top -5 to 0; width 20 from left 170 would end at 190, so the
    // area moves left to 156..176.
    EXPECT_EQ(window.area(), (Rect{156, 0, 176, 1}));
    window.setGrid(0, -1);
    // The full 176 x 144 area still fits exactly, so setGrid(0, -1) left the grid unchanged.
    window.setArea(0, 0, 176, 144);
    EXPECT_EQ(window.area(), (Rect{0, 0, 176, 144}));
    // Switching editing on reports the current area together with editing true through the
    // callback.
    window.setEditing(true);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), std::make_pair(Rect{0, 0, 176, 144}, true));
}

// 704 / 352 = 2 grid units per pixel, so 100, 50, 300 and 150 halve to 50, 25, 150 and 75.
TEST(MotionArea, TheWindowRectangleScalesGridUnitsToPixels)
{
    MDWindow window;
    prepare(window, {704, 576, 352, 288, {100, 50, 300, 150}});
    EXPECT_EQ(window.windowRect(), (Rect{50, 25, 150, 75}));
}

} // namespace
