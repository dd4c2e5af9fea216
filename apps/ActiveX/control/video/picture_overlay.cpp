/*
 * Stamps marks into decoded pictures in place: motion-area rectangles with a centred digit and a
 * recording mark into packed B, G, R(, A) pictures, and a recording square into the three planes
 * of a YV12 picture. Packed drawing goes through PackedCanvas, which refuses unusable pictures and
 * drops pixels outside them, so the drawing loops may run past the edges. The YV12 square is
 * clipped to each plane by fillPlane.
 */
#include "apps/ActiveX/control/video/picture_overlay.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int32_t kDigitSize = 9;

// Rows as shown, top first; bit 8 is the leftmost column.
constexpr std::array<std::array<uint16_t, kDigitSize>, 4> kDigits{{
    {0b001110000, 0b000010000, 0b000010000, 0b000010000, 0b000010000, 0b000010000, 0b000010000, 0b000010000,
     0b001111100},
    {0b001111100, 0b000000100, 0b000000100, 0b000000100, 0b001111100, 0b001000000, 0b001000000, 0b001000000,
     0b001111100},
    {0b001111100, 0b000000100, 0b000000100, 0b000000100, 0b001111100, 0b000000100, 0b000000100, 0b000000100,
     0b001111100},
    {0b001000100, 0b001000100, 0b001000100, 0b001000100, 0b001111100, 0b000000100, 0b000000100, 0b000000100,
     0b000000100},
}};

struct Bgr {
    uint8_t b, g, r;
};

// BT.601 studio range of pure red.
constexpr uint8_t kRedY = 81;
constexpr uint8_t kRedU = 90;
constexpr uint8_t kRedV = 240;

class PackedCanvas {
public:
    PackedCanvas(uint8_t* picture, int32_t width, int32_t height, int32_t bytesPerPixel)
        : picture_(picture), width_(width), height_(height), bytesPerPixel_(bytesPerPixel),
          stride_(packedRowStride(width, bytesPerPixel))
    {
    }

    bool usable() const
    {
        // Only 3 or 4 bytes per pixel and sizes up to kMaxPictureDimension pass; otherwise the
        // packed draws return without touching the picture.
        return picture_ != nullptr && (bytesPerPixel_ == 3 || bytesPerPixel_ == 4) && width_ > 0 &&
               height_ > 0 && width_ <= kMaxPictureDimension && height_ <= kMaxPictureDimension;
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    void set(int32_t x, int32_t y, Bgr colour)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        // Widened to 64 bits before multiplying so that row times stride cannot overflow; a fourth
        // byte, if any, is left as it was.
        uint8_t* pixel =
            picture_ + static_cast<int64_t>(y) * stride_ + static_cast<int64_t>(x) * bytesPerPixel_;
        pixel[0] = colour.b;
        pixel[1] = colour.g;
        pixel[2] = colour.r;
    }

    // The pixel and its neighbour one column left and one row up: lines two pixels thick.
    void setThick(int32_t x, int32_t y, Bgr colour)
    {
        set(x, y, colour);
        set(x - 1, y - 1, colour);
    }

private:
    uint8_t* picture_;
    int32_t width_;
    int32_t height_;
    int32_t bytesPerPixel_;
    int32_t stride_;
};

// The area's width is kept when its left edge moves inside, so a 55-wide area at left -5 in a
// 40-wide picture becomes 0 to 40.
platform::ui::Rect clipToPicture(platform::ui::Rect area, int32_t width, int32_t height)
{
    const int32_t x = std::clamp(area.left, 0, width - 1);
    const int32_t y = std::clamp(area.top, 0, height - 1);
    const int32_t w = std::clamp(area.width(), 0, width - x);
    const int32_t h = std::clamp(area.height(), 0, height - y);
    return {x, y, x + w, y + h};
}

