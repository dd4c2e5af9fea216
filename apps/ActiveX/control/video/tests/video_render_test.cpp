#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/tests/test_video_encoder.h"
#include "apps/ActiveX/control/video/tests/video_test_helpers.h"
#include "apps/ActiveX/control/video/video_render.h"
#include "tools/simcam/camera.h"
#include "tools/simcam/video_damage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using control_test::CountingWindow;
using control_test::Journal;
using video_test::BgraPicture;
using video_test::Colour;
using video_test::TestVideoEncoder;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int64_t kStartUs = 1000000000;

// Picture i is a solid grey of level levelOf(i), so that a drawn picture tells its index.
uint8_t levelOf(int index)
{
    return static_cast<uint8_t>(16 + index * 7);
}

int indexOf(const uint8_t* pixel)
{
    return static_cast<int>(std::lround((pixel[1] - 16) / 7.0));
}

// A headless control that notes every picture offered to it and how many frames the window had
// been given at that moment.
class PictureHost final : public ControlHost {
public:
    bool hasWindow() const override { return true; }
    int32_t statusWord() const override { return 1; }
    void setStatusPair(int32_t, int32_t) override {}
    void setTimer(int32_t, int32_t) override {}
    void killTimer(int32_t) override {}
    void repaint() override {}
    void fireReconnect(int32_t, bool) override {}
    void fireMediaInfo(const std::wstring&) override {}
    void fireNewImage() override { ++images; }
    void fireNewVideoFrame(const uint8_t* picture, int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t format) override
    {
        offered.push_back(indexOf(picture));
        offeredFormat = format;
        offeredSize = {width, height};
        offeredDepth = bitsPerPixel;
        presentsBeforeOffer = presents ? presents->load() : -1;
        const int64_t bottomLeft = static_cast<int64_t>(height - 12) * width * 4 + 4 * 4;
        markInOffer = picture[bottomLeft + 2] == 255 && picture[bottomLeft + 1] == 0;
        counters.push_back(simcam::TestPicture::readFrameCounter(width, [&](int x, int y) {
            const uint8_t* pixel = picture + (static_cast<int64_t>(y) * width + x) * 4;
            return (pixel[0] + pixel[1] + pixel[2]) / 3;
        }));
        if (onOffer)
            onOffer();
    }

    std::vector<int> offered;
    std::vector<std::optional<int64_t>> counters; // of stand-in camera pictures
    int images = 0;
    int32_t offeredFormat = -1;
    std::pair<int32_t, int32_t> offeredSize;
    int32_t offeredDepth = 0;
    int presentsBeforeOffer = -1;
    bool markInOffer = false;
    std::atomic<int>* presents = nullptr;
    std::function<void()> onOffer;
};

struct Frame {
    std::vector<uint8_t> bytes;
    bool key;
};

