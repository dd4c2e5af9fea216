/*
 * These tests draw pictures through the Painter into a real VideoWidget, then grab the widget and
 * turn each pixel back into the picture coordinate it shows. One test draws a 64x48 picture from
 * another thread into a 200x150 widget under every mirror flag and rotation; the other zooms in
 * digitally around a point.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/painter.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"
#include "platform/ui/video_widget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <string>
#include <thread>
#include <vector>

using video_test::coordinatePicture;
using video_test::Point;
using video_test::pointOf;

namespace {

// Gives the picture coordinate that the widget's pixel at (x, y) encodes, as read by pointOf.
Point shownPoint(const QImage& image, int x, int y)
{
    return pointOf(image.pixel(x, y));
}

// Pictures drawn on a decode thread through the painter appear in a real widget, fitted to it,
// mirrored and rotated.
TEST(VideoDisplayTest, PicturesFromTheDecodeThreadAppearFittedMirroredAndRotated)
{
    platform::ui::VideoWidget widget;
    widget.resize(200, 150);
    widget.show();
    Painter painter(widget.port(), nullptr);
    ASSERT_TRUE(painter.open(64, 48, kPixelFormatRgb32, kRendererGdi)); // exact pixels
    const std::vector<uint8_t> picture = coordinatePicture(64, 48, 4);
    for (int32_t mirror = 0; mirror < 4; ++mirror) {
        for (int32_t rotation : {0, 180}) {
            SCOPED_TRACE("mirror " + std::to_string(mirror) + " rotation " + std::to_string(rotation));
            painter.setMirrorFlags(mirror);
            painter.setRotation(rotation);
            bool drawn = false;
            // Joining before the grab makes sure the drawing has finished before the widget is
            // read.
            std::thread decodeThread(
                [&] { drawn = painter.drawFrame(picture.data(), 64, 48, 32, kOutputBgra32); });
            decodeThread.join();
            ASSERT_TRUE(drawn);

            const QImage shown = widget.grab().toImage();
            // A 180 rotation flips both axes, so it toggles both mirror bits; for example, mirror
            // 1 with rotation 180 gives flip 2, so the top-left pixel shows (0, 47).
            const int32_t flip = mirror ^ (rotation == 180 ? 3 : 0);
            const int32_t left = flip & 1 ? 63 : 0;
            const int32_t top = flip & 2 ? 47 : 0;
            EXPECT_EQ(shownPoint(shown, 0, 0), (Point{left, top}));
            EXPECT_EQ(shownPoint(shown, 199, 0), (Point{63 - left, top}));
            EXPECT_EQ(shownPoint(shown, 0, 149), (Point{left, 47 - top}));
            EXPECT_EQ(shownPoint(shown, 199, 149), (Point{63 - left, 47 - top}));
        }
    }
}

TEST(VideoDisplayTest, DigitalZoomShowsPartOfThePictureAroundThePoint)
{
    platform::ui::VideoWidget widget;
    widget.resize(320, 240);
    widget.show();
    Painter painter(widget.port(), nullptr);
    ASSERT_TRUE(painter.open(640, 480, kPixelFormatRgb32, kRendererGdi));
    const std::vector<uint8_t> picture = coordinatePicture(640, 480, 4);
    ASSERT_TRUE(painter.drawFrame(picture.data(), 640, 480, 32, kOutputBgra32));
    const Point before = shownPoint(widget.grab().toImage(), 80, 60);
    ASSERT_TRUE(painter.setZoomLimit(400));
    // The zoom point (80, 60) should keep showing the same picture point, within one pixel.
    ASSERT_TRUE(painter.zoomAt(400, 80, 60)); // a quarter of the picture each way
    ASSERT_TRUE(painter.drawFrame(picture.data(), 640, 480, 32, kOutputBgra32));
    const QImage zoomed = widget.grab().toImage();
    const Point after = shownPoint(zoomed, 80, 60);
    EXPECT_NEAR(after.x, before.x, 1);
    EXPECT_NEAR(after.y, before.y, 1);
    const Point corner = shownPoint(zoomed, 0, 0);
    // 320 widget pixels show 160 picture columns (a quarter of 640), so the far corner is 159
    // columns and 119 rows past the near one.
    EXPECT_EQ(shownPoint(zoomed, 319, 239), (Point{corner.x + 159, corner.y + 119}));
}

} // namespace
