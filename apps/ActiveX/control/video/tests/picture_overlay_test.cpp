/*
 * Checks the marks drawn into decoded pictures: the record mark on packed 3- and 4-byte pixels and
 * on YV12, and each motion area's two-pixel border and number digit. Packed and Guarded build
 * zero-filled buffers, so any nonzero byte read back was written by a mark. Guarded surrounds the
 * buffer with bytes no call may change. kDigitRows holds the 9 x 9 glyph expected for each area
 * number.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/picture_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// A zeroed packed picture with a pixel reader.
struct Packed {
    // Rows are packedRowStride bytes long, so for 3 bytes per pixel they can end in padding beyond
    // width * 3.
    Packed(int32_t w, int32_t h, int32_t bpp)
        : width(w), height(h), bytesPerPixel(bpp), stride(packedRowStride(w, bpp)),
          bytes(static_cast<size_t>(stride) * h, 0)
    {
    }
    // B, G, R as 0xBBGGRR.
    uint32_t at(int32_t x, int32_t y) const
    {
        const uint8_t* p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytesPerPixel];
        // The first byte (blue) becomes the top byte, so kRed has only its low byte set and kArea4
        // has its blue byte at 0xff.
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
    int32_t width, height, bytesPerPixel, stride;
    std::vector<uint8_t> bytes;
};

constexpr uint32_t kRed = 0x0000ff;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kArea4 = 0xff8000;

// The digits as the operator sees them, top row first.
const std::array<std::array<const char*, 9>, 4> kDigitRows{{
    {"..###....", "....#....", "....#....", "....#....", "....#....", "....#....", "....#....", "....#....",
     "..#####.."},
    {"..#####..", "......#..", "......#..", "......#..", "..#####..", "..#......", "..#......", "..#......",
     "..#####.."},
    {"..#####..", "......#..", "......#..", "......#..", "..#####..", "......#..", "......#..", "......#..",
     "..#####.."},
    {"..#...#..", "..#...#..", "..#...#..", "..#...#..", "..#####..", "......#..", "......#..", "......#..",
     "......#.."},
}};

// The mark covers x 2 to 9 and y height - 17 to height - 10, 8 x 8 pixels; with height 40 that is
// rows 23 to 30, and every other pixel must stay 0.
TEST(PictureOverlayTest, RecordMarkIsAnEightPixelRedSquareNearTheBottomLeft)
{
    for (int32_t bpp : {3, 4}) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bpp));
        Packed picture(63, 40, bpp); // odd width: padded rows for 3 bytes per pixel
        drawRecordMark(picture.bytes.data(), picture.width, picture.height, bpp);
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const bool inMark = x >= 2 && x <= 9 && y >= 40 - 17 && y <= 40 - 10;
                ASSERT_EQ(picture.at(x, y), inMark ? kRed : 0u) << x << "," << y;
            }
    }
}

// The area {10, 10, 50, 41} has exclusive right and bottom, so it is 40 x 31 with last column 49
// and last row 40. The border's second line lies one row up and one column left of each edge: rows
// 9 and 39, columns 9 and 48.
TEST(PictureOverlayTest, EachAreaShowsItsBorderAndDigitTwoPixelsThickInItsColour)
{
    for (int32_t area = 1; area <= 4; ++area) {
        SCOPED_TRACE("area " + std::to_string(area));
        Packed picture(80, 60, 4);
        drawMotionArea(picture.bytes.data(), 80, 60, 4, {10, 10, 50, 41}, area); // 40 x 31
        const uint32_t colour = area == 4 ? kArea4 : kGreen;
        // Border: first and last row and column, each also one up and one left.
        for (int32_t x : {10, 30, 49}) {
            EXPECT_EQ(picture.at(x, 10), colour);
            EXPECT_EQ(picture.at(x, 40), colour);
        }
        for (int32_t x : {11, 30}) {
            EXPECT_EQ(picture.at(x, 9), colour);
            EXPECT_EQ(picture.at(x, 39), colour);
        }
        for (int32_t y : {10, 25, 40}) {
            EXPECT_EQ(picture.at(10, y), colour);
            EXPECT_EQ(picture.at(49, y), colour);
        }
        for (int32_t y : {11, 25}) {
            EXPECT_EQ(picture.at(9, y), colour);
            EXPECT_EQ(picture.at(48, y), colour);
        }
        // Pixels just past the exclusive right and bottom stay untouched.
        EXPECT_EQ(picture.at(50, 25), 0u);
        EXPECT_EQ(picture.at(11, 41), 0u);
        // Digit: top-left at (10 + (40 - 9) / 2, 10 + (31 - 9) / 2) = (25, 21).
        const auto& rows = kDigitRows[area - 1];
        auto set = [&](int32_t column, int32_t row) {
            return column >= 0 && row >= 0 && column < 9 && row < 9 && rows[row][column] == '#';
        };
        for (int32_t row = -1; row < 9; ++row)
            for (int32_t column = -1; column < 9; ++column) {
                // Each glyph pixel is also drawn one up and one left, so a picture pixel is lit
                // when the glyph has a pixel there or one down and one right; the loops start at
                // -1 to reach that extra row and column.
                const bool expected = set(column, row) || set(column + 1, row + 1);
                EXPECT_EQ(picture.at(25 + column, 21 + row), expected ? colour : 0u) << column << "," << row;
            }
    }
}

// The area is cut to 0..31 and 0..23, so the right border falls on columns 31 and 30 and the
// bottom border on rows 23 and 22.
TEST(PictureOverlayTest, AreasReachingBeyondThePictureAreCutAtItsEdge)
{
    Packed picture(32, 24, 3);
    drawMotionArea(picture.bytes.data(), 32, 24, 3, {-5, -5, 100, 100}, 1);
    EXPECT_EQ(picture.at(0, 0), kGreen);
    EXPECT_EQ(picture.at(31, 12), kGreen);
    EXPECT_EQ(picture.at(16, 23), kGreen);
    EXPECT_EQ(picture.at(30, 12), kGreen); // one left of the last column
    EXPECT_EQ(picture.at(16, 22), kGreen); // one up from the last row
    // Nothing is drawn on row 1.
    EXPECT_EQ(picture.at(16, 1), 0u);

    Packed beyond(32, 24, 4);
    // An area lying wholly right of the picture has its left edge moved to the last column, 31.
    drawMotionArea(beyond.bytes.data(), 32, 24, 4, {100, 5, 120, 10}, 2);
    EXPECT_EQ(beyond.at(31, 5), kGreen); // moved to the last column
}

// A picture buffer between two runs of guard bytes that no mark may touch.
class Guarded {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xa5;

    // Guards of kGuard bytes on each side hold kPattern; only the picture between them starts at
    // zero.
    explicit Guarded(size_t size) : bytes_(kGuard + size + kGuard, kPattern)
    {
        std::fill_n(picture(), size, uint8_t{0});
    }
    uint8_t* picture() { return bytes_.data() + kGuard; }
    bool guardsIntact() const
    {
        const auto untouched = [](uint8_t byte) { return byte == kPattern; };
        return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, untouched) &&
               std::all_of(bytes_.end() - kGuard, bytes_.end(), untouched);
    }

private:
    std::vector<uint8_t> bytes_;
};

// Sizes down to 1 pixel, and areas matching or far exceeding the picture, must leave every guard
// byte at kPattern; the YV12 buffer is sized from pictureLayout's totalBytes.
TEST(PictureOverlayTest, TinyPicturesTakeEveryMarkWithoutWritingOutside)
{
    for (int32_t size : {1, 2, 3, 9}) {
        SCOPED_TRACE("size " + std::to_string(size));
        for (int32_t bpp : {3, 4}) {
            Guarded picture(static_cast<size_t>(packedRowStride(size, bpp)) * size);
            drawRecordMark(picture.picture(), size, size, bpp);
            for (int32_t area = 1; area <= 4; ++area)
                drawMotionArea(picture.picture(), size, size, bpp, {0, 0, size, size}, area);
            drawMotionArea(picture.picture(), size, size, bpp, {-50, -50, 100, 100}, 4);
            EXPECT_TRUE(picture.guardsIntact()) << "bytes per pixel " << bpp;
        }
        const PictureLayout layout = pictureLayout(kOutputYv12, size, size);
        Guarded yv12(static_cast<size_t>(layout.totalBytes));
        drawRecordSquareYv12(yv12.picture(), size, size, false);
        drawRecordSquareYv12(yv12.picture(), size, size, true);
        EXPECT_TRUE(yv12.guardsIntact()) << "YV12";
    }
    // Null pictures are passed to each drawing call, and the test completes.
    drawRecordMark(nullptr, 64, 48, 4);
    drawMotionArea(nullptr, 64, 48, 4, {0, 0, 10, 10}, 1);
    drawRecordSquareYv12(nullptr, 64, 48, false);
}

struct SquareCase {
    int32_t width, height, size;
    bool rotated;
};

// Square size follows the picture: 36 at 704 x 576, 32 at 640 x 480, 18 at 352 x 288.
TEST(PictureOverlayTest, YuvRecordSquareIsRedAtTheBottomLeftAsShown)
{
    const SquareCase cases[] = {
        {704, 576, 36, false}, {640, 480, 32, false}, {352, 288, 18, false},
        {704, 576, 36, true},  {352, 288, 18, true},
    };
    for (const SquareCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.rotated ? " rotated" : ""));
        const PictureLayout layout = pictureLayout(kOutputYv12, c.width, c.height);
        std::vector<uint8_t> picture(static_cast<size_t>(layout.totalBytes), 0);
        drawRecordSquareYv12(picture.data(), c.width, c.height, c.rotated);
        // Unrotated at 704 x 576 the square starts at x 2, y 576 - 18 - 36 = 522 and covers rows
        // 522 to 557; rotated it sits at the top right instead, at x 704 - 2 - 36 = 666, y 18.
        const int32_t left = c.rotated ? c.width - 2 - c.size : 2;
        const int32_t top = c.rotated ? c.size / 2 : c.height - c.size / 2 - c.size;
        auto luma = [&](int32_t x, int32_t y) { return picture[static_cast<size_t>(y) * c.width + x]; };
        auto chroma = [&](int plane, int32_t x, int32_t y) {
            return picture[static_cast<size_t>(layout.offset[plane]) +
                           static_cast<size_t>(y) * layout.stride[plane] + x];
        };
        EXPECT_EQ(luma(left, top), 81);
        EXPECT_EQ(luma(left + c.size - 1, top + c.size - 1), 81);
        EXPECT_EQ(luma(left - 1, top), 0);
        EXPECT_EQ(luma(left + c.size, top), 0);
        EXPECT_EQ(luma(left, top - 1), 0);
        EXPECT_EQ(luma(left, top + c.size), 0);
        // V is stored before U in YV12; layout indexes planes by component (1 U, 2 V).
        EXPECT_EQ(chroma(1, left / 2, top / 2), 90);
        EXPECT_EQ(chroma(2, left / 2 + c.size / 2 - 1, top / 2 + c.size / 2 - 1), 240);
        EXPECT_LT(layout.offset[2], layout.offset[1]);
        EXPECT_EQ(chroma(2, left / 2 + c.size / 2, top / 2), 0);
    }
}

} // namespace