// One decode-and-pacing queue stepped by the test on a fake clock: its sleeps advance the clock.
class VideoRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal_ = std::make_shared<Journal>();
        client_ =
            MediaClient::create(0, control_test::makeParts(journal_), {}, [this] { return now_.load(); });
        ASSERT_NE(client_, nullptr);
        client_->attachHost(&host_);
        window_ = std::make_shared<CountingWindow>();
        window_->setClientSize(kWidth, kHeight);
        window_->setMonitor({{0, 0, 1280, 1024}, 0});
        window_->setDisplayDepth(32);
        host_.presents = &window_->presents;
        client_->attachViewer(window_);
        client_->setForceGdi(true);
        client_->setEnableGetVideo(true);
    }

    void TearDown() override
    {
        render_.reset();
        client_->attachHost(nullptr);
        client_->shutdown();
    }

    void startRender(int32_t codec)
    {
        MediaClientProbe::prepareStreams(*client_, codec, 0);
        render_ = std::make_unique<CVideoRender>(*client_, [this](int32_t ms) {
            sleeps_.push_back(ms);
            now_ += static_cast<int64_t>(ms) * 1000;
        });
        ASSERT_TRUE(render_->prepare());
    }

    // Frames of solid pictures 0..count-1 from encoder; keyAt says which are key frames.
    static std::vector<Frame> encode(const std::string& encoder, int count,
                                     const std::function<bool(int)>& keyAt)
    {
        std::unique_ptr<TestVideoEncoder> coder = TestVideoEncoder::open(encoder, kWidth, kHeight);
        std::vector<Frame> frames;
        if (!coder)
            return frames;
        for (int i = 0; i < count; ++i) {
            const uint8_t level = levelOf(i);
            frames.push_back(
                {coder->encode(BgraPicture(kWidth, kHeight, Colour{level, level, level}), keyAt(i)),
                 keyAt(i)});
        }
        return frames;
    }

    // Makes an H.264 access unit bytes long with a filler-data unit at its end.
    static void padTo(Frame& frame, size_t bytes)
    {
        const uint8_t fillerUnit[] = {0, 0, 0, 1, 12};
        frame.bytes.insert(frame.bytes.end(), std::begin(fillerUnit), std::end(fillerUnit));
        frame.bytes.resize(bytes - 1, 0xff);
        frame.bytes.push_back(0x80);
    }

    // A unit due at presentationUs, of a picture of the camera's time mediaUs (by default the same).
    void push(const Frame& frame, int64_t presentationUs = 0, std::optional<int64_t> mediaUs = {})
    {
        render_->pushFrame(frame.bytes.data(), static_cast<int32_t>(frame.bytes.size()), presentationUs,
                           mediaUs.value_or(presentationUs), frame.key ? 0 : 1, 0);
    }

    // Runs the loop until the ring is empty.
    void drain()
    {
        const size_t sleepsBefore = sleeps_.size();
        for (int pass = 0; pass < 100; ++pass) {
            render_->runOnce();
            if (sleeps_.size() > sleepsBefore && sleeps_.back() == 33)
                break; // the empty-ring poll at the default 30 frames per second
        }
        ASSERT_FALSE(sleeps_.empty());
        ASSERT_EQ(sleeps_.back(), 33);
        sleeps_.pop_back();
    }

    // Pictures 0 to count - 1 of a stand-in camera of codec, one every 40 ms, as the video sink hands
    // them on (the stream headers in front of key pictures), each damaged as damageAt says; check
    // runs after the push of the picture it is given.
    void sendStandInCamera(simcam::VideoCodec codec, int slices, int count,
                           const std::function<std::optional<simcam::VideoDamage>(int picture)>& damageAt,
                           const std::function<void(int picture)>& check = {})
    {
        simcam::CameraConfig camera;
        camera.video = codec;
        camera.slices = slices;
        camera.width = 320;
        camera.height = 240;
        std::string error;
        const auto source = simcam::VideoSource::open(camera, error);
        ASSERT_TRUE(source) << error;
        simcam::VideoDamager damager(codec);
        for (int i = 0; i < count; ++i) {
            const auto picture = source->pictureAt(i * 40000, i, false);
            ASSERT_TRUE(picture);
            if (const std::optional<simcam::VideoDamage> damage = damageAt(i))
                damager.request(*damage);
            const auto sent = damager.apply(picture->data, picture->key, i);
            std::vector<uint8_t> unit;
            if (picture->key && codec != simcam::VideoCodec::Jpeg)
                unit = source->headers();
            unit.insert(unit.end(), sent.picture.begin(), sent.picture.end());
            push(Frame{unit, picture->key});
            drain();
            now_ += 40000;
            if (check)
                check(i);
        }
    }

    // The last pictures offered are first to last - 1 of a stand-in camera (by their counters).
    void expectLastOffered(int first, int last) const
    {
        std::vector<std::optional<int64_t>> expected;
        for (int i = first; i < last; ++i)
            expected.push_back(i);
        const size_t tail = std::min(host_.counters.size(), expected.size());
        EXPECT_EQ(std::vector(host_.counters.end() - ptrdiff_t(tail), host_.counters.end()), expected);
    }

    std::atomic<int64_t> now_{kStartUs};
    std::shared_ptr<Journal> journal_;
    PictureHost host_;
    MediaClient* client_ = nullptr;
    std::shared_ptr<CountingWindow> window_;
    std::unique_ptr<CVideoRender> render_;
    std::vector<int32_t> sleeps_;
};

// The first NAL unit of type in an Annex B access unit, with its start code.
std::vector<uint8_t> nalUnitOfType(const std::vector<uint8_t>& unit, int type)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
            starts.push_back(i + 3);
    for (size_t n = 0; n < starts.size(); ++n) {
        if ((unit[starts[n]] & 0x1f) != type)
            continue;
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : unit.size();
        while (end > starts[n] && unit[end - 1] == 0)
            --end;
        return std::vector<uint8_t>(unit.begin() + static_cast<std::ptrdiff_t>(starts[n] - 3),
                                    unit.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return {};
}

std::vector<int> upTo(int count, int step = 1)
{
    std::vector<int> indexes;
    for (int i = 0; i < count; i += step)
        indexes.push_back(i);
    return indexes;
}

TEST_F(VideoRenderTest, RenderFpsFactorDrawsEveryNthPicture)
{
    const std::vector<Frame> frames = encode("mjpeg", 10, [](int) { return true; });
    ASSERT_EQ(frames.size(), 10u);
    for (int32_t factor = 0; factor <= 6; ++factor) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        startRender(kVideoMjpeg);
        host_.offered.clear();
        client_->setRenderFpsFactor(factor);
        for (const Frame& frame : frames)
            push(frame);
        drain();
        EXPECT_EQ(host_.offered, upTo(10, std::clamp(factor, 1, 5)));
        EXPECT_EQ(render_->drawnCount(), 10u); // every picture reaches the decision
    }
}

