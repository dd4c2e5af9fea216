// The YV12 surface shown at the picture's own size: every pixel as BT.601 gives it, whatever the
// width (whole 32-pixel runs and the columns after them, odd ones included), the range and the
// part of the picture, and nothing outside the destination. Shown at another size: every pixel as
// BT.601 gives the picture at the place it stands for. Both into a frame's pixels and into a
// frame's YUV picture as the window converts it, whole or any part of it.
#include "platform/media/software_surface.h"
#include "platform/media/yuv_to_bgra.h"
#include "platform/ui/frame_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::media::SoftwareSurface;
using platform::media::SurfaceFormat;
using platform::media::SurfacePicture;
using platform::ui::FrameSurface;
using platform::ui::Rect;

constexpr uint32_t kUntouched = 0x12345678;

// B, G, R of one sample of each component by the BT.601 formulas.
std::array<int, 3> bt601(double luma, double cb, double cr, bool fullRange)
{
    cb -= 128.0;
    cr -= 128.0;
    const auto byte = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
    if (fullRange)
        return {byte(luma + 1.772 * cb), byte(luma - 0.344136 * cb - 0.714136 * cr), byte(luma + 1.402 * cr)};
    const double scaled = 1.164383 * (luma - 16);
    return {byte(scaled + 2.017232 * cb), byte(scaled - 0.391762 * cb - 0.812968 * cr),
            byte(scaled + 1.596027 * cr)};
}

// The three planes of a 4:2:0 picture, their rows wider than the picture (they need not be
// packed), each sample as sampleAt (component, column, row) gives it.
struct Yv12Planes {
    Yv12Planes(int32_t width, int32_t height, const std::function<uint8_t(int, int32_t, int32_t)>& sampleAt)
        : width(width), height(height)
    {
        for (int component = 0; component < 3; ++component) {
            const int32_t columns = component == 0 ? width : (width + 1) / 2;
            const int32_t rows = component == 0 ? height : (height + 1) / 2;
            stride[component] = columns + 5;
            samples[component].resize(static_cast<size_t>(stride[component]) * rows);
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x)
                    samples[component][static_cast<size_t>(y) * stride[component] + x] =
                        sampleAt(component, x, y);
        }
    }
    SurfacePicture planes(bool fullRange) const
    {
        SurfacePicture picture;
        for (int component = 0; component < 3; ++component) {
            picture.plane[component] = samples[component].data();
            picture.stride[component] = stride[component];
        }
        picture.fullRange = fullRange;
        return picture;
    }
    uint8_t at(int component, int32_t x, int32_t y) const
    {
        return samples[component][static_cast<size_t>(y) * stride[component] + x];
    }

    int32_t width, height;
    std::vector<uint8_t> samples[3];
    int32_t stride[3] = {};
};

// Samples from a fixed pseudo-random sequence, with the extremes at the start of each plane.
struct Yv12Picture : Yv12Planes {
    Yv12Picture(int32_t width, int32_t height)
        : Yv12Planes(width, height, [state = uint32_t{12345}](int, int32_t x, int32_t y) mutable {
              state = state * 1103515245u + 12345u;
              if (y == 0 && x < 2)
                  return static_cast<uint8_t>(x == 0 ? 0 : 255);
              return static_cast<uint8_t>(state >> 16);
          })
    {
    }
    // B, G, R of pixel (x, y).
    std::array<int, 3> expected(int32_t x, int32_t y, bool fullRange) const
    {
        return bt601(at(0, x, y), at(1, x / 2, y / 2), at(2, x / 2, y / 2), fullRange);
    }
};

// A part of a picture and where it is shown, in a frame 8 pixels wider and higher than the
// destination's right and bottom.
struct Case {
    const char* what;
    int32_t width, height; // the picture
    Rect source;           // in the picture
    Rect destination;
};

// Where the surface puts the picture: the frame's own pixels, or the frame's YUV picture that the
// window converts as it paints it (black around the destination).
enum class Target { Pixels, Picture };

std::string variant(const Case& c, bool fullRange, Target target)
{
    return std::string(c.what) + (fullRange ? ", full range" : ", video range") +
           (target == Target::Pixels ? ", into pixels" : ", into a picture");
}

