#include "platform/media/yuv_to_bgra.h"
#include "platform/ui/stretch_blit.h"
#include "platform/ui/video_widget.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace platform::ui;

namespace {

void fill(const FrameSurface& surface, uint32_t colour)
{
    fillSurface(surface, {0, 0, surface.width, surface.height}, colour);
}

QRgb shown(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().pixel(x, y) | 0xff000000u;
}

TEST(VideoWidgetTest, PaintsTheNewestFramePresentedFromAnotherThread)
{
    VideoWidget widget;
    widget.resize(64, 48);
    widget.show();
    std::shared_ptr<VideoWindowPort> port = widget.port();
    EXPECT_EQ(shown(widget, 10, 10), 0xff000000u) << "black before the first frame";

    std::thread drawer([port] {
        const Rect client = port->clientRect();
        for (uint32_t colour : {0xffff0000u, 0xff0000ffu}) { // red, then blue
            const FrameSurface surface = port->beginFrame(client.width(), client.height());
            ASSERT_TRUE(surface);
            fill(surface, colour);
            port->present();
        }
    });
    drawer.join();
    EXPECT_EQ(shown(widget, 63, 47), 0xff0000ffu);
    QApplication::processEvents(); // the queued repaint request finds the widget alive
    EXPECT_EQ(shown(widget, 0, 0), 0xff0000ffu) << "the newest frame stays shown";

    port->invalidate();
    EXPECT_EQ(shown(widget, 10, 10), 0xff000000u);
}

// A frame counts as painted once the widget paints it into its window, and only once: a grab of
// the widget paints a picture of it, not the window.
TEST(VideoWidgetTest, CountsEachFramePaintedIntoTheWindowOnce)
{
    VideoWidget widget;
    widget.resize(32, 32);
    widget.show();
    QApplication::processEvents();
    std::shared_ptr<VideoWindowPort> port = widget.port();
    const auto present = [&] {
        fill(port->beginFrame(32, 32), 0xff00ff00u);
        port->present();
    };
    present();
    widget.grab();
    EXPECT_EQ(widget.frameCounts().painted, 0u) << "a grab is no paint of the window";
    widget.repaint();
    widget.repaint();
    EXPECT_EQ(widget.frameCounts().painted, 1u);
    present();
    present();
    widget.repaint();
    const FrameCounts counts = widget.frameCounts();
    EXPECT_EQ(counts.published, 3u);
    EXPECT_EQ(counts.painted, 2u);
    EXPECT_EQ(counts.tooBrief + counts.overtaken, 1u);
}

TEST(VideoWidgetTest, AFrameOfAnOldSizeIsStretchedToTheWidget)
{
    VideoWidget widget;
    widget.resize(40, 40);
    widget.show();
    const FrameSurface surface = widget.port()->beginFrame(2, 1);
    ASSERT_TRUE(surface);
    fillSurface(surface, {0, 0, 1, 1}, 0xff00ff00u);
    fillSurface(surface, {1, 0, 2, 1}, 0xffffffffu);
    widget.port()->present();
    EXPECT_EQ(shown(widget, 19, 39), 0xff00ff00u);
    EXPECT_EQ(shown(widget, 20, 0), 0xffffffffu);
}

// Presents a frame holding a picture of one colour (Y, U, V) over placement.
void presentPicture(VideoWindowPort& port, const Rect& placement, const uint8_t (&yuv)[3])
{
    const Rect client = port.clientRect();
    const YuvFrameSurface frame = port.beginPictureFrame(client.width(), client.height(), placement,
                                                         placement.width(), placement.height(), false);
    ASSERT_TRUE(frame);
    for (int component = 0; component < 3; ++component) {
        const int32_t rows = component == 0 ? frame.height : (frame.height + 1) / 2;
        std::memset(frame.planes.plane[component], yuv[component],
                    static_cast<size_t>(frame.planes.stride[component]) * static_cast<size_t>(rows));
    }
    port.present();
}

// Within two levels in each channel (the conversion rounds in fixed point).
bool near(QRgb shown, QRgb wanted)
{
    return std::abs(qRed(shown) - qRed(wanted)) <= 2 && std::abs(qGreen(shown) - qGreen(wanted)) <= 2 &&
           std::abs(qBlue(shown) - qBlue(wanted)) <= 2;
}

// A frame holding a picture is converted straight into the window's backing store as the widget
// is painted: the picture over its placement and black around it, only inside the region repainted
// (which may start on any pixel), and nothing of the window around the widget.
TEST(VideoWidgetTest, APictureIsPaintedIntoTheWindowOnlyWhereTheRegionRepaintedLies)
{
    if (!platform::media::convertsYuv420ToBgra())
        GTEST_SKIP() << "the processor lacks AVX2: frames hold converted pixels";
    constexpr uint8_t kRed[3] = {81, 90, 240};
    constexpr uint8_t kBlue[3] = {41, 240, 110};
    constexpr QRgb kBackground = 0xff00ff00u;
    QWidget window;
    window.resize(200, 150);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(kBackground));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* widget = new VideoWidget(&window);
    widget->setGeometry(31, 17, 64, 48);
    window.show();
    QApplication::processEvents();
    std::shared_ptr<VideoWindowPort> port = widget->port();
    const Rect placement{4, 2, 60, 46};
    ASSERT_NO_FATAL_FAILURE(presentPicture(*port, placement, kRed));
    widget->repaint();
    const auto shownInWindow = [&](int x, int y) {
        const QImage* store = static_cast<const QImage*>(window.backingStore()->paintDevice());
        return store->pixel(widget->mapTo(&window, QPoint(x, y))) | 0xff000000u;
    };
    EXPECT_PRED2(near, shownInWindow(4, 2), 0xffff0000u);
    EXPECT_PRED2(near, shownInWindow(59, 45), 0xffff0000u);
    EXPECT_EQ(shownInWindow(3, 10), 0xff000000u) << "black beside the picture";
    EXPECT_EQ(shownInWindow(30, 46), 0xff000000u) << "black below the picture";
    EXPECT_EQ(shownInWindow(-1, 10), kBackground) << "the window left of the widget";
    EXPECT_EQ(shownInWindow(64, 47), kBackground) << "the window right of the widget";