TEST_F(VideoRenderTest, OfferedBeforeDrawingWithTheRecordMarkAndTheFormat)
{
    const std::vector<Frame> frames = encode("mjpeg", 1, [](int) { return true; });
    startRender(kVideoMjpeg);
    journal_->recording = true;
    push(frames[0]);
    drain();
    ASSERT_EQ(host_.offered.size(), 1u);
    EXPECT_EQ(host_.presentsBeforeOffer, 0);
    EXPECT_EQ(window_->presents, 1);
    EXPECT_TRUE(host_.markInOffer);
    EXPECT_EQ(host_.offeredFormat, 0);
    EXPECT_EQ(host_.offeredSize, std::make_pair(kWidth, kHeight));
    EXPECT_EQ(host_.offeredDepth, 32);
    EXPECT_EQ(render_->decodedWidth(), kWidth);
    EXPECT_EQ(render_->rowPitch(), kWidth * 4);

    const platform::ui::FrameBuffer* shown = window_->latestFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixel(5, kHeight - 12) & 0xffffff, 0xff0000u); // the red mark, bottom left
    EXPECT_EQ(shown->pixel(20, 20) & 0xff, levelOf(0) + 0u) << std::hex << shown->pixel(20, 20);

    client_->setEnableGetVideo(false);
    push(frames[0]);
    drain();
    EXPECT_EQ(host_.offered.size(), 1u);
    EXPECT_EQ(window_->presents, 2);
}

TEST_F(VideoRenderTest, EditedMotionAreasAreDrawnIntoThePictureShown)
{
    const std::vector<Frame> frames = encode("mjpeg", 1, [](int) { return true; });
    startRender(kVideoMjpeg);
    client_->setMotionArea(4, 8, 8, 32, 22);
    client_->setMotionConfigArea(4); // area 1 at (0, 0) is not being edited: not drawn
    push(frames[0]);
    drain();
    EXPECT_TRUE(client_->motionAreasShown());
    const platform::ui::FrameBuffer* shown = window_->latestFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixel(20, 8) & 0xffffff, 0x0080ffu);
    EXPECT_EQ(shown->pixel(8, 20) & 0xffffff, 0x0080ffu);
    EXPECT_EQ(shown->pixel(19, 0) & 0xff, levelOf(0) + 0u);

    client_->setMotionConfigArea(0);
    push(frames[0]);
    drain();
    EXPECT_FALSE(client_->motionAreasShown());
}

struct PacingCase {
    const char* name;
    std::vector<int64_t> earlyMs; // presentation time - now, one per picture
    std::vector<int> shown;
    std::vector<int32_t> sleeps;
};

TEST_F(VideoRenderTest, PacingSleepsForEarlyPicturesAndDropsFarTooEarlyOrLateOnes)
{
    const PacingCase cases[] = {
        {"early: sleeps 5 ms short", {20}, {0}, {15}},
        {"a little early: sleeps the rest", {3}, {0}, {3}},
        {"under a millisecond early: at least 1 ms", {0}, {0}, {}},
        {"more than 500 ms early: dropped without sleeping", {501, 10}, {1}, {5}},
        {"late like the others: shown", {-10, -20, -15}, {0, 1, 2}, {}},
        {"later than the mean by more than a frame: dropped", {-10, -200, -12}, {0, 2}, {}},
    };
    const std::vector<Frame> frames = encode("mjpeg", 3, [](int) { return true; });
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        startRender(kVideoMjpeg);
        MediaClientProbe::synchroniseVideo(*client_);
        host_.offered.clear();
        sleeps_.clear();
        for (size_t i = 0; i < c.earlyMs.size(); ++i) {
            push(frames[i], now_ + c.earlyMs[i] * 1000);
            drain();
        }
        EXPECT_EQ(host_.offered, c.shown);
        EXPECT_EQ(sleeps_, c.sleeps);
    }
}

TEST_F(VideoRenderTest, HalfAMillisecondEarlySleepsOneMillisecond)
{
    const std::vector<Frame> frames = encode("mjpeg", 1, [](int) { return true; });
    startRender(kVideoMjpeg);
    MediaClientProbe::synchroniseVideo(*client_);
    push(frames[0], now_ + 500);
    drain();
    EXPECT_EQ(sleeps_, std::vector<int32_t>{1});
    EXPECT_EQ(host_.offered, std::vector<int>{0});
}

