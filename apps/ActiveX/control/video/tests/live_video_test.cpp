/*
 * Runs the media client against a local simcam server and checks what reaches the screen and the
 * host. LiveVideoTest plays one camera per codec into an in-memory CountingWindow or a real
 * VideoWidget. It judges the picture by the frame counter the camera draws top left, which must be
 * bright and must change over time. SlicedH264Test wraps the real decode-and-pacing queue to count
 * the access units pushed. It also collects every picture offered through OnNewVideoFrame, reads
 * back its counter and scores it against the camera's own drawing. Each case plays, waits with
 * eventually, then stops its client before the next case, since the fixture keeps one client_.
 */
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"
#include "apps/ActiveX/control/video/video_render.h"
#include "platform/ui/video_widget.h"
#include "tools/simcam/server.h"
#include "tools/simcam/test_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using control_test::CountingWindow;
using control_test::eventually;
using control_test::FakeHost;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The stand-in camera writes its frame counter top left: six digits at twice the font size.
struct CounterRegion {
    // Bounds are half-open, with left and top included, giving 72 x 14 pixels.
    static constexpr int left = 2, top = 2, right = 74, bottom = 16;
};

using PixelReader = std::function<uint32_t(int x, int y)>; // 0xRRGGBB

// A pixel counts only when red, green and blue all exceed 180.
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

// Masks off the top byte, so an alpha value from the reader cannot make equal pictures differ.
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

// Each name serves as both the camera path and the trace label.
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
        // The server starts only after every camera has been added.
        ASSERT_TRUE(server_.start(error)) << error;
    }

    // Plays the camera into viewer; false when it never reaches playing.
    bool play(const char* path, std::shared_ptr<platform::ui::VideoWindowPort> viewer)
    {
        // Default parts, so the client builds its own video queue.
        MediaClientParts parts; // the real decode-and-pacing queue
        host_ = std::make_unique<FakeHost>();
        // Each play makes a new host and client; the tests call stopClient before the next play.
        client_ = MediaClient::create(0, std::move(parts));
        host_->attach(client_);
        client_->attachHost(host_.get());
        client_->attachViewer(std::move(viewer));
        const std::string url = server_.url(path);
        // Widens the URL byte by byte, which is correct for an ASCII URL.
        client_->setUrl(std::wstring(url.begin(), url.end()).c_str());
        // False when start fails or the client does not report playing within eventually's wait.
        return client_->start() && eventually([this] { return client_->isPlaying(); });
    }

    void TearDown() override { stopClient(); }

    void stopClient()
    {
        if (client_) {
            // Detaches the host before shutdown. client_ is then cleared, so a TearDown after an
            // in-test stopClient does nothing.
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
        // Gives the window a single 1280 x 1024 monitor at the origin.
        window->setMonitor({{0, 0, 1280, 1024}, 0});
        ASSERT_TRUE(play(c.name, window));
        // Waits for three presents before the first sample, so that a decoded picture has been
        // painted.
        ASSERT_TRUE(eventually([&] { return window->presents >= 3; }));
        const platform::ui::FrameBuffer* frame = window->latestFrame();
        ASSERT_NE(frame, nullptr);
        const PixelReader first = [&](int x, int y) { return frame->pixel(x, y); };
        const std::vector<uint32_t> before = counterPixels(first);
        // More than 20 bright pixels means the counter text is there, rather than a blank or dark
        // frame.
        EXPECT_GT(brightCounterPixels(first), 20);
        const int presented = window->presents;
        // Waits for five more presents; the counter pixels must then differ from the first sample.
        ASSERT_TRUE(eventually([&] { return window->presents >= presented + 5; }));
        // Fetches latestFrame again instead of reusing the earlier pointer.
        frame = window->latestFrame();
        EXPECT_NE(counterPixels([&](int x, int y) { return frame->pixel(x, y); }), before);
        std::vector<uint8_t> bitmap;
        // The client's current image must also be available, at the camera's size.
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
        // Grabs repeatedly until the counter shows, since the widget may paint after play returns.
        ASSERT_TRUE(eventually([&] {
            first = widget.grab().toImage();
            return brightCounterPixels([&](int x, int y) { return first.pixel(x, y); }) > 20;
        }));
        QImage second;
        // Then grabs until the counter region differs from the first grab.
        EXPECT_TRUE(eventually([&] {
            second = widget.grab().toImage();
            return counterPixels([&](int x, int y) { return second.pixel(x, y); }) !=
                   counterPixels([&](int x, int y) { return first.pixel(x, y); });
        }));
        EXPECT_NE(first, second);
        stopClient();
    }
}