    ASSERT_NO_FATAL_FAILURE(presentPicture(*port, placement, kBlue));
    const QRect part(5, 7, 11, 13); // starts on the second pixel of a chroma pair both ways
    widget->repaint(part);
    for (int y = 6; y <= 20; ++y)
        for (int x = 4; x <= 16; ++x) {
            const QRgb wanted = part.contains(x, y) ? 0xff0000ffu : 0xffff0000u;
            ASSERT_PRED2(near, shownInWindow(x, y), wanted) << x << ", " << y;
        }
}

TEST(VideoWidgetTest, CachesItsGeometryForOtherThreads)
{
    QWidget topLevel;
    topLevel.resize(300, 200);
    topLevel.move(50, 60);
    auto* tile = new QWidget(&topLevel);
    tile->setGeometry(0, 0, 200, 150);
    auto* widget = new VideoWidget(tile);
    widget->setGeometry(10, 20, 120, 90);
    topLevel.show();
    QApplication::processEvents(); // the window manager's placement arrives as events
    std::shared_ptr<VideoWindowPort> port = widget->port();

    EXPECT_EQ(port->clientRect(), (Rect{0, 0, 120, 90}));
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(port->screenRect(), (Rect{origin.x(), origin.y(), origin.x() + 120, origin.y() + 90}));
    const QRect screen = widget->screen()->geometry();
    EXPECT_EQ(port->monitor().geometry,
              (Rect{screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1}));
    EXPECT_EQ(port->monitor().id, 0);
    EXPECT_EQ(port->displayDepth(), widget->screen()->depth());

    port->takeMoved();
    topLevel.move(80, 90); // moving the window moves the widget on the desktop
    // A window system tells the move back some time later.
    bool moved = false;
    testsupport::processEventsUntil([&] { return moved = moved || port->takeMoved(); },
                                    std::chrono::seconds(5));
    EXPECT_TRUE(moved);
    EXPECT_FALSE(port->takeMoved()) << "reported once";
    EXPECT_EQ(port->screenRect().left, widget->mapToGlobal(QPoint(0, 0)).x());
    widget->resize(100, 50);
    EXPECT_EQ(port->clientRect(), (Rect{0, 0, 100, 50}));
    EXPECT_FALSE(port->takeMoved()) << "a resize is no move";
    tile->move(30, 40); // a parent moving inside the window
    EXPECT_TRUE(port->takeMoved());
    EXPECT_EQ(port->screenRect().top, widget->mapToGlobal(QPoint(0, 0)).y());
}

TEST(VideoWidgetTest, ThePortIsHarmlessAfterTheWidgetIsGone)
{
    auto widget = std::make_unique<VideoWidget>();
    widget->resize(32, 32);
    std::shared_ptr<VideoWindowPort> port = widget->port();
    ASSERT_TRUE(port->beginFrame(32, 32));
    port->present(); // a repaint request is now queued for the widget
    widget.reset();
    QApplication::processEvents();
    EXPECT_FALSE(port->beginFrame(32, 32));
    port->present();
    port->invalidate();
    EXPECT_EQ(port->clientRect(), Rect{});
}