// The pictures after it come 20 ms early each: rather than the first of them waiting out all
// 20 ms, a pause after pictures shown at once, each waits a fifth of a frame (6.7 ms at the
// default 30 fps) longer than the one before, less the 5 ms that sleeps are shortened by.
TEST_F(VideoRenderTest, APictureQueuedBeforeSynchronisationIsShownUnpacedAndTheNextEaseIntoTheDelay)
{
    const std::vector<Frame> frames = encode("mjpeg", 6, [](int) { return true; });
    startRender(kVideoMjpeg);
    constexpr int64_t kCameraTimeUs = 1700000000000000; // the raw time: microseconds since 1970
    push(frames[0], kCameraTimeUs);
    MediaClientProbe::synchroniseVideo(*client_);
    for (size_t i = 1; i < frames.size(); ++i) {
        push(frames[i], now_ + 20000);
        drain();
    }
    EXPECT_EQ(host_.offered, std::vector<int>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(sleeps_, std::vector<int32_t>({1, 8, 14, 15}));
    EXPECT_EQ(render_->expectedRenderDelay(), 0);
}

TEST_F(VideoRenderTest, WithoutAPresentationDelayPicturesAreNotPaced)
{
    const std::vector<Frame> frames = encode("mjpeg", 1, [](int) { return true; });
    client_->setJitterBufTime(0);
    startRender(kVideoMjpeg);
    MediaClientProbe::synchroniseVideo(*client_);
    push(frames[0], now_ + 2000000);
    drain();
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_EQ(host_.offered, std::vector<int>{0});
}

struct ModeCase {
    const char* name;
    int32_t mode;
    int32_t argument;
    std::vector<bool> keys;
    std::vector<int> shown;
};

// A camera that reorders its pictures (B-pictures) sends them in decode order, each stamped with
// the camera's time of its picture. The units come two at a time, as over TCP, each due a fixed
// delay after it came (as the client's clock makes them): the pictures leave the queue in
// presentation order, a picture interval apart, each at its own time on the clock. A camera that
// does not reorder loses no time to it: each picture leaves with its own unit, at that unit's time.
TEST_F(VideoRenderTest, AReorderingCamerasPicturesLeaveInPresentationOrderAtItsPace)
{
    struct Case {
        const char* encoder;
        int32_t codec;
        int bFrames;
    };
    constexpr int kPictures = 24;
    constexpr int64_t kIntervalUs = 40000;
    constexpr int64_t kDelayUs = 200000;              // from a unit's arrival to its time
    constexpr int64_t kCameraStartUs = 7'000'000'000; // the camera's time of picture 0
    constexpr int64_t kToleranceUs = 6000;            // sleeps end up to 5 ms early
    std::vector<BgraPicture> pictures;
    for (int i = 0; i < kPictures; ++i)
        pictures.emplace_back(kWidth, kHeight, Colour{levelOf(i), levelOf(i), levelOf(i)});
    for (const Case c : {Case{"libx264", kVideoH264, 2}, Case{"mpeg4", kVideoMpeg4, 2},
                         Case{"libx264", kVideoH264, 0}, Case{"mpeg4", kVideoMpeg4, 0}}) {
        SCOPED_TRACE(std::string(c.encoder) + " with " + std::to_string(c.bFrames) + " B-frames");
        std::unique_ptr<TestVideoEncoder> coder = TestVideoEncoder::open(
            c.encoder, kWidth, kHeight, TestVideoEncoder::Quality::NearLossless, 1, c.bFrames);
        ASSERT_TRUE(coder);
        const std::vector<TestVideoEncoder::Unit> units = coder->encodeAll(pictures);
        ASSERT_EQ(units.size(), size_t(kPictures));
        ASSERT_NE(c.bFrames > 0,
                  std::is_sorted(units.begin(), units.end(),
                                 [](const auto& a, const auto& b) { return a.picture < b.picture; }))
            << "the encoder reorders only with B-frames";
        startRender(c.codec);
        MediaClientProbe::synchroniseVideo(*client_);
        host_.offered.clear();
        std::vector<int64_t> offeredAtUs;
        host_.onOffer = [&] { offeredAtUs.push_back(now_); };
        const int64_t firstArrivalUs = now_;
        std::vector<int64_t> dueUs; // by unit
        std::vector<size_t> offeredPerUnit;
        for (size_t k = 0; k < units.size(); ++k) {
            const int64_t arrivalUs = firstArrivalUs + int64_t(k / 2) * 2 * kIntervalUs;
            now_ = std::max(now_.load(), arrivalUs);
            dueUs.push_back(arrivalUs + kDelayUs);
            push(Frame{units[k].bytes, units[k].key}, dueUs.back(),
                 kCameraStartUs + units[k].picture * kIntervalUs);
            render_->runOnce();
            offeredPerUnit.push_back(host_.offered.size());
        }
        // The decoder keeps the last pictures for the units that would follow.
        ASSERT_GE(host_.offered.size(), size_t(kPictures - 2 * c.bFrames));
        EXPECT_EQ(host_.offered, upTo(int(host_.offered.size())));
        if (c.bFrames == 0) {
            std::vector<size_t> oneEach(kPictures);
            std::iota(oneEach.begin(), oneEach.end(), 1);
            EXPECT_EQ(offeredPerUnit, oneEach) << "a picture held back";
            for (size_t i = 0; i < offeredAtUs.size(); ++i)
                EXPECT_LE(std::abs(offeredAtUs[i] - dueUs[i]), kToleranceUs) << "picture " << i;
            continue;
        }
        // From the second picture on: by then a unit of a B-picture, the latest of the stream for
        // its time, has come.
        for (size_t i = 2; i < offeredAtUs.size(); ++i) {
            EXPECT_LE(std::abs(offeredAtUs[i] - offeredAtUs[i - 1] - kIntervalUs), kToleranceUs)
                << "picture " << i << " shown " << (offeredAtUs[i] - offeredAtUs[i - 1]) / 1000
                << " ms after the one before";
            const size_t unit = size_t(std::find_if(units.begin(), units.end(),
                                                    [&](const auto& u) { return u.picture == int64_t(i); }) -
                                       units.begin());
            EXPECT_GE(offeredAtUs[i], dueUs[unit] - kToleranceUs)
                << "picture " << i << " before its unit's time";
        }
        host_.onOffer = nullptr;
    }
}

TEST_F(VideoRenderTest, DecodingModesChooseWhichFramesAreDecoded)
{
    // 25 frames per second: presentation times 40 ms apart.
    const ModeCase cases[] = {
        {"0: all frames", 0, 0, {true, false, false, true, false}, {0, 1, 2, 3, 4}},
        {"1: key frames only", 1, 0, {true, false, false, true, false}, {0, 3}},
        {"3 with 200 ms: a skipped frame waits for a key frame 200 ms on",
         3,
         200,
         {true, false, false, true, false, false, true, false},
         {0, 6}},
    };
    std::vector<Frame> frames = encode("mjpeg", 8, [](int) { return true; });
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        client_->setDecodingMode(c.mode, c.argument);
        startRender(kVideoMjpeg);
        host_.offered.clear();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            frames[i].key = c.keys[i];
            push(frames[i], kStartUs + static_cast<int64_t>(i) * 40000);
        }
        drain();
        EXPECT_EQ(host_.offered, c.shown);
    }
}

