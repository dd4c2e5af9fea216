#pragma once

#include <string>
#include <vector>

// The picture files of the station, by the names its windows load them under "image/".

enum class Glyph {
    Exit,
    Play,
    Record,
    Snapshot,
    Rotate,
    FullScreen,
    Lock,
    Web,
    Config,
    Map,
    Log,
    Arrow, // number: direction in degrees clockwise from right
    Home,
    ZoomIn,
    ZoomOut,
    Speaker, // a toggle: off in name.gif, on in name_c.gif
    Minimise,
    Info,
    Layout, // number: viewers of the layout
    Number, // number: the channel
};

// The four looks of a button by the suffix of their files: as it is, pressed, under the mouse and
// disabled.
inline constexpr const char* kButtonLookSuffixes[] = {"", "_c", "_f", "_d"};

// A button, drawn in four looks: name.gif, name_c.gif, name_f.gif and name_d.gif.
struct ButtonPicture {
    std::string name;
    int width, height;
    Glyph glyph;
    int number;
    const char* label; // printed beside the glyph; null for none
};

struct BarPicture {
    const char* name;
    int width, height;
    bool vertical; // shaded from left to right instead of top to bottom
    const char* title;
};

inline constexpr char kCameraIconFile[] = "cam.gif";
inline constexpr int kCameraIconWidth = 44; // the eMap writes the number from x 10
inline constexpr int kCameraIconHeight = 20;
// The viewer's idle pictures: without a stream, and while it connects.
inline constexpr char kBackgroundFile[] = "background.bmp";
inline constexpr char kConnectingFile[] = "connecting.bmp";
inline constexpr int kIdlePictureWidth = 320;
inline constexpr int kIdlePictureHeight = 240;

inline std::vector<ButtonPicture> buttonPictures()
{
    std::vector<ButtonPicture> pictures = {
        {"btn_exit", 56, 49, Glyph::Exit, 0, nullptr},
        {"btn_move_ch_left", 31, 40, Glyph::Arrow, 180, nullptr},
        {"btn_move_ch_right", 31, 40, Glyph::Arrow, 0, nullptr},
        {"btn_play", 112, 55, Glyph::Play, 0, "Playback"},
        {"btn_record", 112, 55, Glyph::Record, 0, "Record"},
        {"btn_snapshot", 112, 55, Glyph::Snapshot, 0, "Snapshot"},
        {"btn_rotate", 112, 55, Glyph::Rotate, 0, "Rotate"},
        {"btn_full_scr", 112, 55, Glyph::FullScreen, 0, "Full Screen"},
        {"btn_lock", 112, 55, Glyph::Lock, 0, "Lock"},
        {"btn_ch_src_cfg", 112, 55, Glyph::Web, 0, "Web"},
        {"btn_app_cfg", 112, 55, Glyph::Config, 0, "Config"},
        {"btn_emap", 112, 55, Glyph::Map, 0, "eMap"},
        {"btn_ext_app", 112, 55, Glyph::Log, 0, "Log"},
        {"btn_move_cam_up", 38, 37, Glyph::Arrow, 270, nullptr},
        {"btn_move_cam_down", 38, 34, Glyph::Arrow, 90, nullptr},
        {"btn_move_cam_left", 39, 34, Glyph::Arrow, 180, nullptr},
        {"btn_move_cam_right", 35, 34, Glyph::Arrow, 0, nullptr},
        {"btn_move_cam_home", 38, 34, Glyph::Home, 0, nullptr},
        {"btn_move_cam_up_left", 39, 36, Glyph::Arrow, 225, nullptr},
        {"btn_move_cam_up_right", 35, 36, Glyph::Arrow, 315, nullptr},
        {"btn_move_cam_down_left", 39, 34, Glyph::Arrow, 135, nullptr},
        {"btn_move_cam_down_right", 35, 34, Glyph::Arrow, 45, nullptr},
        {"btn_zoom_in", 56, 49, Glyph::ZoomIn, 0, nullptr},
        {"btn_zoom_out", 56, 49, Glyph::ZoomOut, 0, nullptr},
        {"btn_audio_toggle", 56, 49, Glyph::Speaker, 0, nullptr},
        {"btn_min", 15, 15, Glyph::Minimise, 0, nullptr},
        {"btn_info", 15, 15, Glyph::Info, 0, nullptr},
    };
    for (int viewers : {1, 4, 6, 9, 13, 16, 36})
        pictures.push_back({"btn_vl" + std::to_string(viewers), 38, 40, Glyph::Layout, viewers, nullptr});
    for (int channel = 1; channel <= 36; ++channel)
        pictures.push_back({"btn_" + std::to_string(channel), 31, 40, Glyph::Number, channel, nullptr});
    return pictures;
}

inline std::vector<BarPicture> barPictures()
{
    return {
        {"bg_t1", 280, 40, false, "Zorvel"}, {"bg_t2", 630, 40, false, nullptr},
        {"bg_tel", 2, 40, false, nullptr},   {"bg_b1", 178, 40, false, nullptr},
        {"bg_b2", 4, 40, false, nullptr},    {"bg_bel", 6, 40, false, nullptr},
        {"bg_r1", 82, 15, true, nullptr},    {"bg_rel", 112, 1, true, nullptr},
    };
}

// The names of every picture file.
inline std::vector<std::string> pictureFileNames()
{
    std::vector<std::string> names;
    for (const ButtonPicture& button : buttonPictures()) {
        for (const char* suffix : kButtonLookSuffixes)
            names.push_back(button.name + suffix + ".gif");
    }
    for (const BarPicture& bar : barPictures())
        names.push_back(std::string(bar.name) + ".gif");
    names.insert(names.end(), {kCameraIconFile, kBackgroundFile, kConnectingFile});
    return names;
}
