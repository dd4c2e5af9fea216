#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace simcam {

// A moving planar YUV 4:2:0 test picture: a sliding colour gradient, a bouncing box and a text
// line with the frame counter and the wall-clock time drawn in a built-in 5x7 digit font.
class TestPicture {
public:
    TestPicture(int width, int height);

    // With showMark the bottom right corner is a square, bright when marked and dark otherwise.
    void draw(int64_t frameIndex, int64_t wallClockMs, bool showMark = false, bool marked = false);
    // The frame counter a decoded picture of width pixels shows, read through its luma (0 to 255)
    // at x, y; nothing when a digit cannot be read.
    static std::optional<int64_t> readFrameCounter(int width, const std::function<int(int x, int y)>& luma);

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* plane(int index) const { return planes_[index].data(); }
    int stride(int index) const { return index == 0 ? width_ : chromaWidth_; }

private:
    static int textScale(int width) { return width / 160 > 1 ? width / 160 : 1; }
    void drawText(std::string_view text, int left, int top, int scale);
    void fillLuma(int left, int top, int width, int height, uint8_t value);

    int width_;
    int height_;
    int chromaWidth_;
    int chromaHeight_;
    std::vector<uint8_t> planes_[3];
};

} // namespace simcam