TEST_F(VideoRenderTest, Mode3DecodesEveryTwelfthKeyFrameThatComesTooSoon)
{
    const std::vector<Frame> frames = encode("mjpeg", 14, [](int) { return true; });
    client_->setDecodingMode(3, 200);
    startRender(kVideoMjpeg);
    for (size_t i = 0; i < frames.size(); ++i) // 10 ms apart: all within 200 ms of picture 0
        push(frames[i], kStartUs + static_cast<int64_t>(i) * 10000);
    drain();
    EXPECT_EQ(host_.offered, (std::vector<int>{0, 12}));
}

TEST_F(VideoRenderTest, Mode2SkipsWhileDrawingTakesLongerThanTheFrameInterval)
{
    std::vector<Frame> frames = encode("mjpeg", 6, [](int i) { return i == 0 || i == 3; });
    client_->setDecodingMode(2, 0);
    startRender(kVideoMjpeg);
    host_.onOffer = [this] { now_ += 100000; }; // a draw of 100 ms
    for (size_t i = 0; i < frames.size(); ++i)
        push(frames[i], kStartUs + static_cast<int64_t>(i) * 40000);
    drain();
    EXPECT_EQ(host_.offered, (std::vector<int>{0, 3}));
}

TEST_F(VideoRenderTest, BackgroundDecodesNothingAndResumesAtTheNextKeyFrame)
{
    const std::vector<Frame> frames = encode("mjpeg", 6, [](int i) { return i == 0 || i == 4; });
    startRender(kVideoMjpeg);
    client_->setBackground(true);
    push(frames[0]);
    push(frames[1]);
    drain();
    client_->setBackground(false);
    for (int i = 2; i < 6; ++i)
        push(frames[i]);
    drain();
    EXPECT_EQ(host_.offered, (std::vector<int>{4, 5}));
    EXPECT_EQ(window_->presents, 2);
}

TEST_F(VideoRenderTest, ABrokenFrameWaitsForAKeyFrameButParameterSetsDoNot)
{
    std::vector<Frame> frames = encode("libx264", 7, [](int i) { return i == 0 || i == 5; });
    ASSERT_EQ(frames.size(), 7u);
    startRender(kVideoH264);
    // The stream's picture parameter set alone gives no picture, and rightly so.
    const std::vector<uint8_t> pps = nalUnitOfType(frames[0].bytes, 8);
    ASSERT_FALSE(pps.empty());
    push(frames[0]);
    push(frames[1]);
    push(Frame{pps, false});
    push(frames[2]);
    // A slice that names a picture parameter set the stream never had: the decoder refuses it.
    const Frame broken{{0, 0, 0, 1, 0x41, 0xC0, 0x64, 0xC0}, false};
    push(broken); // the chain is broken
    push(frames[3]);
    push(frames[4]);
    push(frames[5]);
    push(frames[6]);
    drain();
    EXPECT_EQ(host_.offered, (std::vector<int>{0, 1, 2, 5, 6}));
}