// The luma (0 to 255) of a picture offered as OnNewVideoFrame: planar YV12 (format 1) or packed.
std::function<int(int x, int y)> lumaOf(const uint8_t* picture, int32_t width, int32_t height,
                                        int32_t bitsPerPixel, int32_t format)
{
    // Format 1 reads luma straight from YV12's first plane. Any other format is packed, with bytes
    // per pixel taken from bitsPerPixel.
    if (format == 1) {
        const PictureLayout layout = pictureLayout(kOutputYv12, width, height);
        return [=](int x, int y) { return int{picture[layout.offset[0] + y * layout.stride[0] + x]}; };
    }
    const int32_t bytes = bitsPerPixel / 8;
    const int32_t stride = packedRowStride(width, bytes);
    return [=](int x, int y) {
        const uint8_t* pixel = picture + y * stride + x * bytes;
        // The weights 29, 150 and 77 for blue, green and red sum to 256, so >> 8 keeps the result
        // within 0 to 255: white gives 255 * 256 >> 8 = 255.
        return (29 * pixel[0] + 150 * pixel[1] + 77 * pixel[2]) >> 8;
    };
}

// Counts the access units pushed into the real decode-and-pacing queue.
class CountingQueue final : public VideoFrameQueue {
public:
    // Forwards every call to the wrapped queue; pushFrame also bumps a counter shared with the
    // test thread, hence the atomic.
    CountingQueue(std::unique_ptr<VideoFrameQueue> queue, std::atomic<int>& pushes)
        : queue_(std::move(queue)), pushes_(pushes)
    {
    }
    bool init() override { return queue_->init(); }
    void stop() override { queue_->stop(); }
    void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int64_t mediaUs, int32_t nonKey,
                   int32_t startOffset) override
    {
        ++pushes_;
        queue_->pushFrame(data, size, presentationUs, mediaUs, nonKey, startOffset);
    }
    int32_t decodedWidth() const override { return queue_->decodedWidth(); }
    int32_t decodedHeight() const override { return queue_->decodedHeight(); }

private:
    std::unique_ptr<VideoFrameQueue> queue_;
    std::atomic<int>& pushes_;
};

// A picture shown: the frame counter it carries (-1 unreadable) and how close it is to the picture
// the camera drew for that counter, in dB.
struct Shown {
    int64_t counter;
    double psnr;
};

// Peak signal-to-noise ratio of the luma below the text line against the camera's own picture.
double psnrAgainstSource(const std::function<int(int, int)>& luma, int64_t counter)
{
    simcam::TestPicture source(kWidth, kHeight);
    source.draw(counter, 0);
    // Rows 0 to 31 hold the text line and are left out of the score.
    constexpr int kBelowText = 32;
    double squares = 0;
    for (int y = kBelowText; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double error = luma(x, y) - source.plane(0)[y * source.stride(0) + x];
            squares += error * error;
        }
    const double mean = squares / (kWidth * (kHeight - kBelowText));
    // A perfect match would divide by zero, so it scores 99. A mean squared error of 1 gives 10 *
    // log10(65025), about 48.1 dB.
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

struct SliceCase {
    int slices;
    int32_t transport; // 1 UDP, 2 TCP
    // Each case gets its own path; for example, 4 slices over TCP is slices4-2.
    std::string path() const { return "slices" + std::to_string(slices) + "-" + std::to_string(transport); }
};

// Each slice count over both transports, with the single-slice case first for each transport,
// which the PSNR bound in the test relies on.
const SliceCase kSliceCases[] = {{1, 1}, {4, 1}, {8, 1}, {1, 2}, {4, 2}, {8, 2}};

// simcam cutting every H.264 picture into slices -> client with the real decode-and-pacing queue
// and a 300 ms presentation delay -> the pictures offered to the host.
class SlicedH264Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        for (const SliceCase& c : kSliceCases) {
            simcam::CameraConfig config;
            config.path = c.path();
            config.width = kWidth;
            config.height = kHeight;
            config.slices = c.slices;
            ASSERT_TRUE(server_.addCamera(config, error)) << error;
        }
        ASSERT_TRUE(server_.start(error)) << error;
    }

    void TearDown() override
    {
        if (client_) {
            client_->attachHost(nullptr);
            client_->shutdown();
        }
        client_ = nullptr;
    }

    void play(const SliceCase& c)
    {
        MediaClientParts parts;
        // Takes the client's real queue from makeVideoRender, wrapped so each pushed access unit
        // is counted.
        parts.makeVideoQueue = [this](MediaClient& client) {
            return std::make_unique<CountingQueue>(makeVideoRender(client), pushes_);
        };
        host_ = std::make_unique<FakeHost>();
        // Runs for each picture offered; an unreadable counter records -1 with a PSNR of 0. The
        // push is done under mutex_ because shown() copies the list from the test thread.
        host_->onNewVideoFrame = [this](const uint8_t* picture, int32_t width, int32_t height,
                                        int32_t bitsPerPixel, int32_t format) {
            const auto luma = lumaOf(picture, width, height, bitsPerPixel, format);
            const std::optional<int64_t> counter = simcam::TestPicture::readFrameCounter(width, luma);
            const Shown seen{counter.value_or(-1), counter ? psnrAgainstSource(luma, *counter) : 0};
            std::lock_guard lock(mutex_);
            shown_.push_back(seen);
        };
        client_ = MediaClient::create(0, std::move(parts));
        host_->attach(client_);
        client_->attachHost(host_.get());
        auto window = std::make_shared<CountingWindow>();
        window->setClientSize(kWidth, kHeight);
        window->setMonitor({{0, 0, 1280, 1024}, 0});
        client_->attachViewer(window);
        client_->setTransportType(c.transport);
        client_->setJitterBufTime(300);
        client_->setEnableGetVideo(true);
        const std::string url = server_.url(c.path());
        client_->setUrl(std::wstring(url.begin(), url.end()).c_str());
        ASSERT_TRUE(client_->start());
    }

    std::vector<Shown> shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    simcam::Server server_;
    std::unique_ptr<FakeHost> host_;
    MediaClient* client_ = nullptr;
    std::atomic<int> pushes_{0};
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

