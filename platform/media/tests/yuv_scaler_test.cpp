// The YUV scaler: each plane scaled as two-tap interpolation between the samples around each
// output sample's centre gives it, whichever way and by however much it scales (by byte shuffles
// where eight or four output samples lie within sixteen source samples, by gathers otherwise);
// and a picture converted while scaled, part by part, shows what scaling and then converting
// shows.
#include "platform/media/yuv_to_bgra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using platform::media::Yuv420Rows;
using platform::media::Yuv420Scaler;

int32_t chromaSize(int32_t size)
{
    return (size + 1) / 2;
}

// A 4:2:0 picture in planes whose rows are padded as a viewer's frame's.
struct Picture {
    Picture(int32_t width, int32_t height) : width(width), height(height)
    {
        for (int component = 0; component < 3; ++component) {
            stride[component] = (columns(component) + 31) / 32 * 32 + 32;
            samples[component].resize(static_cast<size_t>(stride[component]) * rows(component) + 32);
        }
    }
    // Samples from a fixed pseudo-random sequence: neighbours differ widely, so that a sample taken
    // from the wrong place is far off.
    static Picture random(int32_t width, int32_t height)
    {
        Picture picture(width, height);
        uint32_t state = uint32_t(width) * 7919u + uint32_t(height);
        for (std::vector<uint8_t>& plane : picture.samples)
            for (uint8_t& sample : plane) {
                state = state * 1103515245u + 12345u;
                sample = static_cast<uint8_t>(state >> 16);
            }
        return picture;
    }
    // This picture scaled by Yuv420Scaler::scale.
    Picture scaled(int32_t outWidth, int32_t outHeight) const
    {
        Picture out(outWidth, outHeight);
        Yuv420Scaler scaler;
        EXPECT_TRUE(scaler.scale(yuv(), width, height,
                                 {{out.samples[0].data(), out.samples[1].data(), out.samples[2].data()},
                                  {out.stride[0], out.stride[1], out.stride[2]}},
                                 outWidth, outHeight));
        return out;
    }
    int32_t columns(int component) const { return component == 0 ? width : chromaSize(width); }
    int32_t rows(int component) const { return component == 0 ? height : chromaSize(height); }
    Yuv420Rows yuv() const
    {
        return {{samples[0].data(), samples[1].data(), samples[2].data()},
                {stride[0], stride[1], stride[2]},
                false,
                true};
    }
    uint8_t at(int component, int32_t x, int32_t y) const
    {
        return samples[component][static_cast<size_t>(y) * stride[component] + x];
    }

    int32_t width, height;
    std::vector<uint8_t> samples[3];
    int32_t stride[3] = {};
};

// Where output sample i of count lies among sourceCount samples, centres matched: the first of
// the two around it and how far towards the second, within the plane.
void between(int32_t i, int32_t count, int32_t sourceCount, int32_t& first, double& fraction)
{
    const double position = std::clamp((i + 0.5) * sourceCount / count - 0.5, 0.0, sourceCount - 1.0);
    first = std::min(static_cast<int32_t>(position), std::max(sourceCount - 2, 0));
    fraction = position - first;
}

// The sample two-tap interpolation gives at output (x, y) of a plane scaled to width x height,
// and the widest difference between the four samples it comes from.
double interpolated(const Picture& picture, int component, int32_t x, int32_t y, int32_t width,
                    int32_t height, int& spread)
{
    const int32_t sourceWidth = picture.columns(component), sourceHeight = picture.rows(component);
    int32_t column, row;
    double across, down;
    between(x, width, sourceWidth, column, across);
    between(y, height, sourceHeight, row, down);
    const int32_t right = std::min(column + 1, sourceWidth - 1), below = std::min(row + 1, sourceHeight - 1);
    const int corners[4] = {picture.at(component, column, row), picture.at(component, right, row),
                            picture.at(component, column, below), picture.at(component, right, below)};
    spread = *std::max_element(corners, corners + 4) - *std::min_element(corners, corners + 4);
    const double top = corners[0] + (corners[1] - corners[0]) * across;
    const double bottom = corners[2] + (corners[3] - corners[2]) * across;
    return top + (bottom - top) * down;
}

