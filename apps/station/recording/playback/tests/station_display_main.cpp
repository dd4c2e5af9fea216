// main() of the playback's GUI tests: one application object on an offscreen display large enough
// for the station's main window.
#include <gtest/gtest.h>

#include <QApplication>

#include "apps/station/liveview/tests/offscreen_display.h"

int main(int argc, char** argv)
{
    live_station::OffscreenDisplay display;
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
