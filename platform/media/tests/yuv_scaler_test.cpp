// The YUV scaler: each plane scaled as two-tap interpolation between the samples around each
// output sample's centre gives it, whichever way and by however much it scales (by byte shuffles
// where eight output samples lie within sixteen source samples, by gathers otherwise); and a
// picture converted while scaled, part by part, shows what scaling and then converting shows.
#include "platform/media/yuv_to_bgra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using platform::media::Yuv420Planes;
using platform::media::Yuv420Rows;
using platform::media::Yuv420Scaler;

int32_t chromaSize(int32_t size)
{
    return (size + 1) / 2;
}

// A 4:2:0 picture of samples from a fixed pseudo-random sequence: neighbours differ widely, so
// that a sample taken from the wrong place is far off. Rows are padded as in a viewer's frame.
struct RandomPicture {
    RandomPicture(int32_t width, int32_t height) : width(width), height(height)
    {
        uint32_t state = uint32_t(width) * 7919u + uint32_t(height);
        for (int component = 0; component < 3; ++component) {
            const int32_t columns = component == 0 ? width : chromaSize(width);
            const int32_t rows = component == 0 ? height : chromaSize(height);
            stride[component] = (columns + 31) / 32 * 32 + 32;
            samples[component].resize(static_cast<size_t>(stride[component]) * rows + 32);
            for (uint8_t& sample : samples[component]) {
                state = state * 1103515245u + 12345u;
                sample = static_cast<uint8_t>(state >> 16);
            }
        }
    }
    Yuv420Rows rows() const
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
double interpolated(const RandomPicture& picture, int component, int32_t x, int32_t y, int32_t width,
                    int32_t height, int& spread)
{
    const int32_t sourceWidth = component == 0 ? picture.width : chromaSize(picture.width);
    const int32_t sourceHeight = component == 0 ? picture.height : chromaSize(picture.height);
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

// Both ways by shuffles, both ways by gathers, and mixed.
const Sizes kSizes[] = {
    {"the whole window", 640, 480, 1166, 940},
    {"a quarter of the window", 640, 480, 576, 462},
    {"one sample more", 640, 480, 641, 481},
    {"a sixteenth", 640, 480, 290, 234},
    {"720p as a sixteenth", 1280, 720, 290, 234},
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
        const RandomPicture picture(sizes.width, sizes.height);
        std::vector<uint8_t> out[3];
        Yuv420Planes planes;
        for (int component = 0; component < 3; ++component) {
            const int32_t columns = component == 0 ? sizes.outWidth : chromaSize(sizes.outWidth);
            const int32_t rows = component == 0 ? sizes.outHeight : chromaSize(sizes.outHeight);
            planes.stride[component] = (columns + 31) / 32 * 32;
            out[component].resize(static_cast<size_t>(planes.stride[component]) * rows);
            planes.plane[component] = out[component].data();
        }
        Yuv420Scaler scaler;
        ASSERT_TRUE(
            scaler.scale(picture.rows(), sizes.width, sizes.height, planes, sizes.outWidth, sizes.outHeight));
        for (int component = 0; component < 3; ++component) {
            const int32_t columns = component == 0 ? sizes.outWidth : chromaSize(sizes.outWidth);
            const int32_t rows = component == 0 ? sizes.outHeight : chromaSize(sizes.outHeight);
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x) {
                    int spread = 0;
                    const double wanted = interpolated(picture, component, x, y, columns, rows, spread);
                    const int shown = out[component][static_cast<size_t>(y) * planes.stride[component] + x];
                    // Weights in 64ths, rounded after each of the two passes.
                    ASSERT_LE(std::abs(shown - wanted), spread / 32.0 + 1.0)
                        << "component " << component << " at " << x << ", " << y;
                }
        }
    }
}

TEST(Yuv420Scaler, APictureConvertedWhileScaledShowsWhatScalingThenConvertingShows)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2";
    for (const Sizes& sizes : kSizes) {
        SCOPED_TRACE(sizes.what);
        const RandomPicture picture(sizes.width, sizes.height);
        const int32_t width = sizes.outWidth, height = sizes.outHeight;
        std::vector<uint8_t> scaledSamples[3];
        Yuv420Rows scaled;
        scaled.overreadable = true;
        for (int component = 0; component < 3; ++component) {
            scaled.stride[component] = ((component == 0 ? width : chromaSize(width)) + 31) / 32 * 32;
            scaledSamples[component].resize(static_cast<size_t>(scaled.stride[component]) *
                                                (component == 0 ? height : chromaSize(height)) +
                                            32);
            scaled.plane[component] = scaledSamples[component].data();
        }
        Yuv420Scaler scaler;
        ASSERT_TRUE(scaler.scale(picture.rows(), sizes.width, sizes.height,
                                 {{scaledSamples[0].data(), scaledSamples[1].data(), scaledSamples[2].data()},
                                  {scaled.stride[0], scaled.stride[1], scaled.stride[2]}},
                                 width, height));
        std::vector<uint32_t> wanted(static_cast<size_t>(width) * height);
        ASSERT_TRUE(platform::media::convertYuv420ToBgra(
            scaled, 0, 0, width, height, reinterpret_cast<uint8_t*>(wanted.data()), width * 4));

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
            ASSERT_TRUE(converter.convert(picture.rows(), left, top, partWidth, partHeight,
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