struct Sizes {
    const char* what;
    int32_t width, height, outWidth, outHeight;
};

// Scaled up and down by shuffles from one window or two, down by gathers, and mixed.
const Sizes kSizes[] = {
    {"the whole window", 640, 480, 1166, 940},
    {"a quarter of the window", 640, 480, 576, 462},
    {"one sample more", 640, 480, 641, 481},
    {"a sixteenth", 640, 480, 290, 234},
    {"720p as a sixteenth", 1280, 720, 290, 234},
    {"720p as a thirty-sixth", 1280, 720, 194, 156},
    {"wider and lower", 320, 240, 643, 119},
    {"odd sizes up", 37, 11, 101, 29},
    {"one column", 1, 5, 7, 3},
};

TEST(Yuv420Scaler, EachPlaneIsInterpolatedBetweenTheSamplesAroundEachCentre)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2";
    for (const Sizes& sizes : kSizes) {
        SCOPED_TRACE(sizes.what);
        const Picture picture = Picture::random(sizes.width, sizes.height);
        const Picture out = picture.scaled(sizes.outWidth, sizes.outHeight);
        for (int component = 0; component < 3; ++component)
            for (int32_t y = 0; y < out.rows(component); ++y)
                for (int32_t x = 0; x < out.columns(component); ++x) {
                    int spread = 0;
                    const double wanted = interpolated(picture, component, x, y, out.columns(component),
                                                       out.rows(component), spread);
                    // Weights in 64ths, rounded after each of the two passes.
                    ASSERT_LE(std::abs(out.at(component, x, y) - wanted), spread / 32.0 + 1.0)
                        << "component " << component << " at " << x << ", " << y;
                }
    }
}

TEST(Yuv420Scaler, APictureConvertedWhileScaledShowsWhatScalingThenConvertingShows)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2";
    for (const Sizes& sizes : kSizes) {
        SCOPED_TRACE(sizes.what);
        const Picture picture = Picture::random(sizes.width, sizes.height);
        const int32_t width = sizes.outWidth, height = sizes.outHeight;
        std::vector<uint32_t> wanted(static_cast<size_t>(width) * height);
        ASSERT_TRUE(platform::media::convertYuv420ToBgra(picture.scaled(width, height).yuv(), 0, 0, width,
                                                         height, reinterpret_cast<uint8_t*>(wanted.data()),
                                                         width * 4));

        Yuv420Scaler converter;
        converter.prepare(sizes.width, sizes.height, width, height);
        // The whole picture; from the second pixel of a chroma pair both ways to the end; one pixel;
        // one row from the middle of a block of 32 to the end.
        const int32_t parts[][4] = {
            {0, 0, width, height},
            {width > 1 ? 1 : 0, height > 1 ? 1 : 0, width - (width > 1), height - (height > 1)},
            {width / 2, height / 2, 1, 1},
            {std::min(width - 1, 37), height - 1, width - std::min(width - 1, 37), 1}};
        for (const auto& part : parts) {
            const int32_t left = part[0], top = part[1], partWidth = part[2], partHeight = part[3];
            SCOPED_TRACE(testing::Message()
                         << "part " << left << ", " << top << ", " << partWidth << " x " << partHeight);
            const int32_t pitchPixels = partWidth + 3; // room beside the part that must stay
            std::vector<uint32_t> shown(static_cast<size_t>(pitchPixels) * partHeight, 0x12345678u);
            ASSERT_TRUE(converter.convert(picture.yuv(), left, top, partWidth, partHeight,
                                          reinterpret_cast<uint8_t*>(shown.data()), pitchPixels * 4));
            for (int32_t row = 0; row < partHeight; ++row)
                for (int32_t column = 0; column < pitchPixels; ++column) {
                    const uint32_t pixel = shown[static_cast<size_t>(row) * pitchPixels + column];
                    if (column >= partWidth)
                        ASSERT_EQ(pixel, 0x12345678u) << "beside the part in row " << row;
                    else
                        ASSERT_EQ(pixel, wanted[static_cast<size_t>(top + row) * width + left + column])
                            << "at " << left + column << ", " << top + row;
                }
        }
    }
}

} // namespace
