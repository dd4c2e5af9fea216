// Motion areas on the live picture of a stand-in camera: edited with the mouse in "MDConfig",
// reported by GetMDArea*, drawn into the picture, and fitted into the first picture when set
// before Play.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/com/event_sink.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <array>
#include <string>

namespace {

using namespace platform::com;
using testsupport::processEventsUntil;

// The camera's picture, shown twice its size: one window pixel is half a picture pixel.
constexpr int kPictureWidth = 176;
constexpr int kPictureHeight = 144;

bool isAreaGreen(const QImage& image, int x, int y)
{
    const QColor colour = image.pixelColor(x, y);
    return colour.green() > 180 && colour.red() < 100 && colour.blue() < 100;
}

class MediaViewerMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        simcam::CameraConfig camera;
        camera.path = "cam";
        camera.width = kPictureWidth;
        camera.height = kPictureHeight;
        camera.fps = 10;
        std::string error;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        viewer = new MediaViewer(ViewerEnvironment{});
        viewer->AddRef();
        sink =
            new EventSink(pavexa::DIID__IMediaViewerEvents, 5, [this](int, DISPID id, const EventArguments&) {
                if (id == pavexa::kOnMouseDown || id == pavexa::kOnMouseUp) {
                    ++mouseEvents;
                }
            });
        sink->AddRef();
        IConnectionPoint* point = nullptr;
        ASSERT_EQ(viewer->FindConnectionPoint(pavexa::DIID__IMediaViewerEvents, &point), S_OK);
        ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
        point->Release();
        host.resize(2 * kPictureWidth, 2 * kPictureHeight);
        host.show();
        ASSERT_EQ(viewer->CreateWindow(&host, 3, &window), S_OK);
        const std::string url = server.url("cam");
        BSTR text = newBstr(std::wstring(url.begin(), url.end()));
        viewer->put_MediaURL(text);
        SysFreeString(text);
    }
    void TearDown() override
    {
        viewer->DestroyWindow();
        viewer->Release();
        sink->Release();
    }

    bool play()
    {
        VARIANT_BOOL result = 0;
        viewer->Play(&result);
        return result == VARIANT_TRUE;
    }
    std::array<int32_t, 4> area(int32_t number)
    {
        std::array<int32_t, 4> values{};
        viewer->GetMDAreaX(number, &values[0]);
        viewer->GetMDAreaY(number, &values[1]);
        viewer->GetMDAreaWidth(number, &values[2]);
        viewer->GetMDAreaHeight(number, &values[3]);
        return values;
    }
    void mouse(QEvent::Type type, QPoint point)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, window->mapToGlobal(point), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

    simcam::Server server;
    QWidget host;
    QWidget* window = nullptr;
    MediaViewer* viewer = nullptr;
    EventSink* sink = nullptr;
    uint32_t cookie = 0;
    int mouseEvents = 0;
};

TEST_F(MediaViewerMotion, ADragInMDConfigMovesAreaOneAndTheGdiPictureShowsItsFrameAndDigit)
{
    VARIANT_BOOL done = 0;
    ASSERT_EQ(viewer->put_ForceGDI(VARIANT_TRUE), S_OK);
    BSTR mode = newBstr(L"MDConfig");
    ASSERT_EQ(viewer->put_UIMode(mode), S_OK);
    SysFreeString(mode);
    ASSERT_TRUE(play());
    // Area 1 starts at (0, 0) 50 x 50: its frame shows once pictures are drawn.
    ASSERT_TRUE(processEventsUntil([&] { return isAreaGreen(window->grab().toImage(), 50, 0); }));

    // Press inside, drag: the area's centre follows the pointer, two grid units per pixel.
    mouse(QEvent::MouseButtonPress, QPoint(50, 50));
    mouse(QEvent::MouseMove, QPoint(52, 52)); // picks the inside: the move starts
    mouse(QEvent::MouseMove, QPoint(150, 100));
    mouse(QEvent::MouseButtonRelease, QPoint(150, 100));
    EXPECT_EQ(area(1), (std::array<int32_t, 4>{50, 25, 50, 50}));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(mouseEvents, 2); // the host still hears the button going down and up

    // The frame at (50, 25)-(100, 75) with the digit 1 in its middle, in window pixels doubled.
    QImage shown;
    ASSERT_TRUE(processEventsUntil([&] {
        shown = window->grab().toImage();
        return isAreaGreen(shown, 150, 50) && !isAreaGreen(shown, 50, 0);
    }));
    EXPECT_TRUE(isAreaGreen(shown, 100, 100)); // left edge
    EXPECT_TRUE(isAreaGreen(shown, 150, 149)); // bottom edge
    EXPECT_TRUE(isAreaGreen(shown, 148, 100)); // the digit's stem at picture column 74
    EXPECT_TRUE(isAreaGreen(shown, 148, 106)); // its foot
    EXPECT_FALSE(isAreaGreen(shown, 120, 80)); // inside the area, beside the digit

    // Out of "MDConfig" the frame goes and the mouse moves nothing.
    mode = newBstr(L"none");
    viewer->put_UIMode(mode);
    SysFreeString(mode);
    mouse(QEvent::MouseButtonPress, QPoint(150, 100));
    mouse(QEvent::MouseMove, QPoint(300, 200));
    mouse(QEvent::MouseButtonRelease, QPoint(300, 200));
    EXPECT_EQ(area(1), (std::array<int32_t, 4>{50, 25, 50, 50}));
    EXPECT_TRUE(processEventsUntil([&] { return !isAreaGreen(window->grab().toImage(), 150, 50); }));
    viewer->Stop(&done);
}

class MediaViewerMotionRenderers : public MediaViewerMotion, public ::testing::WithParamInterface<bool> {};

TEST_P(MediaViewerMotionRenderers, AnAreaSetBeforePlayIsFittedIntoTheFirstPicture)
{
    ASSERT_EQ(viewer->put_ForceGDI(GetParam() ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    VARIANT_BOOL set = 0;
    ASSERT_EQ(viewer->SetMDArea(2, 150, 130, 400, 300, &set), S_OK);
    EXPECT_EQ(set, VARIANT_TRUE);
    EXPECT_EQ(area(2), (std::array<int32_t, 4>{150, 130, 400, 300}));
    ASSERT_EQ(viewer->SetMDArea(5, 0, 0, 10, 10, &set), S_OK);
    EXPECT_EQ(set, VARIANT_FALSE);
    ASSERT_TRUE(play());
    EXPECT_TRUE(processEventsUntil([&] { return area(2)[2] == kPictureWidth; }));
    EXPECT_EQ(area(2), (std::array<int32_t, 4>{0, 0, kPictureWidth, kPictureHeight}));
    // While playing a new area is fitted at once.
    ASSERT_EQ(viewer->SetMDArea(3, 170, 140, 20, 20, &set), S_OK);
    EXPECT_EQ(area(3), (std::array<int32_t, 4>{156, 124, 20, 20}));
}

INSTANTIATE_TEST_SUITE_P(GdiAndYuv, MediaViewerMotionRenderers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Gdi" : "Yuv");
                         });

} // namespace
