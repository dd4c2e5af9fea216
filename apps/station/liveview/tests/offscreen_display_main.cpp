// main() of the station's window tests: one application object on the 1280 x 1024 offscreen
// display.
#include <gtest/gtest.h>

#include <QApplication>

#include "apps/station/liveview/tests/offscreen_display.h"

int main(int argc, char** argv)
{
    live_station::OffscreenDisplay display;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
