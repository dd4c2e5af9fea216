#pragma once

#include <cstdint>

// The pixel at (x, y) of a picture laid out in a DecoderOutputFormat, as up to three bytes B, G, R
// with the first byte lowest; planar and YUYV pictures are converted (video-range BT.601). -1
// outside the picture or for a layout that the bytes do not fill.
int32_t readPixel(const uint8_t* picture, int64_t bytes, int32_t format, int32_t width, int32_t height,
                  int32_t x, int32_t y);