// Shows the case's part of picture into a target frame and reads the frame's pixels back.
bool show(const Yv12Planes& picture, const Case& c, bool fullRange, Target target, int32_t frameWidth,
          int32_t frameHeight, std::vector<uint32_t>& pixels)
{
    SoftwareSurface surface;
    if (!surface.create(SurfaceFormat::Yv12, c.width, c.height))
        return false;
    pixels.assign(static_cast<size_t>(frameWidth) * frameHeight, kUntouched);
    if (target == Target::Pixels) {
        const FrameSurface frame{reinterpret_cast<uint8_t*>(pixels.data()), frameWidth, frameHeight,
                                 frameWidth * 4};
        return surface.blit(picture.planes(fullRange), c.source, frame, c.destination);
    }
    // Scaled down by the surface, up by the frame as it is shown, as the window's frames decide.
    platform::ui::FrameExchange frames;
    const platform::ui::YuvFrameSurface planes = frames.beginPictureFrame(
        frameWidth, frameHeight, c.destination, c.source.width(), c.source.height(), fullRange);
    if (!surface.blit(picture.planes(fullRange), c.source, planes))
        return false;
    frames.publish();
    frames.takeLatest()->copyTo({0, 0, frameWidth, frameHeight}, reinterpret_cast<uint8_t*>(pixels.data()),
                                frameWidth * 4);
    return true;
}

// Shows the case's part of picture; outside the destination nothing may change (black in a
// picture frame) and every pixel inside is opaque. worst becomes the largest distance of a channel
// from want (column, row in the destination).
void showAndMeasure(const Yv12Planes& picture, const Case& c, bool fullRange, Target target,
                    const std::function<std::array<int, 3>(int32_t, int32_t)>& want, int& worst)
{
    const int32_t frameWidth = c.destination.right + 8, frameHeight = c.destination.bottom + 8;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(show(picture, c, fullRange, target, frameWidth, frameHeight, pixels));
    const uint32_t outsideColour = target == Target::Pixels ? kUntouched : 0xff000000u;
    worst = 0;
    for (int32_t y = 0; y < frameHeight; ++y)
        for (int32_t x = 0; x < frameWidth; ++x) {
            const uint32_t shown = pixels[static_cast<size_t>(y) * frameWidth + x];
            const bool inside = x >= c.destination.left && x < c.destination.right &&
                                y >= c.destination.top && y < c.destination.bottom;
            if (!inside) {
                ASSERT_EQ(shown, outsideColour) << "outside at " << x << ", " << y;
                continue;
            }
            ASSERT_EQ(shown >> 24, 0xffu);
            const std::array<int, 3> expected = want(x - c.destination.left, y - c.destination.top);
            for (int channel = 0; channel < 3; ++channel)
                worst = std::max(worst, std::abs(int((shown >> (8 * channel)) & 0xff) - expected[channel]));
        }
}

TEST(SoftwareSurface, AYv12PictureAtItsOwnSizeFollowsBt601)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2: libyuv's converter shows the picture";
    const Case cases[] = {
        {"720p", 1280, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {"odd size", 37, 11, {0, 0, 37, 11}, {0, 0, 37, 11}},
        {"two pixels", 2, 2, {0, 0, 2, 2}, {0, 0, 2, 2}},
        {"a part, placed", 101, 40, {2, 4, 71, 35}, {5, 3, 74, 34}},
    };
    for (const Case& c : cases)
        for (bool fullRange : {false, true})
            for (Target target : {Target::Pixels, Target::Picture}) {
                SCOPED_TRACE(variant(c, fullRange, target));
                const Yv12Picture picture(c.width, c.height);
                int worst = 0;
                ASSERT_NO_FATAL_FAILURE(showAndMeasure(
                    picture, c, fullRange, target,
                    [&](int32_t column, int32_t row) {
                        return picture.expected(c.source.left + column, c.source.top + row, fullRange);
                    },
                    worst));
                EXPECT_LE(worst, 1);
            }
}

// Planes that change steadily across and down, so that a sample taken between two pixels is the
// mean of theirs and a sample taken from the wrong place is some levels off.
struct RampPicture : Yv12Planes {
    RampPicture(int32_t width, int32_t height)
        : Yv12Planes(width, height, [width, height](int component, int32_t x, int32_t y) {
              return static_cast<uint8_t>(std::lround(value(width, height, component, x + 0.5, y + 0.5)));
          })
    {
    }
    // The sample of a component at a point of its plane (plane pixels, pixel centres at .5).
    static double value(int32_t width, int32_t height, int component, double x, double y)
    {
        switch (component) {
        case 0:
            return 20 + 200 * (x / width * 0.7 + y / height * 0.3);
        case 1:
            return 70 + 120 * (2 * x / width);
        default:
            return 190 - 120 * (2 * y / height);
        }
    }
    // B, G, R of the luma at one point of the picture and the chroma at another (picture pixels),
    // inside the ramp's samples.
    std::array<int, 3> expected(double x, double y, double chromaX, double chromaY, bool fullRange) const
    {
        const auto clampTo = [](double v, double high) { return std::clamp(v, 0.5, high - 0.5); };
        return bt601(value(width, height, 0, clampTo(x, width), clampTo(y, height)),
                     value(width, height, 1, clampTo(chromaX / 2, (width + 1) / 2), 0),
                     value(width, height, 2, 0, clampTo(chromaY / 2, (height + 1) / 2)), fullRange);
    }
};

