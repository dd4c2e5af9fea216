/*
 * Writes a per-process JSON screen description into the temp directory and points Qt's offscreen
 * platform at it through QT_QPA_PLATFORM, removing the file at destruction.
 */
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// Points the offscreen platform at one 1280 x 1024 display named DISPLAY1; before QApplication.
class OffscreenDisplay {
public:
    // These repeat the width and height written into the JSON text below.
    static constexpr int Width = 1280;
    static constexpr int Height = 1024;

    OffscreenDisplay()
    {
        std::ofstream(file_) << R"({"screens": [{"name": "DISPLAY1", "x": 0, "y": 0, "width": 1280,
            "height": 1024, "logicalDpi": 96, "dpr": 1}]})";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file_.string()).c_str(), 1);
    }
    ~OffscreenDisplay() { std::filesystem::remove(file_); }
    OffscreenDisplay(const OffscreenDisplay&) = delete;
    OffscreenDisplay& operator=(const OffscreenDisplay&) = delete;

private:
    // The process id in the name keeps test processes running side by side from sharing one file.
    std::filesystem::path file_ = std::filesystem::temp_directory_path() /
                                  ("zv_offscreen_screens_" + std::to_string(::getpid()) + ".json");
};

} // namespace testsupport
