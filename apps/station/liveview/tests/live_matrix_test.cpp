// The main window on a 1280 x 1024 offscreen display with the real control library and four
// stand-in cameras of different codecs on channels 1 to 4.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/layouts.h"
#include "apps/station/liveview/tests/live_station.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/popup_menu.h"

#include <QTimer>

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::OffscreenDisplay;

namespace {

constexpr int CameraCount = 4;
constexpr std::array<simcam::VideoCodec, CameraCount> codecs{
    simcam::VideoCodec::H264, simcam::VideoCodec::Jpeg, simcam::VideoCodec::Mpeg4, simcam::VideoCodec::H263};

class LiveMatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LiveStation::registerControl());
        std::string error;
        for (int k = 0; k < CameraCount; ++k) {
            simcam::CameraConfig camera;
            camera.path = "cam" + std::to_string(k + 1);
            camera.video = codecs[k];
            camera.width = 320;
            camera.height = 240;
            camera.fps = 15;
            ASSERT_TRUE(server.addCamera(camera, error)) << error;
        }
        ASSERT_TRUE(server.start(error)) << error;
        station = std::make_unique<LiveStation>(server.port(), CameraCount, 4);
        ASSERT_NE(station->form().getState(), FormFailed);
    }

    // Every numbered cell moves: a later grab differs from the first in each of them.
    void expectMoving(const std::vector<int>& numbers) const
    {
        const QImage first = station->grabWindow();
        EXPECT_EQ(station->cellsUnchangedFrom(first, numbers, 15s), std::vector<int>{})
            << "cells that did not move";
    }

    TempHome home;
    simcam::Server server;
    std::unique_ptr<LiveStation> station;
};

TEST_F(LiveMatrixTest, LayoutFourShowsFourMovingPicturesAndLayoutsRearrangeThem)
{
    KLV::MainForm& form = station->form();
    const std::vector<int> live{1, 2, 3, 4};
    const QImage idle = station->grabWindow();
    ASSERT_EQ(station->cellsUnchangedFrom(idle, live, 15s), std::vector<int>{})
        << "cells that never showed video";
    expectMoving(live);

    // Layout 1: viewer 1 alone filling the one cell, still live.
    ASSERT_TRUE(KLV::ViewerLayout1::getInstance()->arrange(form.getViewMode(), form.getViewer(1)));
    EXPECT_EQ(form.getLayout(), KLV::ViewerLayout1::getInstance());
    const KLV::LayoutGrid one =
        KLV::layoutGrid(1, 1, KLV::ViewerMode::Normal, OffscreenDisplay::Width, OffscreenDisplay::Height);
    EXPECT_EQ(station->cellOf(1), QRect(one.originX, one.originY, one.cellWidth, one.cellHeight));
    for (int number = 2; number <= CameraCount; ++number)
        EXPECT_FALSE(station->isShown(number)) << "viewer " << number;
    expectMoving({1});

    // Layout 9 in full screen: viewers 1 to 9 over the whole display, the four cameras live.
    ASSERT_TRUE(KLV::ViewerLayout9::getInstance()->arrange(form.getViewMode(), form.getViewer(1)));
    form.setViewMode(KLV::ViewerMode::FullScreen);
    const KLV::LayoutGrid nine =
        KLV::layoutGrid(3, 3, KLV::ViewerMode::FullScreen, OffscreenDisplay::Width, OffscreenDisplay::Height);
    for (int k = 0; k < 9; ++k) {
        const QRect cell(nine.originX + (k % 3) * nine.cellWidth, nine.originY + (k / 3) * nine.cellHeight,
                         nine.cellWidth, nine.cellHeight);
        EXPECT_TRUE(cell.contains(station->cellOf(k + 1))) << "viewer " << k + 1;
        EXPECT_TRUE(station->isShown(k + 1)) << "viewer " << k + 1;
    }
    expectMoving(live);
}

// An operator watches one camera over the whole monitor through the viewer's popup menu and comes
// back to the matrix, which goes on showing live video; the main window's modal run, the program's
// own loop, goes on throughout although the window is hidden meanwhile.
TEST_F(LiveMatrixTest, AViewerGoesFullScreenThroughItsPopupAndBack)
{
    KLV::MainForm& form = station->form();
    expectMoving({1});
    QWidget* control = form.getViewer(1)->hostedControl()->widget();
    // Every viewer's control has a full-screen window; the one shown, if any.
    const auto fullScreenWindow = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "VideoRenderScreen" && widget->isVisible())
                return widget;
        return static_cast<QWidget*>(nullptr);
    };
    const auto chooseFullScreen = [](QMenu& menu) { testsupport::pickMenuItem(menu, "Full Screen"); };
    const auto toFullScreenAndBack = [&] {
        ASSERT_TRUE(testsupport::withPopupMenu(control, {20, 20}, chooseFullScreen));
        ASSERT_TRUE(live_station::processEventsUntil(
            [&] { return fullScreenWindow() != nullptr && !form.isVisible(); }));
        EXPECT_EQ(fullScreenWindow()->geometry(),
                  QRect(0, 0, OffscreenDisplay::Width, OffscreenDisplay::Height));
        EXPECT_TRUE(form.isRunningModal());

        ASSERT_TRUE(testsupport::withPopupMenu(fullScreenWindow(), {640, 512}, chooseFullScreen));
        ASSERT_TRUE(live_station::processEventsUntil(
            [&] { return form.isVisible() && fullScreenWindow() == nullptr; }));
        expectMoving({1, 2, 3, 4});
    };
    // The run ends from its own loop once the operator is back: a run that ended meanwhile
    // returns before that and with another code.
    constexpr int kEnded = 7;
    QTimer::singleShot(0, &form, [&] {
        toFullScreenAndBack();
        QTimer::singleShot(0, &form, [shown = &form] { shown->endModal(kEnded); });
    });
    EXPECT_EQ(form.runModal(), kEnded);
}

} // namespace
