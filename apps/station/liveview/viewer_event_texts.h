#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How the main window words what the viewers' controls report: their messages and the camera
// events. The words come from the current language resources.
namespace KLV {

// The control's message in the operator's language: the string of the first known message the
// text contains (letter case counts); the text itself when it contains none.
std::wstring controlMessageText(const std::wstring& text);

// A viewer control's report of a loss of pictures on its tile ("no picture for 3 s, the tile shows
// none until one comes: <why>") or of its end ("pictures again after 20 s"), worded in the
// operator's language.
struct PictureLossReport {
    bool ended = false; // the report of the end
    int seconds = 0;    // how long the tile was without pictures when the report was made
    std::string text;   // UTF-8
};
// Nothing for a text that is no such report.
std::optional<PictureLossReport> pictureLossReport(const std::wstring& text);
// The losses of pictures of a flood, told together (UTF-8): how many, and their seconds in all.
std::string gatheredPictureLossesText(int losses, int seconds);

// The warning line (UTF-8) of a camera event that viewer channel reported as its event text:
// the channel, the kind of event and, except for alarm inputs, the local time of the camera's UTC
// time (00/00/00 -1:-1:-1 when a field lies outside the calendar). A video, motion or manual
// recording event of a state other than start ('1') or stop ('0') shows its source and its state.
// Nothing for a text that does not hold an event.
std::optional<std::string> cameraEventLine(int32_t channel, const std::wstring& eventText);

} // namespace KLV
