#pragma once

#include <cstdint>

#include "apps/station/core/forms/ui_control.h"

namespace KLV {

// A control's place in the main window, in client coordinates (the picture controls' rectangle).
inline bool operator==(const ControlRect& a, const ControlRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The rectangle of a main-window control id on a display of that size. The window is designed
// for 1024 x 768: a top bar 40 pixels high, a bottom bar from y 728, a tool column from x 912
// and the viewer area in between. On a larger display the extra width and height shift the
// controls of the top bar's right part, the bottom bar and the tool column (its lower part also
// down); the slider, the talk button and the two lists move into the tool column on tall
// displays. An unknown id gives an all-zero rectangle. This is MainForm::getControlRect for the
// selected display.
ControlRect getControlRect(int32_t id, int32_t displayWidth, int32_t displayHeight);

} // namespace KLV
