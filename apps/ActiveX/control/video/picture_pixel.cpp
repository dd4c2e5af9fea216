/*
 * Reads one pixel of a decoded picture as an integer with blue in the low byte, then green, then
 * red, converting YUV through fixed-point BT.601. The buffer overload checks the byte count
 * against the layout, points plane pointers into the buffer and hands over to the plane overload.
 * That overload checks the position and the planes, then picks the samples by format; -1 marks any
 * refusal.
 */
#include "apps/ActiveX/control/video/picture_pixel.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

#include <algorithm>

namespace {

int32_t bgr(int32_t blue, int32_t green, int32_t red)
{
    auto clip = [](int32_t value) { return std::clamp(value, 0, 255); };
    // Each channel is clamped before packing, so overshoot from the YUV formulas becomes 0 or 255
    // instead of spilling into the next byte.
    return clip(blue) | clip(green) << 8 | clip(red) << 16;
}

// BT.601, video range (16..235) unless fullRange.
int32_t fromYuv(int32_t luma, int32_t u, int32_t v, bool fullRange)
{
    const int32_t d = u - 128;
    const int32_t e = v - 128;
    if (fullRange) {
        const int32_t c = luma << 8;
        return bgr((c + 454 * d + 128) >> 8, (c - 88 * d - 183 * e + 128) >> 8, (c + 359 * e + 128) >> 8);
    }
    // Coefficients are scaled by 256, with 128 added for rounding: luma 235 with U = V = 128 gives
    // (298 * 219 + 128) >> 8 = 255 on all three channels.
    const int32_t c = 298 * (luma - 16);
    return bgr((c + 516 * d + 128) >> 8, (c - 100 * d - 208 * e + 128) >> 8, (c + 409 * e + 128) >> 8);
}

} // namespace

int32_t readPixel(const uint8_t* picture, int64_t bytes, int32_t format, int32_t width, int32_t height,
                  int32_t x, int32_t y)
{
    const PictureLayout layout = pictureLayout(format, width, height);
    if (picture == nullptr || layout.planes == 0 || bytes < layout.totalBytes)
        return -1;
    platform::media::SurfacePicture planes;
    for (int plane = 0; plane < layout.planes; ++plane) {
        planes.plane[plane] = picture + layout.offset[plane];
        planes.stride[plane] = layout.stride[plane];
    }
    return readPixel(planes, format, width, height, x, y);
}

int32_t readPixel(const platform::media::SurfacePicture& picture, int32_t format, int32_t width,
                  int32_t height, int32_t x, int32_t y)
{
    const PictureLayout layout = pictureLayout(format, width, height);
    if (layout.planes == 0 || x < 0 || y < 0 || x >= width || y >= height)
        return -1;
    for (int plane = 0; plane < layout.planes; ++plane)
        if (picture.plane[plane] == nullptr)
            return -1;
    auto at = [&](int plane, int32_t column, int32_t row) {
        return picture.plane[plane][int64_t(row) * picture.stride[plane] + column];
    };
    switch (format) {
    case kOutputBgr24:
    case kOutputBgra32: {
        const int32_t step = packedBytesPerPixel(format);
        return at(0, x * step, y) | at(0, x * step + 1, y) << 8 | at(0, x * step + 2, y) << 16;
    }
    case kOutputYuyv: {
        // YUYV keeps two pixels in four bytes, Y0 U Y1 V: x = 5 reads luma at byte 10 and the
        // shared U and V at bytes 9 and 11.
        const int32_t pair = (x / 2) * 4;
        return fromYuv(at(0, pair + (x % 2) * 2, y), at(0, pair + 1, y), at(0, pair + 3, y),
                       picture.fullRange);
    }
    default: // planar 4:2:0
        return fromYuv(at(0, x, y), at(1, x / 2, y / 2), at(2, x / 2, y / 2), picture.fullRange);
    }
}
