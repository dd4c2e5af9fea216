// The main of the live-station tests: one 1280 x 1024 offscreen display, then the application.
#include <gtest/gtest.h>

#include "apps/station/liveview/tests/live_station.h"

int main(int argc, char** argv)
{
    live_station::OffscreenDisplay display;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
