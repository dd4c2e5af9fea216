// main() of the playback's GUI tests: one application object on an offscreen display of 1280 x 1024,
// large enough for the station's main window.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const auto screens = std::filesystem::temp_directory_path() /
                         ("playback_test_screens_" + std::to_string(::getpid()) + ".json");
    std::ofstream(screens)
        << R"({"screens": [{"name": "DISPLAY1", "x": 0, "y": 0, "width": 1280, "height": 1024,
        "logicalDpi": 96, "dpr": 1}]})";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove(screens);
    return result;
}