TEST(SoftwareSurface, AYv12PictureAtAnotherSizeFollowsBt601WhereEachPixelStandsFor)
{
    const Case cases[] = {
        {"a sixth of the window", 640, 480, {0, 0, 640, 480}, {0, 0, 213, 170}},
        {"a quarter, placed", 640, 480, {0, 0, 640, 480}, {7, 3, 327, 243}},
        {"the whole window", 640, 480, {0, 0, 640, 480}, {0, 0, 1280, 1024}},
        {"720p as a tile", 1280, 720, {0, 0, 1280, 720}, {0, 0, 341, 256}},
        {"a zoomed part", 640, 480, {160, 120, 480, 360}, {0, 0, 427, 339}},
        {"odd sizes", 321, 181, {0, 0, 321, 181}, {1, 1, 98, 60}},
        {"wider and lower", 320, 240, {0, 0, 320, 240}, {3, 2, 643, 122}},
    };
    for (const Case& c : cases)
        for (bool fullRange : {false, true})
            for (Target target : {Target::Pixels, Target::Picture}) {
                SCOPED_TRACE(variant(c, fullRange, target));
                const RampPicture picture(c.width, c.height);
                const double across = double(c.source.width()) / c.destination.width();
                const double down = double(c.source.height()) / c.destination.height();
                int worst = 0;
                // The frame takes its chroma at half its own resolution, from the middle of each two by
                // two pixels.
                ASSERT_NO_FATAL_FAILURE(showAndMeasure(
                    picture, c, fullRange, target,
                    [&](int32_t column, int32_t row) {
                        return picture.expected(c.source.left + (column + 0.5) * across,
                                                c.source.top + (row + 0.5) * down,
                                                c.source.left + (column / 2 * 2 + 1) * across,
                                                c.source.top + (row / 2 * 2 + 1) * down, fullRange);
                    },
                    worst));
                EXPECT_LE(worst, 4); // as far as the renderers may lie from GDI
            }
}

} // namespace

// A window paints a frame part by part (the rectangles of the region it repaints): every part,
// whatever column and row it starts on within the picture's chroma samples, shows the pixels the
// whole frame shows there, black around the picture, and nothing is written beside the part.
TEST(PictureFrame, EveryPartShowsWhatTheWholeFrameShowsThere)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2: frames hold converted pixels";
    constexpr int32_t kWidth = 53, kHeight = 41;
    const Rect placement{5, 3, 44, 36};
    const Yv12Picture picture(placement.width(), placement.height());
    platform::ui::FrameBuffer frame;
    SoftwareSurface surface;
    ASSERT_TRUE(surface.create(SurfaceFormat::Yv12, picture.width, picture.height));
    ASSERT_TRUE(surface.blit(
        picture.planes(false), {0, 0, picture.width, picture.height},
        frame.resizeForPicture(kWidth, kHeight, placement, placement.width(), placement.height(), false)));
    const Rect parts[] = {
        {0, 0, kWidth, kHeight},   // the whole frame
        {6, 4, 7, 5},              // one pixel, the second of its chroma pair across and down
        {5, 3, 6, 36},             // the picture's first column
        {6, 4, 44, 36},            // from an odd column and row of the picture to its corner
        {8, 10, 43, 11},           // one row, 35 pixels from an odd column
        {40, 30, kWidth, kHeight}, // over the picture's bottom-right corner
        {0, 20, 6, 21},            // black, then the picture's first pixel of a row
    };
    for (const Rect& part : parts) {
        SCOPED_TRACE(testing::Message() << "part " << part.left << ", " << part.top << " to " << part.right
                                        << ", " << part.bottom);
        const int32_t pitchPixels = part.width() + 3; // room beside the part that must stay
        std::vector<uint32_t> out(static_cast<size_t>(pitchPixels) * part.height(), kUntouched);
        frame.copyTo(part, reinterpret_cast<uint8_t*>(out.data()), pitchPixels * 4);
        for (int32_t row = 0; row < part.height(); ++row)
            for (int32_t column = 0; column < pitchPixels; ++column) {
                const uint32_t shown = out[static_cast<size_t>(row) * pitchPixels + column];
                if (column >= part.width()) {
                    ASSERT_EQ(shown, kUntouched) << "beside the part in row " << row;
                    continue;
                }
                const int32_t x = part.left + column, y = part.top + row;
                const bool inside =
                    x >= placement.left && x < placement.right && y >= placement.top && y < placement.bottom;
                if (!inside) {
                    ASSERT_EQ(shown, 0xff000000u) << "black at " << x << ", " << y;
                    continue;
                }
                const std::array<int, 3> expected =
                    picture.expected(x - placement.left, y - placement.top, false);
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_LE(std::abs(int((shown >> (8 * channel)) & 0xff) - expected[channel]), 1)
                        << "at " << x << ", " << y << ", channel " << channel;
                ASSERT_EQ(frame.pixel(x, y), shown);
            }
    }
}
