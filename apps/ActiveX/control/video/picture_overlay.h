#pragma once

#include "platform/ui/video_window.h"

#include <cstdint>

// What the draw step stamps into a decoded picture before it is shown. Every mark is clipped to
// the picture, whose size came from the network.

// The rectangle of motion area number (1 to 4) with its number as a 9 x 9 digit in the middle,
// two pixels thick, into a packed picture (bytesPerPixel 3 or 4, rows padded as packedRowStride).
// Areas 1 to 3 are green, area 4 blue-orange.
void drawMotionArea(uint8_t* picture, int32_t width, int32_t height, int32_t bytesPerPixel,
                    platform::ui::Rect area, int32_t number);

// The 8 x 8 red recording mark near the bottom-left corner of a packed picture.
void drawRecordMark(uint8_t* picture, int32_t width, int32_t height, int32_t bytesPerPixel);

// The red recording square of a YV12 picture: width / 20 pixels (made even), 2 pixels from the
// left edge and half its size above the bottom edge as shown; rotated180 places it in the
// opposite corner of the buffer so that a picture shown upside down carries it at the same place.
void drawRecordSquareYv12(uint8_t* picture, int32_t width, int32_t height, bool rotated180);
