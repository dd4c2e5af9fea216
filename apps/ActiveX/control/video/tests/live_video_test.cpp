#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"
#include "platform/ui/video_widget.h"
#include "tools/simcam/server.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>

namespace {

using control_test::CountingWindow;
using control_test::eventually;
using control_test::FakeHost;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The stand-in camera writes its frame counter top left: six digits at twice the font size.
struct CounterRegion {
    static constexpr int left = 2, top = 2, right = 74, bottom = 16;
};

using PixelReader = std::function<uint32_t(int x, int y)>; // 0xRRGGBB

int brightCounterPixels(const PixelReader& pixel)
{
    int bright = 0;
    for (int y = CounterRegion::top; y < CounterRegion::bottom; ++y)
        for (int x = CounterRegion::left; x < CounterRegion::right; ++x) {
            const uint32_t p = pixel(x, y);
            bright += ((p >> 16 & 0xff) > 180 && (p >> 8 & 0xff) > 180 && (p & 0xff) > 180) ? 1 : 0;
        }
    return bright;
}

std::vector<uint32_t> counterPixels(const PixelReader& pixel)
{
    std::vector<uint32_t> pixels;
    for (int y = CounterRegion::top; y < CounterRegion::bottom; ++y)
        for (int x = CounterRegion::left; x < CounterRegion::right; ++x)
            pixels.push_back(pixel(x, y) & 0xffffff);
    return pixels;
}

struct CodecCase {
    const char* name;
    simcam::VideoCodec codec;
};

const CodecCase kCodecs[] = {
    {"h264", simcam::VideoCodec::H264},
    {"mpeg4", simcam::VideoCodec::Mpeg4},
    {"jpeg", simcam::VideoCodec::Jpeg},
    {"h263", simcam::VideoCodec::H263},
};

// simcam -> client -> decode-and-pacing -> painter -> a viewer window, one camera per codec.
class LiveVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        for (const CodecCase& c : kCodecs) {
            simcam::CameraConfig config;
            config.path = c.name;
            config.video = c.codec;
            config.width = kWidth;
            config.height = kHeight;
            config.fps = 25;
            ASSERT_TRUE(server_.addCamera(config, error)) << error;
        }
        ASSERT_TRUE(server_.start(error)) << error;
    }

    // Plays the camera into viewer; false when it never reaches playing.
    bool play(const char* path, std::shared_ptr<platform::ui::VideoWindowPort> viewer)
    {
        MediaClientParts parts; // the real decode-and-pacing queue
        parts.audioDeviceCount = [] { return 0; };
        host_ = std::make_unique<FakeHost>();
        client_ = MediaClient::create(0, std::move(parts));
        host_->attach(client_);
        client_->attachHost(host_.get());
        client_->attachViewer(std::move(viewer));
        const std::string url = server_.url(path);
        client_->setUrl(std::wstring(url.begin(), url.end()).c_str());
        return client_->start() && eventually([this] { return client_->isPlaying(); });
    }

    void TearDown() override { stopClient(); }

    void stopClient()
    {
        if (client_) {
            client_->attachHost(nullptr);
            client_->shutdown();
        }
        client_ = nullptr;
    }

    simcam::Server server_;
    std::unique_ptr<FakeHost> host_;
    MediaClient* client_ = nullptr;
};

TEST_F(LiveVideoTest, EveryCodecPlaysIntoAnInMemoryWindowWithTheCounterMoving)
{
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<CountingWindow>();
        window->setClientSize(kWidth, kHeight);
        window->setMonitor({{0, 0, 1280, 1024}, 0});
        ASSERT_TRUE(play(c.name, window));
        ASSERT_TRUE(eventually([&] { return window->presents >= 3; }));
        const platform::ui::FrameBuffer* frame = window->latestFrame();
        ASSERT_NE(frame, nullptr);
        const PixelReader first = [&](int x, int y) { return frame->pixel(x, y); };
        const std::vector<uint32_t> before = counterPixels(first);
        EXPECT_GT(brightCounterPixels(first), 20);
        const int presented = window->presents;
        ASSERT_TRUE(eventually([&] { return window->presents >= presented + 5; }));
        frame = window->latestFrame();
        EXPECT_NE(counterPixels([&](int x, int y) { return frame->pixel(x, y); }), before);
        std::vector<uint8_t> bitmap;
        const std::optional<video_test::BitmapInfo> info = video_test::currentBitmap(*client_, bitmap);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, kWidth);
        EXPECT_EQ(info->height, kHeight);
        stopClient();
    }
}

TEST_F(LiveVideoTest, EveryCodecPlaysInARealWidgetAndTwoGrabsDiffer)
{
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        platform::ui::VideoWidget widget;
        widget.resize(kWidth, kHeight);
        widget.show();
        ASSERT_TRUE(play(c.name, widget.port()));
        QImage first;
        ASSERT_TRUE(eventually([&] {
            first = widget.grab().toImage();
            return brightCounterPixels([&](int x, int y) { return first.pixel(x, y); }) > 20;
        }));
        QImage second;
        EXPECT_TRUE(eventually([&] {
            second = widget.grab().toImage();
            return counterPixels([&](int x, int y) { return second.pixel(x, y); }) !=
                   counterPixels([&](int x, int y) { return first.pixel(x, y); });
        }));
        EXPECT_NE(first, second);
        stopClient();
    }
}

} // namespace