TEST_F(SlicedH264Test, EveryPictureIsDecodedOnceWhateverItsSlicesAndShownAsTheCameraDrewIt)
{
    constexpr double kLeastPsnr = 28;
    constexpr double kNearLossless = 42;
    double singleSliceWorst = kLeastPsnr;
    for (const SliceCase& c : kSliceCases) {
        SCOPED_TRACE(c.path());
        // The server's count only grows, so frames are counted from this baseline.
        const uint64_t sentBefore = server_.videoFramesSent(c.path());
        play(c);
        // Waits until thirty pictures have been shown before the camera is stopped.
        ASSERT_TRUE(eventually([&] { return shown().size() >= 30; }));
        // The camera stops; every picture it sent must have been pushed once and shown once.
        server_.setFault(c.path(), simcam::Fault::StopSending, true);
        // Settled once pushes and pictures shown both equal the frames sent since the baseline: no
        // picture pushed once per slice, lost or repeated.
        const auto settled = [&] {
            const int sent = static_cast<int>(server_.videoFramesSent(c.path()) - sentBefore);
            return pushes_ == sent && static_cast<int>(shown().size()) == sent;
        };
        EXPECT_TRUE(eventually(settled)) << "sent " << server_.videoFramesSent(c.path()) - sentBefore
                                         << ", pushed " << pushes_ << ", shown " << shown().size();
        // The client must not have dropped any picture either.
        EXPECT_EQ(client_->droppedVideoPictures(), 0);
        const std::vector<Shown> pictures = shown();
        double worst = 99;
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_GE(pictures[i].counter, 0) << "picture " << i << " unreadable";
            if (i > 0) {
                // Counters must strictly rise, so no picture is shown twice or out of order.
                EXPECT_GT(pictures[i].counter, pictures[i - 1].counter) << "picture " << i;
            }
            worst = std::min(worst, pictures[i].psnr);
        }
        // singleSliceWorst starts at kLeastPsnr and keeps the best single-slice worst case so far;
        // the multi-slice cases that follow are measured against it.
        if (c.slices == 1)
            singleSliceWorst = std::max(singleSliceWorst, worst);
        EXPECT_GE(worst, kLeastPsnr);
        // The YV12 pictures reach the host as decoded, so the encoder's own loss per slice count
        // shows; beyond kNearLossless a difference is no lost or misplaced slice.
        EXPECT_GE(worst, std::min(singleSliceWorst - 1.5, kNearLossless))
            << "no picture further from the camera's than a single-slice one";
        // Stops this case's client so the next play starts fresh. The counters are reset because
        // the fixture lives through the whole loop.
        TearDown();
        pushes_ = 0;
        shown_.clear();
    }
}

} // namespace
