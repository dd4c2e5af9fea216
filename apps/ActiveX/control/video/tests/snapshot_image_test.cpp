// Still images of decoded pictures, encoded with the image library and read back with ffmpeg.
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/snapshot_image.h"
#include "apps/ActiveX/control/video/tests/picture_peer.h"
#include "platform/base/tests/temp_folder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

namespace {

using picture_peer::colourDistance;
using picture_peer::RgbPicture;

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kBlue = 0x0000ff;
// Eight bars, read left to right by colourAt.
constexpr uint32_t kBars[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

// Red in the top third, eight colour bars in the middle third, blue in the bottom third.
uint32_t colourAt(int x, int y, int width, int height)
{
    // Integer division sets the bands. For a height of 121, red covers rows 0 to 39 and blue
    // starts at row 80 (2 * 121 / 3).
    if (y < height / 3)
        return kRed;
    if (y >= 2 * height / 3)
        return kBlue;
    // The bar index is x * 8 / width, which stays in 0..7 because x is less than width.
    return kBars[x * 8 / width];
}

// Where to look: the middle of each region, away from every edge.
struct Probe {
    int x, y;
    uint32_t colour;
};

std::vector<Probe> probesFor(int width, int height)
{
    // Each bar probe sits at the bar's start plus width / 16. For a width of 161, bar 3 covers x
    // 61..80 and its probe is at 60 + 10 = 70.
    std::vector<Probe> probes = {{width / 2, height / 6, kRed}, {width / 2, height * 5 / 6, kBlue}};
    for (int bar = 0; bar < 8; ++bar)
        probes.push_back({bar * width / 8 + width / 16, height / 2, kBars[bar]});
    return probes;
}

// The test picture in a DecoderOutputFormat.
std::vector<uint8_t> pictureIn(int32_t format, int width, int height)
{
    // The layout supplies the total size, the row strides and the plane offsets for the format.
    const PictureLayout layout = pictureLayout(format, width, height);
    std::vector<uint8_t> picture(static_cast<size_t>(layout.totalBytes));
    // Packed formats are written directly, blue byte first. Any padding past a row's pixels stays
    // zero.
    if (format != kOutputYv12) {
        const int bytesPerPixel = packedBytesPerPixel(format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = colourAt(x, y, width, height);
                uint8_t* p = picture.data() + static_cast<size_t>(y) * layout.stride[0] + x * bytesPerPixel;
                p[0] = c & 0xff, p[1] = c >> 8 & 0xff, p[2] = c >> 16 & 0xff;
                if (bytesPerPixel == 4)
                    p[3] = 0xff;
            }
        return picture;
    }
    // YV12 is built as RGB24 (red byte first) and converted by libswscale.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colourAt(x, y, width, height);
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = c >> 16 & 0xff, p[1] = c >> 8 & 0xff, p[2] = c & 0xff;
        }
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* source[1] = {rgb.data()};
    const int sourceStride[1] = {width * 3};
    uint8_t* planes[3];
    int strides[3];
    // The three destination planes take the layout's offsets and strides in index order.
    for (int plane = 0; plane < 3; ++plane) {
        planes[plane] = picture.data() + layout.offset[plane];
        strides[plane] = layout.stride[plane];
    }
    sws_scale(scaler, source, sourceStride, 0, height, planes, strides);
    sws_freeContext(scaler);
    return picture;
}

// Fails the current test if assign refuses, and returns the image so a call can be chained.
SnapshotImage& assigned(SnapshotImage& image, int32_t format, int width, int height, int32_t depth)
{
    const std::vector<uint8_t> picture = pictureIn(format, width, height);
    EXPECT_TRUE(
        image.assign(width, height, depth, picture.data(), static_cast<int64_t>(picture.size()), format));
    return image;
}

// tolerance is the largest channel difference allowed at any probe.
struct EncodeCase {
    int32_t format;
    int width, height;
    int32_t depth;
    int32_t output;
    std::string codec;
    std::string pixelFormat; // of a BMP: what the depth gives
    int tolerance;
};

// Test parameter names may hold only letters, digits and underscores. The format appears as its
// number, for example format<n>_161x121_depth32_jpeg.
std::string nameOf(const EncodeCase& c)
{
    return "format" + std::to_string(c.format) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "_depth" + std::to_string(c.depth) +
           (c.output == kSnapshotJpeg ? "_jpeg" : "_bmp");
}

// 3 formats × 2 sizes × 2 depths × 2 outputs gives 24 cases. 161 x 121 is odd in both directions,
// unlike 64 x 48.
std::vector<EncodeCase> encodeCases()
{
    std::vector<EncodeCase> cases;
    for (int32_t format : {kOutputBgr24, kOutputBgra32, kOutputYv12})
        for (auto [width, height] : {std::pair{64, 48}, std::pair{161, 121}})
            for (int32_t depth : {24, 32}) {
                // Packed pictures reach a BMP unchanged; YV12 goes through a colour conversion.
                const int bmpTolerance = format == kOutputYv12 ? 24 : 0;
                cases.push_back({format, width, height, depth, kSnapshotBmp, "bmp",
                                 depth == 24 ? "bgr24" : "bgra", bmpTolerance});
                // JPEG cases leave pixelFormat empty, so only codec, size and colours are checked.
                cases.push_back({format, width, height, depth, kSnapshotJpeg, "mjpeg", "", 48});
            }
    return cases;
}

class SnapshotEncoding : public ::testing::TestWithParam<EncodeCase> {};

// Upright means red comes out at the top. A picture stored upside down would fail the red and blue
// probes.
TEST_P(SnapshotEncoding, DecodesUprightWithItsSizeAndColours)
{
    const EncodeCase& c = GetParam();
    SnapshotImage image;
    assigned(image, c.format, c.width, c.height, c.depth);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    // encodeToMemory fills data and size as out parameters.
    ASSERT_TRUE(image.encodeToMemory(c.output, data, size));
    ASSERT_NE(data, nullptr);
    TempFolder folder;
    const std::string file = folder.path("picture");
    writeFile(file, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));