// A camera's damaged picture (a flipped byte, a picture cut short, garbage in it) costs at most the
// pictures up to the next key frame: from it on every picture is shown, for every codec. A picture
// the decoder could not read whole is not shown itself: the stand-in camera's pictures carry their
// frame counter, so one shown would be one whose counter cannot be read, or the one before again
// (concealed as a copy of it). The pictures after it are the decoder's to judge.
TEST_F(VideoRenderTest, ADamagedPictureIsNotShownAndForgottenAtTheNextKeyFrame)
{
    struct Stream {
        simcam::VideoCodec camera;
        int32_t codec;
        int slices;
    };
    constexpr int kPictures = 40;
    constexpr int kDamaged = 5;
    constexpr int kNextKey = 25; // the stand-in camera sends a key picture every 25
    for (const Stream stream :
         {Stream{simcam::VideoCodec::H264, kVideoH264, 1}, Stream{simcam::VideoCodec::H264, kVideoH264, 4},
          Stream{simcam::VideoCodec::Mpeg4, kVideoMpeg4, 1}, Stream{simcam::VideoCodec::H263, kVideoH263, 1},
          Stream{simcam::VideoCodec::Jpeg, kVideoMjpeg, 1}}) {
        for (const simcam::VideoDamage damage :
             {simcam::VideoDamage::FlipBytes, simcam::VideoDamage::Truncate, simcam::VideoDamage::Garbage}) {
            SCOPED_TRACE("codec " + std::to_string(stream.codec) + " slices " +
                         std::to_string(stream.slices) + " damage " + std::to_string(int(damage)));
            startRender(stream.codec);
            host_.counters.clear();
            sendStandInCamera(
                stream.camera, stream.slices, kPictures,
                [&](int i) { return i == kDamaged ? std::optional(damage) : std::nullopt; },
                [&](int i) {
                    if (i != kDamaged)
                        return;
                    for (size_t shown = 0; shown < host_.counters.size(); ++shown) {
                        ASSERT_TRUE(host_.counters[shown]) << "a picture of garbage shown";
                        EXPECT_EQ(*host_.counters[shown], int64_t(shown)) << "a picture shown again";
                    }
                });
            expectLastOffered(kNextKey, kPictures);
            render_.reset();
        }
    }
}

// The messages the client holds for its host, oldest first.
std::vector<std::wstring> messagesOf(MediaClient& client)
{
    std::vector<std::wstring> texts;
    while (const auto message = client.messages().pop())
        texts.push_back(message->text);
    return texts;
}

