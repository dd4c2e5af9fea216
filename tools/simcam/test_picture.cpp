/*
 * Renders a YUV 4:2:0 frame and reads its frame counter back. The luma plane is full size and the
 * two chroma planes are half size, rounded up. Each draw call overwrites every plane with
 * gradients shifted by frameIndex, a bright box bouncing sideways, a dark band holding the counter
 * and the UTC time, and an optional corner mark. readFrameCounter reverses drawText for the six
 * counter digits by sampling each scaled font cell at its centre. It depends on draw's layout:
 * text starts at left = top = scale and each character takes 6 * scale pixels.
 */
#include "tools/simcam/test_picture.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace simcam {

namespace {

// Rows of 5 pixels (bit 4 leftmost) for '0'..'9', ':' and '.'.
constexpr uint8_t kGlyphs[12][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},
};

// Characters other than digits, ':' and '.' get no glyph, so drawText leaves a gap for them.
const uint8_t* glyphOf(char c)
{
    if (c >= '0' && c <= '9')
        return kGlyphs[c - '0'];
    if (c == ':')
        return kGlyphs[10];
    if (c == '.')
        return kGlyphs[11];
    return nullptr;
}

} // namespace

TestPicture::TestPicture(int width, int height)
    : width_(width), height_(height), chromaWidth_((width + 1) / 2), chromaHeight_((height + 1) / 2)
{
    planes_[0].resize(static_cast<size_t>(width_) * height_);
    planes_[1].resize(static_cast<size_t>(chromaWidth_) * chromaHeight_);
    planes_[2].resize(planes_[1].size());
}

void TestPicture::draw(int64_t frameIndex, int64_t wallClockMs, bool showMark, bool marked)
{
    // Four steps per frame; luma stays in 64..191 and chroma in 96..159, below the text's 235 and
    // above the band's 16.
    const int shift = static_cast<int>(frameIndex * 4);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            planes_[0][static_cast<size_t>(y) * width_ + x] =
                static_cast<uint8_t>(64 + ((x + y + shift) & 127));
    for (int y = 0; y < chromaHeight_; ++y)
        for (int x = 0; x < chromaWidth_; ++x) {
            const size_t at = static_cast<size_t>(y) * chromaWidth_ + x;
            planes_[1][at] = static_cast<uint8_t>(96 + ((x + shift) & 63));
            planes_[2][at] = static_cast<uint8_t>(96 + ((y + shift / 2) & 63));
        }

    // The box edge is a sixth of the height but at least 8; span is the number of left positions
    // it can take.
    const int box = std::max(8, height_ / 6);
    const int span = std::max(1, width_ - box);
    // Travel runs over 0..2*span-1 and folds back: span 100 and frame 30 give travel 180, so left
    // is 20.
    const int travel = static_cast<int>(frameIndex * 6 % (2 * span));
    fillLuma(travel < span ? travel : 2 * span - travel, height_ / 2, box, box, 235);

    const time_t seconds = static_cast<time_t>(wallClockMs / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    // The counter is taken modulo 1000000 to fit six digits: frame 1234567 shows "234567".
    std::snprintf(text, sizeof text, "%06lld %02d:%02d:%02d.%03d",
                  static_cast<long long>(frameIndex % 1000000), utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(wallClockMs % 1000));
    const int scale = textScale(width_);
    // The band is 9*scale tall and covers the text rows scale..8*scale with a margin.
    fillLuma(0, 0, width_, 9 * scale, 16);
    drawText(text, scale, scale, scale);
    if (showMark) {
        const int mark = std::max(8, std::min(width_, height_) / 8);
        fillLuma(width_ - mark, height_ - mark, mark, mark, marked ? 235 : 16);
    }
}

std::optional<int64_t> TestPicture::readFrameCounter(int width, const std::function<int(int x, int y)>& luma)
{
    constexpr int kCounterDigits = 6;
    // Width must be the drawn picture's width so the scale matches: 640 gives scale 4.
    const int scale = textScale(width);
    int64_t counter = 0;
    for (int digit = 0; digit < kCounterDigits; ++digit) {
        uint8_t rows[7] = {};
        const int left = scale + digit * 6 * scale;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (luma(left + column * scale + scale / 2, scale + row * scale + scale / 2) > 128)
                    rows[row] |= static_cast<uint8_t>(0x10 >> column);
        // Only the ten digit glyphs are searched, so one unmatched cell pattern makes the whole
        // read fail.
        const auto* found =
            std::find_if(std::begin(kGlyphs), std::begin(kGlyphs) + 10,
                         [&](const uint8_t(&glyph)[7]) { return std::equal(rows, rows + 7, glyph); });
        if (found == std::begin(kGlyphs) + 10)
            return std::nullopt;
        counter = counter * 10 + (found - std::begin(kGlyphs));
    }
    return counter;
}

void TestPicture::drawText(std::string_view text, int left, int top, int scale)
{
    for (char c : text) {
        if (const uint8_t* glyph = glyphOf(c))
            for (int row = 0; row < 7; ++row)
                for (int column = 0; column < 5; ++column)
                    if (glyph[row] & (0x10 >> column))
                        fillLuma(left + column * scale, top + row * scale, scale, scale, 235);
        // The position advances even for unknown characters, which keeps later digits where
        // readFrameCounter looks.
        left += 6 * scale;
    }
}

void TestPicture::fillLuma(int left, int top, int width, int height, uint8_t value)
{
    // The rectangle is clipped to the picture, so negative or overhanging coordinates are cut, not
    // wrapped.
    const int right = std::min(width_, left + width);
    const int bottom = std::min(height_, top + height);
    for (int y = std::max(0, top); y < bottom; ++y)
        for (int x = std::max(0, left); x < right; ++x)
            planes_[0][static_cast<size_t>(y) * width_ + x] = value;
}

} // namespace simcam
