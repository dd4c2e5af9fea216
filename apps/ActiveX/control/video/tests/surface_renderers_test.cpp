// The renderers of the painter's chain on in-memory windows: the YUV and RGB surfaces show a
// picture as GDI does, mirrored, rotated, zoomed and letterboxed in full screen.
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/painter.h"
#include "apps/ActiveX/control/video/surface_renderers.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using video_test::memoryWindow;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// How far a shown channel may lie from GDI's: libswscale's scaling stages round YV12 down by a
// level or two more than its conversion at the picture's own size does.
constexpr int kLevels = 4;

// A smooth picture: red across, green down, so that sampling a neighbour changes a level or so.
std::vector<uint8_t> gradient(int32_t bytesPerPixel)
{
    const int32_t stride = packedRowStride(kWidth, bytesPerPixel);
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* pixel = &picture[static_cast<size_t>(y) * stride + x * bytesPerPixel];
            pixel[0] = 128;
            pixel[1] = static_cast<uint8_t>(60 + y * 120 / kHeight);
            pixel[2] = static_cast<uint8_t>(60 + x * 120 / kWidth);
            if (bytesPerPixel == 4)
                pixel[3] = 0xff;
        }
    return picture;
}

// The same picture as YV12 in video range, as the decoder hands it to the renderers.
std::vector<uint8_t> gradientYv12()
{
    const std::vector<uint8_t> packed = gradient(4);
    const PictureLayout layout = pictureLayout(kOutputYv12, kWidth, kHeight);
    std::vector<uint8_t> picture(static_cast<size_t>(layout.totalBytes));
    SwsContext* scaler =
        sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    const uint8_t* from[4] = {packed.data()};
    const int fromStrides[4] = {kWidth * 4};
    uint8_t* to[4] = {picture.data(), picture.data() + layout.offset[1], picture.data() + layout.offset[2]};
    const int toStrides[4] = {layout.stride[0], layout.stride[1], layout.stride[2]};
    sws_scale(scaler, from, fromStrides, 0, kHeight, to, toStrides);
    sws_freeContext(scaler);
    return picture;
}

struct View {
    std::string name;
    int32_t mirror = 0;
    int32_t rotation = 0;
    int32_t zoom = 100; // at the window point (100, 70)
    bool fullScreen = false;
};

struct Shown {
    int32_t kind = kRendererNone;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Draws the picture in the layout the renderer kind takes and returns the frame shown.
Shown show(int32_t kind, int32_t depth, const View& view)
{
    auto viewer = memoryWindow(400, 300, depth);
    auto fullScreen = memoryWindow(1280, 1024, depth);
    Painter painter(viewer, fullScreen);
    painter.setMirrorFlags(view.mirror);
    painter.setRotation(view.rotation);
    if (view.fullScreen)
        painter.toggleFullScreen();
    const int32_t rgb = depth == 24 ? kPixelFormatRgb24 : kPixelFormatRgb32;
    Shown shown;
    if (!painter.open(kWidth, kHeight, kind == kRendererDirectDrawYuv ? kPixelFormatYuv : rgb, kind))
        return shown;
    shown.kind = painter.getRendererKind();
    painter.setZoomLimit(400);
    if (view.zoom != 100)
        painter.zoomAt(view.zoom, 100, 70);
    const int32_t format = painter.getDecoderFormat();
    const std::vector<uint8_t> picture =
        format == kOutputYv12 ? gradientYv12() : gradient(packedBytesPerPixel(format));
    if (!painter.drawFrame(picture.data(), kWidth, kHeight, depth, format))
        return shown;
    const platform::ui::FrameBuffer* frame = (view.fullScreen ? fullScreen : viewer)->latestFrame();
    if (frame == nullptr)
        return shown;
    shown.width = frame->width();
    shown.height = frame->height();
    for (int32_t y = 0; y < shown.height; ++y)
        for (int32_t x = 0; x < shown.width; ++x)
            shown.pixels.push_back(frame->pixel(x, y));
    return shown;
}

int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return worst;
}

TEST(SurfaceRenderers, YuvRgbAndGdiShowOnePictureAlike)
{
    const View views[] = {
        {"plain"},
        {"mirrored left-right", 1},
        {"upside down", 2},
        {"both mirrors", 3},
        {"rotated", 0, 180},
        {"rotated and mirrored", 1, 180},
        {"zoomed", 0, 0, 300},
        {"zoomed and mirrored", 3, 0, 300},
        {"full screen", 0, 0, 100, true},
        {"full screen, zoomed and rotated", 0, 180, 200, true},
    };
    struct Renderer {
        int32_t kind;
        int32_t depth;
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        const Shown reference = show(kRendererGdi, 32, view);
        ASSERT_EQ(reference.kind, kRendererGdi);
        ASSERT_FALSE(reference.pixels.empty());
        for (const Renderer& renderer :
             {Renderer{kRendererDirectDrawYuv, 32}, Renderer{kRendererDirectDrawRgb, 32},
              Renderer{kRendererDirectDrawRgb, 24}}) {
            SCOPED_TRACE(testing::Message() << "kind " << renderer.kind << " depth " << renderer.depth);
            const Shown shown = show(renderer.kind, renderer.depth, view);
            ASSERT_EQ(shown.kind, renderer.kind);
            ASSERT_EQ(shown.width, reference.width);
            ASSERT_EQ(shown.height, reference.height);
            // The last two rows of a scaled YV12 picture take their chroma less exactly still.
            const int32_t lastRows = view.fullScreen ? 990 : 298;
            for (int32_t y = 0; y < shown.height; ++y) {
                const int limit = renderer.kind == kRendererDirectDrawYuv && y >= lastRows ? 6 : kLevels;
                int worst = 0;
                for (int32_t x = 0; x < shown.width; ++x) {
                    const size_t i = static_cast<size_t>(y) * shown.width + x;
                    worst = std::max(worst, channelDistance(shown.pixels[i], reference.pixels[i]));
                }
                ASSERT_LE(worst, limit) << "row " << y;
            }
        }
        if (view.fullScreen) {
            // 320 x 240 on 1280 x 1024: 1280 x 960 from row 32, black above and below.
            EXPECT_EQ(reference.pixels[0] & 0xffffff, 0u);
            EXPECT_EQ(reference.pixels[31 * 1280 + 640] & 0xffffff, 0u);
            EXPECT_NE(reference.pixels[32 * 1280 + 640] & 0xffffff, 0u);
            EXPECT_EQ(reference.pixels[992 * 1280 + 640] & 0xffffff, 0u);
        }
    }
}

} // namespace