// Pictures that keep coming but cannot be decoded do not leave the last one on the tile as if it
// were live: after a few seconds the window shows none, and the host is told why, once, and when
// pictures come back, after how long.
TEST_F(VideoRenderTest, PicturesThatCannotBeDecodedForSecondsLeaveTheTileWithoutAPicture)
{
    const std::vector<Frame> frames = encode("libx264", 3, [](int i) { return i != 1; });
    ASSERT_EQ(frames.size(), 3u);
    startRender(kVideoH264);
    push(frames[0]);
    drain();
    ASSERT_NE(window_->latestFrame(), nullptr);
    const Frame refused{{0, 0, 0, 1, 0x41, 0xC0, 0x64, 0xC0}, false}; // names a parameter set never sent
    // Each drain's poll of the empty ring moves the clock on.
    const auto sendRefusedFor = [&](int64_t ms) {
        for (const int64_t end = now_ + ms * 1000; now_ < end;) {
            push(refused);
            push(frames[1]); // waits for a key frame
            drain();
        }
    };
    sendRefusedFor(PictureWatch::kMinStaleUs / 1000 - 200);
    EXPECT_NE(window_->latestFrame(), nullptr) << "cleared too soon";
    EXPECT_FALSE(client_->pictureMissing());
    EXPECT_EQ(messagesOf(*client_), std::vector<std::wstring>{});
    sendRefusedFor(2000);
    EXPECT_EQ(window_->latestFrame(), nullptr);
    EXPECT_TRUE(client_->pictureMissing());
    const std::vector<std::wstring> told = messagesOf(*client_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(
        told[0].find(L"no picture for 3 s, the tile shows none until one comes: the decoder refuses the "
                     L"camera's pictures (Invalid data"),
        0u)
        << told[0];

    // The next key frame is shown at once.
    push(frames[2]);
    drain();
    EXPECT_NE(window_->latestFrame(), nullptr);
    EXPECT_FALSE(client_->pictureMissing());
    EXPECT_EQ(messagesOf(*client_), std::vector<std::wstring>{L"pictures again after 5 s"});
}

// Seconds of garbage can leave a decoder in a state its next key picture does not undo (an H.263
// decoder keeps the options a garbled picture header named): every picture after it would be one it
// cannot read whole. The stream's pictures are shown again from the first key picture after the
// garbage, for every codec.
TEST_F(VideoRenderTest, PicturesAreShownAgainFromTheFirstKeyPictureAfterSecondsOfGarbage)
{
    constexpr int kGarbageFrom = 5, kGarbageTo = 205; // 8 s at 25 pictures a second
    constexpr int kPictures = 260;
    constexpr int kNextKey = 225; // the stand-in camera sends a key picture every 25
    for (const auto& [camera, codec] :
         {std::pair{simcam::VideoCodec::H264, kVideoH264}, std::pair{simcam::VideoCodec::Mpeg4, kVideoMpeg4},
          std::pair{simcam::VideoCodec::H263, kVideoH263},
          std::pair{simcam::VideoCodec::Jpeg, kVideoMjpeg}}) {
        SCOPED_TRACE("codec " + std::to_string(codec));
        startRender(codec);
        host_.counters.clear();
        sendStandInCamera(camera, 1, kPictures, [](int i) {
            return i >= kGarbageFrom && i < kGarbageTo ? std::optional(simcam::VideoDamage::Garbage)
                                                       : std::nullopt;
        });
        expectLastOffered(kNextKey, kPictures);
        render_.reset();
    }
}

// A camera whose pictures stop coming (cable pulled, camera hung) leaves its tile without a picture
// after the stale time, says so, and is shown again with its next picture.
TEST_F(VideoRenderTest, PicturesThatStopComingLeaveTheTileWithoutAPictureUntilTheNext)
{
    const std::vector<Frame> frames = encode("mjpeg", 2, [](int) { return true; });
    startRender(kVideoMjpeg);
    for (int i = 0; i < 25; ++i) { // a second at 25 pictures a second
        push(frames[0]);
        drain();
        now_ += 40000;
    }
    ASSERT_NE(window_->latestFrame(), nullptr);
    const auto idleFor = [&](int64_t ms) { // each pass over the empty ring moves the clock on
        for (const int64_t end = now_ + ms * 1000; now_ < end;)
            render_->runOnce();
    };
    idleFor(PictureWatch::kMinStaleUs / 1000 - 200);
    EXPECT_NE(window_->latestFrame(), nullptr) << "cleared too soon";
    idleFor(400);
    EXPECT_EQ(window_->latestFrame(), nullptr);
    EXPECT_TRUE(client_->pictureMissing());
    EXPECT_EQ(messagesOf(*client_),
              std::vector<std::wstring>{
                  L"no picture for 3 s, the tile shows none until one comes: the camera sends no pictures"});
    idleFor(5000);
    push(frames[1]);
    drain();
    EXPECT_NE(window_->latestFrame(), nullptr);
    EXPECT_FALSE(client_->pictureMissing());
    EXPECT_EQ(messagesOf(*client_), std::vector<std::wstring>{L"pictures again after 8 s"});
}

// A camera that sends a picture every 5 s and loses one (here: one the decoder refuses) is not
// taken for one whose pictures stopped: its tile keeps the last picture until the next.
TEST_F(VideoRenderTest, ASlowCameraThatLosesAPictureIsNotClearedBeforeItsNext)
{
    constexpr int64_t kIntervalUs = 5'000'000;
    const std::vector<Frame> frames = encode("libx264", 5, [](int) { return true; });
    ASSERT_EQ(frames.size(), 5u);
    startRender(kVideoH264);
    const Frame refused{{0, 0, 0, 1, 0x65, 0xC0, 0x64, 0xC0}, false}; // names a parameter set never sent
    const auto idleUntil = [&](int64_t us) {
        while (now_ < us) {
            render_->runOnce();
            ASSERT_NE(window_->latestFrame(), nullptr) << "cleared at " << (now_ - kStartUs) / 1000 << " ms";
        }
    };
    for (int i = 0; i < 5; ++i) {
        push(i == 3 ? refused : frames[i]);
        drain();
        idleUntil(kStartUs + (i + 1) * kIntervalUs);
    }
    EXPECT_EQ(host_.offered, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_FALSE(client_->pictureMissing());
    EXPECT_EQ(messagesOf(*client_), std::vector<std::wstring>{});
}

TEST_F(VideoRenderTest, AFullRingDropsUntilTheNextKeyFrame)
{
    const std::vector<Frame> frames = encode("libx264", 32, [](int i) { return i == 0 || i == 31; });
    ASSERT_EQ(frames.size(), 32u);
    startRender(kVideoH264);
    for (int i = 0; i < 30; ++i)
        push(frames[i]); // the 30th finds the ring full
    render_->runOnce();  // frees one slot
    push(frames[30]);    // not a key frame: still dropped
    push(frames[31]);
    drain();
    std::vector<int> expected = upTo(29);
    expected.push_back(31);
    EXPECT_EQ(host_.offered, expected);
}

// A stream whose key frames are far larger than the others (filler data makes them so) passes
// each key frame through a different slot; the ring keeps only as many large buffers as frames
// were queued at once, not one in every slot.
TEST_F(VideoRenderTest, LargeKeyFramesKeepOnlyAsManyLargeBuffersAsWereQueuedAtOnce)
{
    constexpr size_t kLargeBytes = 64 * 1024;
    constexpr int kFrames = 210; // a key frame every seventh frame reaches all 30 slots
    std::vector<Frame> frames = encode("libx264", kFrames, [](int i) { return i % 7 == 0; });
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (Frame& frame : frames)
        if (frame.key)
            padTo(frame, kLargeBytes);
    startRender(kVideoH264);
    // One frame queued, then two, in turn.
    for (int i = 0; i < kFrames;) {
        push(frames[i++]);
        if (i % 3 == 0 && i < kFrames)
            push(frames[i++]);
        drain();
    }
    EXPECT_EQ(host_.offered.size(), size_t(kFrames));
    EXPECT_LT(render_->ringBytes(), 3 * kLargeBytes);
}

// A burst of frames (the streaming thread catching up after a pause) fills the ring; once the
// queue has stayed shallow for a minute, the ring gives back the buffers the burst took, however
// many bursts of frames of all sizes came before.
TEST_F(VideoRenderTest, BurstsGiveTheirBuffersBackOnceTheQueueStaysShallow)
{
    constexpr int kGop = 25;
    constexpr size_t kSmallBytes = 4 * 1024;
    constexpr size_t kLargestBytes = 16 * kSmallBytes;
    const std::vector<Frame> gop = encode("libx264", kGop, [](int i) { return i == 0; });
    ASSERT_EQ(gop.size(), size_t(kGop));
    startRender(kVideoH264);
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> burstBytes(kSmallBytes, kLargestBytes);
    int sent = 0;
    const auto send = [&](size_t bytes) {
        Frame frame = gop[sent++ % kGop];
        padTo(frame, bytes);
        push(frame);
    };
    for (int burst = 0; burst < 8; ++burst) {
        for (int i = 0; i < kGop; ++i)
            send(burstBytes(random));
        drain();
        EXPECT_GE(render_->ringBytes(), kGop * kSmallBytes);
        for (int second = 0; second < 70; ++second) { // one frame a second, each taken before the next
            now_ += 1'000'000;
            send(kSmallBytes);
            drain();
        }
        // A few buffers of the smaller frames stay, together smaller than the largest frame.
        EXPECT_LT(render_->ringBytes(), kLargestBytes) << "after burst " << burst;
    }
    EXPECT_EQ(host_.offered.size(), size_t(sent));
}

// Key frames each larger than any before, with several frames always queued: the largest free
// buffer grows for each, rather than one more large buffer joining the ring each time.
TEST_F(VideoRenderTest, KeyFramesEachLargerThanTheLastGrowOneBufferNotTheRing)
{
    constexpr int kFrames = 400;
    constexpr int kQueued = 7;
    constexpr size_t kKeyBytes = 32 * 1024;
    constexpr size_t kKeyStep = 256;
    std::vector<Frame> frames = encode("libx264", kFrames, [](int i) { return i % 10 == 0; });
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; i += 10)
        padTo(frames[i], kKeyBytes + kKeyStep * i);
    startRender(kVideoH264);
    for (int i = 0; i < kFrames; ++i) {
        push(frames[i]);
        if (i >= kQueued)
            render_->runOnce();
    }
    drain();
    EXPECT_EQ(host_.offered.size(), size_t(kFrames));
    // At most two buffers as large as a key frame, each grown to at most twice what it holds.
    const size_t largestKey = kKeyBytes + kKeyStep * (kFrames - 10);
    EXPECT_LT(render_->ringBytes(), 2 * 2 * largestKey + 16 * 1024);
}

TEST_F(VideoRenderTest, TheCurrentImageIsRefreshedAtMostEvery200Ms)
{
    const std::vector<Frame> frames = encode("mjpeg", 11, [](int) { return true; });
    startRender(kVideoMjpeg);
    for (const Frame& frame : frames) { // one picture every 50 ms
        push(frame);
        render_->runOnce();
        now_ += 50000;
    }
    EXPECT_EQ(host_.images, 3); // at 0, 250 and 500 ms
    std::vector<uint8_t> bitmap;
    const std::optional<video_test::BitmapInfo> info = video_test::currentBitmap(*client_, bitmap);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, kWidth);
    EXPECT_EQ(info->height, kHeight);
    EXPECT_EQ(info->bitsPerPixel, 32);
    ASSERT_LT(info->dataOffset, bitmap.size());
    EXPECT_EQ(indexOf(bitmap.data() + info->dataOffset), 10);
}