// A frame drawn before the widget was hidden never shows once it is back, nor one drawn while its
// window hid it (a tile out of the layout): until a frame begun after the show, it is black. Hidden
// itself (its stream stopped), it shows the frames drawn for its next stream.
TEST(VideoWidgetTest, ShownAgainItPaintsNoFrameDrawnBeforeItWasShown)
{
    constexpr QRgb kBlack = 0xff000000u, kRed = 0xffff0000u, kGreen = 0xff00ff00u, kBlue = 0xff0000ffu;
    QWidget tile;
    tile.resize(32, 32);
    auto* widget = new VideoWidget(&tile);
    widget->resize(32, 32);
    tile.show();
    std::shared_ptr<VideoWindowPort> port = widget->port();
    const auto begin = [&](uint32_t colour) {
        const FrameSurface surface = port->beginFrame(32, 32);
        if (surface)
            fill(surface, colour);
        return bool(surface);
    };
    ASSERT_TRUE(begin(kRed));
    port->present();
    ASSERT_EQ(shown(*widget, 5, 5), kRed);

    ASSERT_TRUE(begin(kGreen)); // drawn while the tile is hidden and shown again
    tile.hide();
    port->present();
    tile.show();
    EXPECT_EQ(shown(*widget, 5, 5), kBlack);
    tile.hide();
    ASSERT_TRUE(begin(kGreen));
    port->present();
    ASSERT_TRUE(begin(kGreen));
    tile.show();
    port->present();
    EXPECT_EQ(shown(*widget, 5, 5), kBlack);
    ASSERT_TRUE(begin(kBlue));
    port->present();
    EXPECT_EQ(shown(*widget, 5, 5), kBlue);

    ASSERT_TRUE(begin(kRed)); // the stream's last frame, finished as it stops
    widget->hide();
    port->present();
    widget->show();
    EXPECT_EQ(shown(*widget, 5, 5), kBlack);
    widget->hide();
    ASSERT_TRUE(begin(kGreen)); // the next stream's first frame
    port->present();
    widget->show();
    EXPECT_EQ(shown(*widget, 5, 5), kGreen);
}

// A drawer and a shower running at once: every frame shown is whole (one frame number in all its
// pixels), the numbers never go backwards, and the counts say how many were finished and painted,
// the others overtaken by a newer frame.
TEST(FrameExchangeTest, ShowsOnlyWholeFramesNewestFirstWhileTheDrawerRuns)
{
    FrameExchange exchange;
    constexpr uint32_t kFrames = 3000;
    std::atomic<bool> done{false};
    std::thread drawer([&] {
        for (uint32_t number = 1; number <= kFrames; ++number) {
            const FrameSurface surface = exchange.beginFrame(32, 16 + static_cast<int32_t>(number % 3));
            fill(surface, number);
            exchange.publish();
        }
        done = true;
    });
    uint32_t last = 0;
    int torn = 0;
    uint64_t taken = 0;
    while (!done || last < kFrames) {
        const FrameBuffer* frame = exchange.takeLatest();
        if (frame == nullptr)
            continue;
        const uint32_t number = frame->pixel(0, 0);
        taken += number != last;
        exchange.notePainted();
        for (int32_t y = 0; y < frame->height(); ++y)
            for (int32_t x = 0; x < frame->width(); ++x)
                torn += frame->pixel(x, y) != number;
        EXPECT_GE(number, last);
        EXPECT_EQ(frame->height(), 16 + static_cast<int32_t>(number % 3));
        last = number;
    }
    drawer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(last, kFrames);
    const FrameCounts counts = exchange.counts();
    EXPECT_EQ(counts.published, kFrames);
    EXPECT_EQ(counts.painted, taken);
    EXPECT_EQ(counts.tooBrief + counts.overtaken, kFrames - taken);
    exchange.takeLatest();
    exchange.notePainted();
    EXPECT_EQ(exchange.counts().painted, taken) << "painting the same frame again counts nothing";
}

// A frame forgotten as it is finished is published for no one and counted nowhere.
TEST(FrameExchangeTest, AFrameForgottenAsItIsFinishedIsNotPublished)
{
    const struct {
        const char* what;
        void (*whileDrawn)(FrameExchange&);
    } cases[] = {
        {"cleared", [](FrameExchange& exchange) { exchange.clear(); }},
        {"off screen", [](FrameExchange& exchange) { exchange.setOffScreen(true); }},
    };
    for (const auto& c : cases) {
        FrameExchange exchange;
        ASSERT_TRUE(exchange.beginFrame(8, 8));
        c.whileDrawn(exchange);
        exchange.publish();
        EXPECT_EQ(exchange.takeLatest(), nullptr) << c.what;
        EXPECT_EQ(exchange.counts().published, 0u) << c.what;
    }
}

