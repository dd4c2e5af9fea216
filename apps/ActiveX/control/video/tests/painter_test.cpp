/*
 * Checks how Painter picks and opens a renderer for a window's display depth, the decoder format
 * and row pitch it reports, and how zoom, panning, mirroring, rotation and full screen reach the
 * current renderer. Windows come from memoryWindow, and coordinatePicture pictures carry each
 * pixel's own coordinates, so pointOf on a shown pixel tells which picture pixel landed there.
 * Mirror flags, rotation and full screen can be set before open and are handed to the renderer
 * that opens later. Zooming needs an open renderer and a zoom limit raised above 100.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/painter.h"
#include "apps/ActiveX/control/video/surface_renderers.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::ui::Rect;
using video_test::coordinatePicture;
using video_test::memoryWindow;
using video_test::Point;
using video_test::pointOf;

namespace {

// The chain on a window of each display depth: the overlay never opens here, the YUV surface
// takes any depth, and ForceGDI opens GDI first in the display's depth.
TEST(PainterTest, TheChainOpensTheYuvSurfaceAndForceGdiOpensGdiFirst)
{
    // Expected results for one window depth and opening mode: renderer kind, decoder output format
    // and the pitch getFrameBuffer reports.
    struct Case {
        bool overlayAllowed;
        int32_t depth;
        bool forceGdi;
        int32_t kind;
        int32_t decoderFormat;
        int32_t pitch;
    };
    std::vector<Case> cases;
    for (bool overlay : {false, true})
        for (int32_t depth : {32, 24, 16}) {
            // Without ForceGDI every depth and overlay setting lands on the YUV surface with YV12
            // and a pitch of 640, the picture width.
            cases.push_back({overlay, depth, false, kRendererDirectDrawYuv, kOutputYv12, 640});
            // GDI opens at 24 bits on a 24-bit display and at 32 bits otherwise, so a 16-bit
            // display gets BGRA32 with a pitch of packedRowStride(640, 4).
            const int32_t gdiDepth = depth == 24 ? 24 : 32;
            cases.push_back({overlay, depth, true, kRendererGdi,
                             gdiDepth == 24 ? kOutputBgr24 : kOutputBgra32,
                             packedRowStride(640, gdiDepth / 8)});
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "overlay " << c.overlayAllowed << " depth " << c.depth << " ForceGDI " << c.forceGdi);
        Painter painter(memoryWindow(320, 240, c.depth), nullptr);
        // Before any open there is no decoder format.
        EXPECT_EQ(painter.getDecoderFormat(), 0);
        painter.setOverlayAllowed(c.overlayAllowed);
        painter.setMirrorFlags(kMirrorLeftRight); // before any renderer exists
        // The RGB code follows the display depth and is only used for ForceGDI; the chain is
        // opened with the YUV code and kRendererNone.
        const int32_t rgb = c.depth == 24 ? kPixelFormatRgb24 : kPixelFormatRgb32;
        ASSERT_TRUE(c.forceGdi ? painter.open(640, 480, rgb, kRendererGdi)
                               : painter.open(640, 480, kPixelFormatYuv, kRendererNone));
        EXPECT_EQ(painter.getRendererKind(), c.kind);
        EXPECT_EQ(painter.getDecoderFormat(), c.decoderFormat);
        EXPECT_EQ(painter.getFrameBuffer(), c.pitch);
        // Only the YUV surface takes planes.
        EXPECT_EQ(painter.takesPlanes(), c.kind == kRendererDirectDrawYuv);
        if (!c.overlayAllowed) { // else choosing kind 1 would make the overlay renderer current
            EXPECT_EQ(painter.chooseRenderer(c.kind)->getMirrorFlags(), kMirrorLeftRight);
        }
    }

    // A zero width is refused: no renderer kind, no pitch, and an unknown kind such as 7 gives no
    // renderer.
    Painter refused(memoryWindow(320, 240), nullptr);
    EXPECT_FALSE(refused.open(0, 480, kPixelFormatRgb32, kRendererGdi));
    EXPECT_EQ(refused.getRendererKind(), kRendererNone);
    EXPECT_EQ(refused.getFrameBuffer(), 0);
    EXPECT_EQ(refused.chooseRenderer(7), nullptr);
}

// The RGB surface takes the display's depth; below 24 bits the chain would go on to GDI.
TEST(PainterTest, TheRgbSurfaceOpensOnlyOnTrueColourDisplays)
{
    struct Case {
        int32_t depth;
        bool opens;
        int32_t decoderFormat;
    };
    // The RGB surface opens at 32 and 24 bits with BGRA32 and BGR24 and refuses 16 and 8 bits; it
    // refuses the YUV code at every depth.
    for (const Case& c : {Case{32, true, kOutputBgra32}, Case{24, true, kOutputBgr24}, Case{16, false, 0},
                          Case{8, false, 0}}) {
        SCOPED_TRACE(c.depth);
        CVideoRenderRGB renderer(memoryWindow(320, 240, c.depth), nullptr);
        EXPECT_EQ(renderer.open(640, 480, kPixelFormatRgb24, false), c.opens);
        if (c.opens) {
            EXPECT_EQ(renderer.getDecoderFormat(), c.decoderFormat);
        }
        EXPECT_FALSE(renderer.open(640, 480, kPixelFormatYuv, false)) << "RGB codes only";
    }
    // The overlay renderer refuses to open on these windows.
    CVideoRenderOverlay overlay(memoryWindow(320, 240), nullptr);
    EXPECT_FALSE(overlay.open(640, 480, kPixelFormatYuv, false));
}

// An 80 x 60 viewer, with 40 x 30 and 160 x 120 pictures at 4 bytes per pixel.
TEST(PainterTest, DrawFrameOpensForTheSizeAndReopensWhenItChanges)
{
    auto viewer = memoryWindow(80, 60);
    Painter painter(viewer, nullptr);
    const std::vector<uint8_t> small = coordinatePicture(40, 30, 4);
    const std::vector<uint8_t> large = coordinatePicture(160, 120, 4);
    // A 16-bit picture is refused, and so is a zero width.
    EXPECT_FALSE(painter.drawFrame(small.data(), 40, 30, 16, kOutputBgra32));
    EXPECT_FALSE(painter.drawFrame(small.data(), 0, 30, 32, kOutputBgra32));
    // The chain opens the YUV surface: a packed picture is not read as YV12.
    EXPECT_FALSE(painter.drawFrame(small.data(), 40, 30, 32, kOutputBgra32));
    EXPECT_EQ(painter.getDecoderFormat(), kOutputYv12);
    EXPECT_EQ(viewer->latestFrame(), nullptr);
    // GDI, as ForceGDI opens it, draws a 32-bit picture and is kept while the size stays.
    ASSERT_TRUE(painter.close());
    ASSERT_TRUE(painter.open(40, 30, kPixelFormatRgb32, kRendererGdi));
    ASSERT_TRUE(painter.drawFrame(small.data(), 40, 30, 32, kOutputBgra32));
    // GDI stretches 40 x 30 to 80 x 60, so the window's bottom-right pixel (79, 59) shows picture
    // pixel (39, 29).
    EXPECT_EQ(pointOf(viewer->latestFrame()->pixel(79, 59)), (Point{39, 29}));
    ASSERT_TRUE(painter.setZoomLimit(400));
    // Zoom is raised to 400 so the reset to 100 below can be seen.
    ASSERT_TRUE(painter.zoomAt(400, 40, 30));
    EXPECT_FALSE(painter.drawFrame(large.data(), 160, 120, 32, kOutputBgra32)) << "reopened on the chain";
    EXPECT_EQ(painter.getZoom(), 100) << "a new size shows the whole picture";
    EXPECT_EQ(painter.getRendererKind(), kRendererDirectDrawYuv);
    ASSERT_TRUE(painter.close());
    ASSERT_TRUE(painter.open(160, 120, kPixelFormatRgb32, kRendererGdi));
    ASSERT_TRUE(painter.drawFrame(large.data(), 160, 120, 32, kOutputBgra32));
    // 160 x 120 is shrunk to 80 x 60, so (79, 59) now shows picture pixel (159, 119).
    EXPECT_EQ(pointOf(viewer->latestFrame()->pixel(79, 59)), (Point{159, 119}));
}

// The limit is rounded down to a whole hundred: 450 is kept as 400, 250 as 200, and 50 is refused.
TEST(PainterTest, ZoomLimitsStepsAndResets)
{
    Painter painter(memoryWindow(320, 240), nullptr);
    EXPECT_FALSE(painter.zoomAt(200, 10, 10)) << "no renderer";
    ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb32, kRendererGdi));
    EXPECT_FALSE(painter.zoomAt(200, 10, 10)) << "the maximum starts at 100";
    EXPECT_FALSE(painter.setZoomLimit(50));
    ASSERT_TRUE(painter.setZoomLimit(450));
    EXPECT_EQ(painter.getZoomLimit(), 400);

    // With maximum 400: 200 shows three quarters, 300 one half, 400 one quarter.
    VideoRenderer* renderer = painter.chooseRenderer(kRendererGdi);
    // With limit 400 the source width follows 640 x (500 - zoom) / 400: 480 at 200, 320 at 300,
    // 160 at 400, and 640 at 100; the height keeps the 4:3 shape.
    const struct {
        int32_t zoom;
        int32_t width;
    } steps[] = {{200, 480}, {300, 320}, {400, 160}};
    for (const auto& step : steps) {
        ASSERT_TRUE(painter.zoomAt(step.zoom, 160, 120));
        EXPECT_EQ(renderer->getSourceRect().width(), step.width) << step.zoom;
        EXPECT_EQ(renderer->getSourceRect().height(), step.width * 3 / 4) << step.zoom;
    }
    // A zoom above the limit is refused and the zoom stays at 400.
    EXPECT_FALSE(painter.zoomAt(500, 160, 120));
    EXPECT_EQ(painter.getZoom(), 400);
    // -1 steps out by one hundred per call: 400, 300, 200, then 100.
    ASSERT_TRUE(painter.zoomAt(-1, 160, 120));
    EXPECT_EQ(painter.getZoom(), 300);
    ASSERT_TRUE(painter.zoomAt(-1, 160, 120));
    ASSERT_TRUE(painter.zoomAt(-1, 160, 120)); // from 200 one step out: the whole picture
    EXPECT_EQ(painter.getZoom(), 100);
    EXPECT_EQ(renderer->getSourceRect(), (Rect{0, 0, 640, 480}));

    // +3 from 100 goes up three steps to 400.
    ASSERT_TRUE(painter.zoomAt(+3, 160, 120));
    EXPECT_EQ(painter.getZoom(), 400);
    // Lowering the limit below the current zoom resets the zoom to 100, with the whole picture as
    // source.
    ASSERT_TRUE(painter.setZoomLimit(250)); // below the current zoom
    EXPECT_EQ(painter.getZoomLimit(), 200);
    EXPECT_EQ(painter.getZoom(), 100);
    EXPECT_EQ(renderer->getSourceRect(), (Rect{0, 0, 640, 480}));
}

// For each window shape, mirror setting and zoom, the picture pixel under the chosen window point
// must stay there, within one pixel, and become the zoom centre.
TEST(PainterTest, ZoomingAtAPointKeepsThePicturePixelUnderIt)
{
    struct Tile {
        const char* name;
        int32_t width, height;
        bool fullScreen;
    };
    const Tile tiles[] = {
        {"4:3", 400, 300, false}, {"16:9", 480, 270, false}, {"full screen", 1280, 1024, true}};
    const Point points[] = {{100, 80}, {300, 200}, {37, 251}, {250, 60}};
    const std::vector<uint8_t> picture = coordinatePicture(640, 480, 4);
    for (const Tile& tile : tiles) {
        for (int32_t mirror : {0, 1, 2, 3}) {
            auto viewer = memoryWindow(tile.width, tile.height);
            auto fullScreen = memoryWindow(1280, 1024);
            Painter painter(viewer, fullScreen);
            painter.setMirrorFlags(mirror);
            ASSERT_TRUE(painter.setZoomLimit(800));
            ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb32, kRendererGdi)); // exact pixels
            ASSERT_TRUE(painter.drawFrame(picture.data(), 640, 480, 32, kOutputBgra32));
            if (tile.fullScreen) {
                ASSERT_TRUE(painter.toggleFullScreen());
            }
            auto& shown = tile.fullScreen ? fullScreen : viewer;
            for (const Point& at : points) {
                for (int32_t zoom : {300, 600, 800}) {
                    SCOPED_TRACE(std::string(tile.name) + " mirror " + std::to_string(mirror) + " at " +
                                 std::to_string(at.x) + "," + std::to_string(at.y) + " zoom " +
                                 std::to_string(zoom));
                    // Each zoom starts from the whole picture, not from the previous case's zoom.
                    ASSERT_TRUE(painter.resetView());
                    // In full screen the picture is 1280 x 960 from row 32: points land on it.
                    const Point window{at.x * (tile.fullScreen ? 3 : 1), at.y * (tile.fullScreen ? 3 : 1)};
                    ASSERT_TRUE(painter.drawFrame(picture.data(), 640, 480, 32, kOutputBgra32));
                    const Point before = pointOf(shown->latestFrame()->pixel(window.x, window.y));
                    ASSERT_TRUE(painter.zoomAt(zoom, window.x, window.y));
                    ASSERT_TRUE(painter.drawFrame(picture.data(), 640, 480, 32, kOutputBgra32));
                    const Point after = pointOf(shown->latestFrame()->pixel(window.x, window.y));
                    EXPECT_NEAR(after.x, before.x, 1);
                    EXPECT_NEAR(after.y, before.y, 1);
                    EXPECT_NEAR(painter.getZoomCentreX(), before.x, 1);
                    EXPECT_NEAR(painter.getZoomCentreY(), before.y, 1);
                }
            }
        }
    }
}

// The renderer opened with a 320-pixel-wide viewer; the width is then set to 0.
TEST(PainterTest, AZeroWidthTileMakesTheZoomFail)
{
    auto viewer = memoryWindow(320, 240);
    Painter painter(viewer, nullptr);
    ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb32, kRendererGdi));
    ASSERT_TRUE(painter.setZoomLimit(400));
    viewer->setClientSize(0, 240);
    EXPECT_FALSE(painter.zoomAt(200, 10, 10));
    // The failed zoom leaves the zoom at 100.
    EXPECT_EQ(painter.getZoom(), 100);
}

// Pan distances are in picture units as seen on screen: bit 1 of the mirror flags reverses x and
// bit 2 reverses y, so the source rectangle moves by 10 * sx and 20 * sy.
TEST(PainterTest, PanningMovesWithinThePictureAsSeenOnScreen)
{
    for (int32_t mirror : {0, 1, 2, 3}) {
        SCOPED_TRACE("mirror " + std::to_string(mirror));
        Painter painter(memoryWindow(320, 240), nullptr);
        painter.setMirrorFlags(mirror);
        ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb32, kRendererGdi));
        // At zoom 100 the source is the whole picture, so pan returns false.
        EXPECT_FALSE(painter.pan(10, 10)) << "nothing to pan at the minimum zoom";
        ASSERT_TRUE(painter.setZoomLimit(400));
        // At 300 with limit 400 the source is 320 x 240, starting near (160, 120).
        ASSERT_TRUE(painter.zoomAt(300, 160, 120)); // half the picture, about centred
        VideoRenderer* renderer = painter.chooseRenderer(kRendererGdi);
        const Rect start = renderer->getSourceRect();
        ASSERT_EQ(start.width(), 320);
        ASSERT_NEAR(start.left, 160, 1);

        const int32_t sx = mirror & 1 ? -1 : 1;
        const int32_t sy = mirror & 2 ? -1 : 1;
        ASSERT_TRUE(painter.pan(10, 20));
        EXPECT_EQ(renderer->getSourceRect().left, start.left + 10 * sx);
        EXPECT_EQ(renderer->getSourceRect().top, start.top + 20 * sy);
        // The source stops at the picture's far corner, 640 x 480, keeping its 320 x 240 size.
        ASSERT_TRUE(painter.pan(1000 * sx, 1000 * sy)); // clamped at the far corner
        EXPECT_EQ(renderer->getSourceRect(), (Rect{320, 240, 640, 480}));
        // Already at the corner, a further pan moves nothing and returns false.
        EXPECT_FALSE(painter.pan(5 * sx, 5 * sy));
        ASSERT_TRUE(painter.pan(-1000 * sx, 0));
        EXPECT_EQ(renderer->getSourceRect(), (Rect{0, 240, 320, 480}));
    }
}

// Rotation, mirror and full screen set on the Painter must reach the GDI renderer, and full screen
// must survive a close and reopen.
TEST(PainterTest, RotationAndMirrorReachTheRendererAndFullScreenTogglesIt)
{
    auto viewer = memoryWindow(320, 240, 24);
    auto fullScreen = memoryWindow(1280, 1024, 24);
    Painter painter(viewer, fullScreen);
    painter.setRotation(180);
    EXPECT_EQ(painter.getRotation(), 180);
    // A Painter built without a full-screen window cannot enter full screen.
    EXPECT_FALSE(Painter(viewer, nullptr).toggleFullScreen()) << "no full-screen window";
    // Full screen wished before any renderer opens the first one in full screen.
    ASSERT_TRUE(painter.toggleFullScreen());
    EXPECT_TRUE(painter.isFullScreen());
    ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb24, kRendererGdi));
    VideoRenderer* renderer = painter.chooseRenderer(kRendererGdi);
    EXPECT_TRUE(renderer->isFullScreen());
    EXPECT_EQ(renderer->getRotation(), 180);
    painter.setMirrorFlags(kMirrorUpsideDown);
    // Upside down under a 180-degree rotation reaches the renderer as a left-right flip.
    EXPECT_EQ(renderer->getFlipFlags(), kMirrorLeftRight);
    ASSERT_TRUE(painter.toggleFullScreen());
    EXPECT_FALSE(painter.isFullScreen());
    EXPECT_FALSE(renderer->isFullScreen());
    // On a 24-bit display GDI stays on BGR24 after leaving full screen.
    EXPECT_EQ(painter.getDecoderFormat(), kOutputBgr24) << "the pixel format it had";
    ASSERT_TRUE(painter.toggleFullScreen());
    ASSERT_TRUE(painter.close());
    ASSERT_TRUE(painter.open(640, 480, kPixelFormatYuv, kRendererNone));
    EXPECT_TRUE(painter.isFullScreen()) << "a reopen keeps full screen";
    EXPECT_TRUE(painter.chooseRenderer(kRendererDirectDrawYuv)->isFullScreen());
}

} // namespace
