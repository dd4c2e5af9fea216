// GetRGB and GetExpectedVideoRenderDelay read the decode-and-pacing queue through the members:
// its last decoded picture, packed or planar, and how late it draws pictures.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/video/tests/test_video_encoder.h"
#include "apps/ActiveX/control/video/video_render.h"
#include "platform/com/dispatch_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace platform::com;
using video_test::BgraPicture;
using video_test::Colour;
using video_test::TestVideoEncoder;

// Tests GetRGB and GetExpectedVideoRenderDelay against a real decode-and-pacing queue. The
// fixture's client builds a CVideoRender whose sleep callback advances the test's own microsecond
// clock instead of waiting. The test then pushes encoded frames and steps the queue once per
// frame. GetRGB is checked for both the packed and the planar picture layout. The delay is checked
// for a frame presented 40 ms after it was due.
constexpr DISPID kGetRgb = 0x00FF001E;
constexpr DISPID kGetExpectedVideoRenderDelay = 0x00FF0051;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr Colour kLeft{40, 80, 200};
constexpr Colour kRight{220, 150, 30};

// A control whose client makes a real decode-and-pacing queue that the test steps on a clock
// of its own.
class MediaViewerPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewerEnvironment environment;
        // The client is made when the viewer first asks for it, so SetUp can use client straight
        // after constructing the viewer.
        environment.makeClient = [this] {
            MediaClientParts parts = control_test::makeParts(std::make_shared<control_test::Journal>());
            parts.makeVideoQueue = [this](MediaClient& owner) {
                auto queue = std::make_unique<CVideoRender>(
                    owner, [this](int32_t ms) { now_ += static_cast<int64_t>(ms) * 1000; });
                render = queue.get();
                return queue;
            };
            return client = MediaClient::create(0, std::move(parts), {}, [this] { return now_.load(); });
        };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
        // A 64 x 48 client area, the picture's own size, on a 1280 x 1024 monitor at 32 bits.
        window_->setClientSize(kWidth, kHeight);
        window_->setMonitor({{0, 0, 1280, 1024}, 0});
        window_->setDisplayDepth(32);
        client->attachViewer(window_);
    }
    void TearDown() override
    {
        // Detached before Release, while the client still exists.
        client->attachViewer(nullptr);
        viewer->Release();
    }

    // The queue of a playing Motion JPEG stream.
    void startQueue()
    {
        ASSERT_TRUE(MediaClientProbe::prepareStreams(*client, kVideoMjpeg, 0));
        MediaClientProbe::addVideoQueue(*client);
        ASSERT_NE(render, nullptr);
        ASSERT_TRUE(render->prepare());
    }
    // Decodes one picture of two halves, due at presentationUs.
    void decodePicture(int64_t presentationUs = 0, Colour left = kLeft, Colour right = kRight)
    {
        std::unique_ptr<TestVideoEncoder> coder = TestVideoEncoder::open("mjpeg", kWidth, kHeight);
        ASSERT_NE(coder, nullptr);
        BgraPicture picture(kWidth, kHeight, left);
        picture.fillRect(kWidth / 2, 0, kWidth / 2, kHeight, right);
        const std::vector<uint8_t> frame = coder->encode(picture, true);
        render->pushFrame(frame.data(), static_cast<int32_t>(frame.size()), presentationUs, presentationUs, 0,
                          0);
        // One step of the queue decodes the pushed frame and draws it.
        render->runOnce();
    }
    // Takes either no arguments or exactly two.
    int32_t member(DISPID id, std::vector<Variant> arguments = {})
    {
        Variant result;
        if (arguments.empty())
            EXPECT_EQ(callMethod(viewer, id, &result), S_OK);
        else
            EXPECT_EQ(callMethod(viewer, id, &result, arguments[0], arguments[1]), S_OK);
        return result.lVal;
    }
    int32_t rgb(int32_t x, int32_t y) { return member(kGetRgb, {Variant(x), Variant(y)}); }
    static bool near(int32_t pixel, Colour colour)
    {
        auto close = [](int32_t a, int32_t b) { return std::abs(a - b) <= 8; };
        // GetRGB packs the pixel as red in bits 16-23, green in 8-15 and blue in 0-7, and returns
        // -1 on failure. A tolerance of 8 per channel absorbs JPEG loss.
        return pixel >= 0 && close(pixel & 0xFF, colour.b) && close(pixel >> 8 & 0xFF, colour.g) &&
               close(pixel >> 16 & 0xFF, colour.r);
    }

    // A clock in microseconds, starting at 1,000,000,000.
    std::atomic<int64_t> now_{1000000000};
    std::shared_ptr<control_test::CountingWindow> window_ = std::make_shared<control_test::CountingWindow>();
    MediaClient* client = nullptr;
    CVideoRender* render = nullptr;
    MediaViewer* viewer = nullptr;
};

TEST_F(MediaViewerPicture, GetRgbReadsTheLastDecodedPictureOfEitherLayout)
{
    EXPECT_EQ(rgb(0, 0), -1) << "no queue";
    startQueue();
    EXPECT_EQ(rgb(0, 0), -1) << "nothing decoded yet";
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "converted to BGRA for the GDI renderer" : "the decoder's YV12 planes");
        // Switching the layout needs prepare to run again before the next decode.
        client->setForceGdi(packed);
        ASSERT_TRUE(render->prepare());
        decodePicture();
        EXPECT_TRUE(near(rgb(2, 3), kLeft)) << std::hex << rgb(2, 3);
        EXPECT_TRUE(near(rgb(kWidth - 2, kHeight - 1), kRight)) << std::hex << rgb(kWidth - 2, kHeight - 1);
        // The next picture at once, well within the current image's 200 ms.
        decodePicture(0, kRight, kLeft);
        EXPECT_TRUE(near(rgb(2, 3), kRight)) << std::hex << rgb(2, 3);
        EXPECT_TRUE(near(rgb(kWidth - 2, kHeight - 1), kLeft)) << std::hex << rgb(kWidth - 2, kHeight - 1);
        // x = 64 equals the width, so the point is just outside the picture.
        EXPECT_EQ(rgb(kWidth, 0), -1);
        EXPECT_EQ(rgb(0, -1), -1);
    }
    render->stop();
}

TEST_F(MediaViewerPicture, GetExpectedVideoRenderDelayIsTheQueuesMeanLateness)
{
    EXPECT_EQ(member(kGetExpectedVideoRenderDelay), 0) << "no queue";
    startQueue();
    MediaClientProbe::synchroniseVideo(*client);
    // Due 40,000 microseconds before now, so the queue records a lateness of 40 ms and reports it
    // as -40.
    decodePicture(now_ - 40000); // drawn 40 ms late
    EXPECT_EQ(render->expectedRenderDelay(), -40);
    EXPECT_EQ(member(kGetExpectedVideoRenderDelay), -40);
}

} // namespace