void fillPlane(uint8_t* plane, int32_t planeWidth, int32_t planeHeight, int32_t x, int32_t y, int32_t size,
               uint8_t value)
{
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const int32_t right = std::min(x + size, planeWidth);
    const int32_t bottom = std::min(y + size, planeHeight);
    for (int32_t row = top; row < bottom; ++row)
        std::memset(plane + static_cast<int64_t>(row) * planeWidth + left, value, right - left);
}

} // namespace

void drawMotionArea(uint8_t* picture, int32_t width, int32_t height, int32_t bytesPerPixel,
                    platform::ui::Rect area, int32_t number)
{
    PackedCanvas canvas(picture, width, height, bytesPerPixel);
    if (!canvas.usable() || number < 1 || number > 4)
        return;
    const Bgr colour = number == 4 ? Bgr{255, 128, 0} : Bgr{0, 255, 0};
    const platform::ui::Rect box = clipToPicture(area, width, height);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The second pixel of setThick lies up and left, so the top and left edges thicken outward and
    // the bottom and right edges thicken inward.
    for (int32_t x = box.left; x < box.right; ++x) {
        canvas.setThick(x, box.top, colour);
        canvas.setThick(x, box.bottom - 1, colour);
    }
    for (int32_t y = box.top; y < box.bottom; ++y) {
        canvas.setThick(box.left, y, colour);
        canvas.setThick(box.right - 1, y, colour);
    }
    // A 40-wide box gives digitLeft = left + 15; a box under 9 wide gives a negative offset, and
    // the inside test trims the glyph to the box.
    const int32_t digitLeft = box.left + (box.width() - kDigitSize) / 2;
    const int32_t digitTop = box.top + (box.height() - kDigitSize) / 2;
    const auto& digit = kDigits[number - 1];
    for (int32_t row = 0; row < kDigitSize; ++row) {
        for (int32_t column = 0; column < kDigitSize; ++column) {
            const int32_t x = digitLeft + column;
            const int32_t y = digitTop + row;
            const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            // Column 0 reads bit 8, so each glyph row reads left to right as written in the table.
            if (inside && (digit[row] >> (kDigitSize - 1 - column) & 1))
                canvas.setThick(x, y, colour);
        }
    }
}

void drawRecordMark(uint8_t* picture, int32_t width, int32_t height, int32_t bytesPerPixel)
{
    PackedCanvas canvas(picture, width, height, bytesPerPixel);
    if (!canvas.usable())
        return;
    // Eight rows, height - 17 to height - 10, by columns 2 to 9; in a picture under 17 rows high,
    // set drops the rows above the top.
    for (int32_t y = height - 17; y <= height - 10; ++y)
        for (int32_t x = 2; x <= 9; ++x)
            canvas.set(x, y, Bgr{0, 0, 255});
}

void drawRecordSquareYv12(uint8_t* picture, int32_t width, int32_t height, bool rotated180)
{
    const PictureLayout layout = pictureLayout(kOutputYv12, width, height);
    if (picture == nullptr || layout.planes != 3)
        return;
    // Rounded up to even so that the half-size chroma square matches the luma one exactly: width
    // 352 gives 17, then 18; widths under 20 draw nothing.
    int32_t size = width / 20;
    size += size & 1;
    if (size < 2)
        return;
    // For 352 x 288 the square sits at left 2, top 288 - 9 - 18 = 261; rotated180 moves it to left
    // 332, top 9.
    const int32_t left = rotated180 ? width - 2 - size : 2;
    const int32_t top = rotated180 ? size / 2 : height - size / 2 - size;
    // Chroma takes half the position and size: in that example U and V are filled from (1, 130)
    // over 9 by 9.
    fillPlane(picture + layout.offset[0], layout.stride[0], layout.rows[0], left, top, size, kRedY);
    fillPlane(picture + layout.offset[1], layout.stride[1], layout.rows[1], left / 2, top / 2, size / 2,
              kRedU);
    fillPlane(picture + layout.offset[2], layout.stride[2], layout.rows[2], left / 2, top / 2, size / 2,
              kRedV);
}
