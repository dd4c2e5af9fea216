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

// The warning line (UTF-8) of a camera event that viewer channel reported as its event text:
// the channel, the kind of event and, except for alarm inputs, the local time of the camera's UTC
// time (00/00/00 -1:-1:-1 when a field lies outside the calendar). A video, motion or manual
// recording event of a state other than start ('1') or stop ('0') shows its source and its state.
// Nothing for a text that does not hold an event.
std::optional<std::string> cameraEventLine(int32_t channel, const std::wstring& eventText);

} // namespace KLV