// A frame replaced before the shower took it is too brief to count as lost when the newer one came
// within a refresh of the screen, and overtaken when it had waited longer.
TEST(FrameExchangeTest, AFrameReplacedUnshownIsTooBriefOrOvertakenByTheTimeItWaited)
{
    const struct {
        const char* what;
        double refreshHertz;
        std::chrono::milliseconds waited;
        uint64_t tooBrief, overtaken;
    } cases[] = {
        {"within a refresh", 0.001, std::chrono::milliseconds(0), 1, 0},
        {"after a refresh", 1e6, std::chrono::milliseconds(2), 0, 1},
    };
    for (const auto& c : cases) {
        FrameExchange exchange;
        exchange.setScreenRefreshRate(c.refreshHertz);
        for (uint32_t colour : {1u, 2u}) {
            fill(exchange.beginFrame(8, 8), colour);
            exchange.publish();
            std::this_thread::sleep_for(c.waited);
        }
        const FrameCounts counts = exchange.counts();
        EXPECT_EQ(counts.published, 2u) << c.what;
        EXPECT_EQ(counts.tooBrief, c.tooBrief) << c.what;
        EXPECT_EQ(counts.overtaken, c.overtaken) << c.what;
        EXPECT_EQ(exchange.takeLatest()->pixel(0, 0) & 0xffffffu, 2u) << c.what;
    }
}

TEST(StretchBlitterTest, SamplesTheSourcePixelUnderEachDestinationCentre)
{
    // One row of four 32-bit pixels 1, 2, 3, 4 and the same picture as 24-bit.
    const uint32_t row32[4] = {1, 2, 3, 4};
    const uint8_t row24[12] = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    const PackedPicture pictures[] = {{reinterpret_cast<const uint8_t*>(row32), 4, 1, 16, 4},
                                      {row24, 4, 1, 12, 3}};
    const struct {
        Rect source;
        bool mirror;
        int32_t width;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{0, 0, 4, 1}, false, 8, {1, 1, 2, 2, 3, 3, 4, 4}},
        {{0, 0, 4, 1}, true, 8, {4, 4, 3, 3, 2, 2, 1, 1}},
        {{0, 0, 4, 1}, false, 2, {2, 4}},
        {{0, 0, 4, 1}, false, 3, {1, 3, 4}},
        {{1, 0, 3, 1}, false, 4, {2, 2, 3, 3}},
        {{-5, 0, 2, 1}, false, 2, {1, 2}}, // clipped to the picture
    };
    for (const PackedPicture& picture : pictures) {
        for (const auto& c : cases) {
            std::vector<uint32_t> target(static_cast<size_t>(c.width), 0);
            const FrameSurface surface{reinterpret_cast<uint8_t*>(target.data()), c.width, 1, c.width * 4};
            StretchBlitter blitter;
            ASSERT_TRUE(blitter.blit(picture, c.source, c.mirror, false, surface, {0, 0, c.width, 1}));
            for (uint32_t& pixel : target)
                pixel &= 0xffffff;
            EXPECT_EQ(target, c.expected) << picture.bytesPerPixel << " bytes, width " << c.width;
        }
    }
}

TEST(StretchBlitterTest, DrawsOnlyWhatFallsOnTheSurface)
{
    const uint32_t picture[4] = {1, 2, 3, 4}; // 2 x 2
    std::vector<uint32_t> target(9, 0);
    const FrameSurface surface{reinterpret_cast<uint8_t*>(target.data()), 3, 3, 12};
    StretchBlitter blitter;
    // A 4 x 4 destination from (-1, -1): each source pixel covers 2 x 2, one row and column cut off.
    ASSERT_TRUE(blitter.blit({reinterpret_cast<const uint8_t*>(picture), 2, 2, 8, 4}, {0, 0, 2, 2}, false,
                             false, surface, {-1, -1, 3, 3}));
    for (uint32_t& pixel : target)
        pixel &= 0xffffff;
    EXPECT_EQ(target, (std::vector<uint32_t>{1, 2, 2, 3, 4, 4, 3, 4, 4}));
    EXPECT_FALSE(blitter.blit({reinterpret_cast<const uint8_t*>(picture), 2, 2, 8, 4}, {5, 5, 9, 9}, false,
                              false, surface, {0, 0, 3, 3}));
    EXPECT_FALSE(blitter.blit({reinterpret_cast<const uint8_t*>(picture), 2, 2, 8, 2}, {0, 0, 2, 2}, false,
                              false, surface, {0, 0, 3, 3}))
        << "16-bit pictures are refused";
}

} // namespace
