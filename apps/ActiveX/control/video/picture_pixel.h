#pragma once

#include "platform/media/software_surface.h"

#include <cstdint>

// The pixel at (x, y) of a picture laid out in a DecoderOutputFormat, as up to three bytes B, G, R
// with the first byte lowest; planar and YUYV pictures are converted (video-range BT.601). -1
// outside the picture or for a layout that the bytes do not fill.
int32_t readPixel(const uint8_t* picture, int64_t bytes, int32_t format, int32_t width, int32_t height,
                  int32_t x, int32_t y);

// The same for a picture whose planes lie apart (indexed by component: Y or the packed pixels,
// U, V), in the picture's own YUV range; -1 outside the picture, for another format or a missing
// plane.
int32_t readPixel(const platform::media::SurfacePicture& picture, int32_t format, int32_t width,
                  int32_t height, int32_t x, int32_t y);
