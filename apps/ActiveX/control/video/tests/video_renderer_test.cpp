/*
 * Tests a GDI renderer and a frame-mirroring routine using pictures in which every pixel encodes
 * its own coordinates, so a shown pixel tells where it came from. Each renderer test builds a
 * renderer over one or two in-memory windows, opens it with a size and pixel format, optionally
 * sets zoom, mirror and rotation, draws, and reads the window's latest frame. Other tests check
 * the fit-to-monitor arithmetic, full-screen switching, rejected open arguments, and that a
 * zero-sized window gets no frame. The last test fills every plane of each decoder layout with
 * values naming plane, row and pixel, mirrors it in place and checks each pixel's source.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/gdi_video_renderer.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::ui::FrameBuffer;
using platform::ui::Rect;
using video_test::coordinatePicture;
using video_test::memoryWindow;
using video_test::Point;
using video_test::pointOf;

namespace {

// Formats a point as "(x,y)" for failure messages.
std::string describe(const Point& p)
{
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

TEST(GDIVideoRendererTest, CornersFollowFlipFlagsRotationAndSourceRectangle)
{
    struct Source {
        const char* name;
        Rect rect;
    };
    // Source rectangles have exclusive right and bottom edges: "whole" covers all 63 x 48 pixels,
    // "zoomed" covers columns 10 to 39 and rows 6 to 29.
    const Source sources[] = {{"whole", {0, 0, 63, 48}}, {"zoomed", {10, 6, 40, 30}}};
    for (int32_t pixelFormat : {kPixelFormatRgb24, kPixelFormatRgb32}) {
        // Rgb24 uses 3 bytes per pixel and must decode as BGR24; Rgb32 uses 4 and must decode as
        // BGRA32.
        const int32_t bytes = pixelFormat == kPixelFormatRgb24 ? 3 : 4;
        // 63 pixels: 24-bit rows are padded by one byte.
        const std::vector<uint8_t> picture = coordinatePicture(63, 48, bytes);
        for (const Source& source : sources) {
            for (int32_t mirror = 0; mirror < 4; ++mirror) {
                for (int32_t rotation : {0, 180}) {
                    SCOPED_TRACE(std::string(source.name) + " format " + std::to_string(pixelFormat) +
                                 " mirror " + std::to_string(mirror) + " rotation " +
                                 std::to_string(rotation));
                    // The window's last column is 125 and its last row is 96; these are the
                    // corners checked below.
                    auto viewer = memoryWindow(126, 97);
                    GDIVideoRenderer renderer(viewer, nullptr);
                    ASSERT_TRUE(renderer.open(63, 48, pixelFormat, false));
                    EXPECT_EQ(renderer.getDecoderFormat(), bytes == 3 ? kOutputBgr24 : kOutputBgra32);
                    renderer.setSourceRect(source.rect);
                    renderer.setMirrorFlags(mirror);
                    renderer.setRotation(rotation);
                    ASSERT_TRUE(renderer.draw(picture.data()));
                    const FrameBuffer* frame = viewer->latestFrame();
                    ASSERT_NE(frame, nullptr);
                    ASSERT_EQ(frame->width(), 126);

                    // Bit 0 of flip mirrors left-right and bit 1 mirrors top-bottom; a 180
                    // rotation toggles both, so mirror 1 with rotation 180 gives flip 2, a
                    // vertical mirror only.
                    const int32_t flip = mirror ^ (rotation == 180 ? 3 : 0);
                    const Rect r = source.rect;
                    // With the zoomed rectangle and bit 0 set, the window's left edge must show
                    // source x 39 and its right edge x 10.
                    const int32_t left = flip & 1 ? r.right - 1 : r.left;
                    const int32_t right = flip & 1 ? r.left : r.right - 1;
                    const int32_t top = flip & 2 ? r.bottom - 1 : r.top;
                    const int32_t bottom = flip & 2 ? r.top : r.bottom - 1;
                    const struct {
                        Point window;
                        Point expected;
                    } corners[] = {{{0, 0}, {left, top}},
                                   {{125, 0}, {right, top}},
                                   {{0, 96}, {left, bottom}},
                                   {{125, 96}, {right, bottom}}};
                    // Each window corner must show the source pixel predicted above, read back
                    // through pointOf.
                    for (const auto& corner : corners)
                        EXPECT_EQ(pointOf(frame->pixel(corner.window.x, corner.window.y)), corner.expected)
                            << "window corner " << describe(corner.window) << " shows "
                            << describe(pointOf(frame->pixel(corner.window.x, corner.window.y)));
                }
            }
        }
    }
}

TEST(GDIVideoRendererTest, FitToMonitorKeepsTheAspectAndRoundsHalvesUp)
{
    // Each case gives a picture size, a monitor rectangle and the full-screen size expected for
    // that picture on that monitor.
    const struct {
        int32_t width, height;
        Rect monitor;
        int32_t fullWidth, fullHeight;
    } cases[] = {
        {704, 576, {0, 0, 1280, 1024}, 1252, 1024},    // 1.7778: 1251.56 rounds to 1252
        {4, 1, {0, 0, 10, 100}, 10, 3},                // 2.5 rounds up to 3
        {640, 480, {1920, 0, 3840, 1080}, 1440, 1080}, // a second monitor
        {1920, 1080, {0, 0, 1280, 1024}, 1280, 720},
    };
    // The expected sizes fit the monitor and keep the aspect: 704 x 576 on 1280 x 1024 is bounded
    // by the height, giving 704*1024/576 = 1251.56, then 1252; 1920 x 1080 is bounded by the
    // width, giving 1280 x 720.
    for (const auto& c : cases) {
        GDIVideoRenderer renderer(memoryWindow(100, 100, 32, c.monitor), nullptr);
        ASSERT_TRUE(renderer.open(c.width, c.height, kPixelFormatRgb32, false));
        EXPECT_EQ(renderer.getMonitorWidth(), c.monitor.width());
        EXPECT_EQ(renderer.getFullScreenWidth(), c.fullWidth) << c.width << "x" << c.height;
        EXPECT_EQ(renderer.getFullScreenHeight(), c.fullHeight) << c.width << "x" << c.height;
    }
}

TEST(GDIVideoRendererTest, FullScreenCentresThePictureOnTheMonitorAndKeepsThePixelFormat)
{
    auto viewer = memoryWindow(320, 240);
    auto fullScreen = memoryWindow(1280, 1024);
    GDIVideoRenderer renderer(viewer, fullScreen);
    const std::vector<uint8_t> picture = coordinatePicture(704, 576, 3);
    ASSERT_TRUE(renderer.open(704, 576, kPixelFormatRgb24, false));
    ASSERT_TRUE(renderer.toggleFullScreen());
    EXPECT_TRUE(renderer.isFullScreen());
    EXPECT_EQ(renderer.getPixelFormat(), kPixelFormatRgb24);
    EXPECT_EQ(renderer.getDecoderFormat(), kOutputBgr24);
    ASSERT_TRUE(renderer.draw(picture.data()));

    // While full screen, the embedded viewer receives no frame.
    EXPECT_EQ(viewer->latestFrame(), nullptr);
    const FrameBuffer* frame = fullScreen->latestFrame();
    ASSERT_NE(frame, nullptr);
    // The picture is 1252 wide on a 1280 monitor, leaving (1280-1252)/2 = 14 columns on each side,
    // so column 13 is opaque black and column 14 shows source (0,0).
    EXPECT_EQ(frame->pixel(13, 500), 0xff000000u);
    EXPECT_EQ(pointOf(frame->pixel(14, 0)), (Point{0, 0}));
    // The last picture column is 14 + 1251 = 1265, and the bottom row shows the bottom-right
    // source pixel.
    EXPECT_EQ(pointOf(frame->pixel(14 + 1251, 1023)), (Point{703, 575}));
    EXPECT_EQ(frame->pixel(14 + 1252, 500), 0xff000000u);

    ASSERT_TRUE(renderer.toggleFullScreen());
    EXPECT_FALSE(renderer.isFullScreen());
    // Leaving full screen does not change the decoder format chosen at open.
    EXPECT_EQ(renderer.getDecoderFormat(), kOutputBgr24);
    EXPECT_EQ(fullScreen->latestFrame(), nullptr) << "closing invalidates the window drawn into";
}

TEST(GDIVideoRendererTest, OpenRefusesBadSizesAndFormatsAndAReopenKeepsTheZoom)
{
    GDIVideoRenderer renderer(memoryWindow(100, 100), nullptr);
    EXPECT_FALSE(renderer.open(0, 10, kPixelFormatRgb32, false));
    EXPECT_FALSE(renderer.open(10, -1, kPixelFormatRgb32, false));
    // Sizes must be positive and no larger than kMaxPictureDimension, and only packed RGB formats
    // are accepted.
    EXPECT_FALSE(renderer.open(kMaxPictureDimension + 1, 10, kPixelFormatRgb32, false));
    EXPECT_FALSE(renderer.open(10, 10, kPixelFormatYuv, false));
    EXPECT_FALSE(renderer.open(10, 10, kPixelFormatNone, false));
    // Without a full-screen window, toggling fails.
    EXPECT_FALSE(renderer.toggleFullScreen()) << "no full-screen window";

    ASSERT_TRUE(renderer.open(64, 48, kPixelFormatRgb32, false));
    EXPECT_EQ(renderer.getSourceRect(), (Rect{0, 0, 64, 48}));
    // The stride is 64 pixels times 4 bytes, which is 256.
    EXPECT_EQ(renderer.getStride(), 256);
    renderer.setSourceRect({8, 6, 40, 30});
    renderer.close();
    // Reopening at the same size keeps the source rectangle set before close.
    ASSERT_TRUE(renderer.open(64, 48, kPixelFormatRgb32, false));
    EXPECT_EQ(renderer.getSourceRect(), (Rect{8, 6, 40, 30}));
    // A null picture is refused.
    EXPECT_FALSE(renderer.draw(nullptr));
}

TEST(GDIVideoRendererTest, AHiddenOrVanishedWindowIsNotDrawnInto)
{
    // The zero client size makes the window hidden: draw reports success but the window records no
    // frame.
    auto viewer = memoryWindow(0, 0);
    GDIVideoRenderer renderer(viewer, nullptr);
    const std::vector<uint8_t> picture = coordinatePicture(16, 16, 4);
    ASSERT_TRUE(renderer.open(16, 16, kPixelFormatRgb32, false));
    EXPECT_TRUE(renderer.draw(picture.data()));
    EXPECT_EQ(viewer->latestFrame(), nullptr);
}

// Mirrors pictures of every format and checks where pixels went.
TEST(ConvertFrameTest, MirrorsEachPlaneOfEveryFormatInPlace)
{
    constexpr int32_t kWidth = 7, kHeight = 5; // odd: padded rows, rounded-up chroma
    for (int32_t format : {kOutputBgr24, kOutputBgra32, kOutputYv12, kOutputI420}) {
        const PictureLayout layout = pictureLayout(format, kWidth, kHeight);
        // Packed formats have one plane, and each pixel spans several bytes; in planar formats
        // each byte is its own sample.
        const int32_t pixelBytes = layout.planes == 1 ? packedBytesPerPixel(format) : 1;
        std::vector<uint8_t> original(static_cast<size_t>(layout.totalBytes));
        // Each byte holds plane*100 + row*10 + pixel index, which stays below 256 here (at most
        // 246); bytes past rowBytes stay zero.
        for (int plane = 0; plane < layout.planes; ++plane)
            for (int32_t row = 0; row < layout.rows[plane]; ++row)
                for (int32_t byte = 0; byte < layout.rowBytes[plane]; ++byte)
                    original[layout.offset[plane] + row * layout.stride[plane] + byte] =
                        static_cast<uint8_t>(plane * 100 + row * 10 + byte / pixelBytes);
        // Flip bits have the same meaning as in the corner test.
        for (int32_t flip = 0; flip < 4; ++flip) {
            SCOPED_TRACE("format " + std::to_string(format) + " flip " + std::to_string(flip));
            std::vector<uint8_t> mirrored = original;
            ASSERT_TRUE(convertFrame(mirrored.data(), kWidth, kHeight, format, flip));
            for (int plane = 0; plane < layout.planes; ++plane) {
                const int32_t pixels = layout.rowBytes[plane] / pixelBytes;
                for (int32_t row = 0; row < layout.rows[plane]; ++row) {
                    for (int32_t x = 0; x < pixels; ++x) {
                        // A vertical mirror takes row rows-1-row, so in a 3-row chroma plane, row
                        // 0 comes from row 2.
                        const int32_t fromRow = flip & 2 ? layout.rows[plane] - 1 - row : row;
                        const int32_t fromX = flip & 1 ? pixels - 1 - x : x;
                        // Only the first byte of each packed pixel is compared.
                        ASSERT_EQ(
                            mirrored[layout.offset[plane] + row * layout.stride[plane] + x * pixelBytes],
                            static_cast<uint8_t>(plane * 100 + fromRow * 10 + fromX))
                            << "plane " << plane << " row " << row << " x " << x;
                    }
                }
            }
        }
    }
    // YUYV is accepted but, in this test, left unchanged by a both-way flip.
    std::vector<uint8_t> yuyv(64, 1);
    EXPECT_TRUE(convertFrame(yuyv.data(), 4, 4, kOutputYuyv, 3));
    EXPECT_EQ(yuyv, std::vector<uint8_t>(64, 1));
    // Format value 2, a null picture and a zero width are each refused.
    EXPECT_FALSE(convertFrame(yuyv.data(), 4, 4, 2, 1));
    EXPECT_FALSE(convertFrame(nullptr, 4, 4, kOutputBgra32, 1));
    EXPECT_FALSE(convertFrame(yuyv.data(), 0, 4, kOutputBgra32, 1));
}

} // namespace