TEST_F(VideoRenderTest, APictureSizeChangeReopensThePainterAndTellsTheRecorder)
{
    std::unique_ptr<TestVideoEncoder> small = TestVideoEncoder::open("mjpeg", 32, 24);
    std::unique_ptr<TestVideoEncoder> large = TestVideoEncoder::open("mjpeg", 320, 240);
    ASSERT_TRUE(small && large);
    startRender(kVideoMjpeg);
    push(Frame{small->encode(BgraPicture(32, 24, Colour{16, 16, 16}), true), true});
    push(Frame{large->encode(BgraPicture(320, 240, Colour{23, 23, 23}), true), true});
    drain();
    EXPECT_EQ(host_.offered, (std::vector<int>{0, 1}));
    EXPECT_EQ(render_->decodedWidth(), 320);
    EXPECT_EQ(render_->decodedHeight(), 240);
    EXPECT_EQ(render_->rowPitch(), 320 * 4);
}

TEST_F(VideoRenderTest, AViewerAttachedDuringTheStreamShowsTheNextPicture)
{
    const std::vector<Frame> frames = encode("mjpeg", 2, [](int) { return true; });
    startRender(kVideoMjpeg);
    push(frames[0]);
    drain();
    auto other = std::make_shared<CountingWindow>();
    other->setClientSize(kWidth, kHeight);
    other->setDisplayDepth(32);
    client_->attachViewer(other);
    push(frames[1]);
    drain();
    EXPECT_EQ(window_->presents, 1);
    EXPECT_EQ(other->presents, 1);
}

TEST_F(VideoRenderTest, InitNeedsATrueColourViewer)
{
    MediaClientProbe::prepareStreams(*client_, kVideoMjpeg, 0);
    for (int32_t depth : {16, 8}) {
        window_->setDisplayDepth(depth);
        CVideoRender render(*client_);
        EXPECT_FALSE(render.init());
    }
    client_->attachViewer(nullptr);
    CVideoRender render(*client_);
    EXPECT_FALSE(render.init());
}

} // namespace