    const std::optional<RgbPicture> decoded = picture_peer::decode(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->codec, c.codec);
    if (!c.pixelFormat.empty()) {
        EXPECT_EQ(decoded->pixelFormat, c.pixelFormat);
    }
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    for (const Probe& probe : probesFor(c.width, c.height))
        EXPECT_LE(colourDistance(decoded->pixel(probe.x, probe.y), probe.colour), c.tolerance)
            << std::hex << "at " << std::dec << probe.x << "," << probe.y << ": " << std::hex
            << decoded->pixel(probe.x, probe.y) << " for " << probe.colour;
}

INSTANTIATE_TEST_SUITE_P(FormatsSizesDepths, SnapshotEncoding, ::testing::ValuesIn(encodeCases()),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return nameOf(info.param); });

// The encoded bytes live in memory that the image keeps, and the test expects the same address
// across encodes and across a new assign of the same size.
TEST(SnapshotImage, EncodingTheSameSizeAgainReusesTheBuffer)
{
    SnapshotImage image;
    assigned(image, kOutputYv12, 161, 121, 32);
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    int32_t firstSize = 0, secondSize = 0;
    ASSERT_TRUE(image.encodeToMemory(kSnapshotBmp, first, firstSize));
    ASSERT_TRUE(image.encodeToMemory(kSnapshotBmp, second, secondSize));
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstSize, secondSize);
    // A new picture of the same size in the same image: still the same memory.
    assigned(image, kOutputYv12, 161, 121, 32);
    ASSERT_TRUE(image.encodeToMemory(kSnapshotBmp, second, secondSize));
    EXPECT_EQ(first, second);
}

TEST(SnapshotImage, A32BitPictureIsSavedAsA24BitJpegOfItsSize)
{
    SnapshotImage image;
    assigned(image, kOutputBgra32, 161, 121, 32);
    TempFolder folder;
    const std::string file = folder.path("snapshot.jpg");
    ASSERT_TRUE(image.saveJpeg(file));
    const std::optional<RgbPicture> decoded = picture_peer::decode(file);
    ASSERT_TRUE(decoded);
    // Three colour components: a YCbCr JPEG, not a gray one.
    EXPECT_EQ(decoded->codec, "mjpeg");
    EXPECT_EQ(decoded->pixelFormat, "yuvj420p");
    EXPECT_EQ(decoded->width, 161);
    EXPECT_EQ(decoded->height, 121);
    // (80, 10) lies in the red band, since 10 is less than 121 / 3.
    EXPECT_LE(colourDistance(decoded->pixel(80, 10), kRed), 48);
}

// Each refused assign must leave the image empty. Encoding an empty image must fail and clear both
// out parameters.
TEST(SnapshotImage, RefusesWhatItCannotHoldOrEncode)
{
    const std::vector<uint8_t> picture = pictureIn(kOutputBgr24, 16, 16);
    const auto bytes = static_cast<int64_t>(picture.size());
    struct Refusal {
        const char* what;
        int width, height, depth, format;
        int64_t bytes;
    };
    for (const Refusal& r : {Refusal{"depth 16", 16, 16, 16, kOutputBgr24, bytes},
                             Refusal{"YUYV", 16, 16, 24, kOutputYuyv, bytes},
                             Refusal{"too few bytes", 16, 16, 24, kOutputBgr24, bytes - 1},
                             Refusal{"no width", 0, 16, 24, kOutputBgr24, bytes},
                             Refusal{"too large", 9000, 16, 24, kOutputBgr24, bytes}}) {
        SCOPED_TRACE(r.what);
        SnapshotImage image;
        EXPECT_FALSE(image.assign(r.width, r.height, r.depth, picture.data(), r.bytes, r.format));
        EXPECT_TRUE(image.empty());
        // The out parameters start out non-null and non-zero, so the checks prove the call
        // overwrote them.
        const uint8_t* data = picture.data();
        int32_t size = 1;
        EXPECT_FALSE(image.encodeToMemory(kSnapshotJpeg, data, size));
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
    }
    SnapshotImage image;
    assigned(image, kOutputBgr24, 16, 16, 24);
    // Even with a good picture, -1 and 2 are refused as output formats and still clear the out
    // parameters.
    for (int32_t format : {-1, 2}) {
        const uint8_t* data = picture.data();
        int32_t size = 1;
        EXPECT_FALSE(image.encodeToMemory(format, data, size));
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
    }
}

} // namespace
