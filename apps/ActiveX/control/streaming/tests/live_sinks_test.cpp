#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/live_audio_sink.h"
#include "apps/ActiveX/control/streaming/live_event_sink.h"
#include "apps/ActiveX/control/streaming/live_video_sink.h"
#include "apps/ActiveX/control/streaming/recording_clock.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/streaming/video_frame_scan.h"
#include "libs/rtsp/tests/test_support.h"
#include "platform/base/tests/resident_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using control_test::Journal;
using control_test::makeParts;

constexpr int64_t kRawTime = 1700000000000000; // before RTCP: microseconds since 1970

// A client that is not connected, with the buffers and stream choices a session would give it,
// and a source the sinks may ask for frames (none ever arrive: the test delivers them).
class SinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal_ = std::make_shared<Journal>();
        client_ = MediaClient::create(0, makeParts(journal_), {}, [this] { return now_; });
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override { client_->shutdown(); }
    // A new client for the next case of a table.
    void fresh()
    {
        TearDown();
        SetUp();
    }

    void prepare(int32_t videoCodec, int32_t audioCodec)
    {
        ASSERT_TRUE(MediaClientProbe::prepareStreams(*client_, videoCodec, audioCodec));
        MediaClientProbe::addVideoQueue(*client_);
    }
    // Where the sink receives a picture of the codec.
    uint8_t* pictureTarget(int32_t codec)
    {
        return MediaClientProbe::videoBuffer(*client_) +
               (codec == kVideoMpeg4 ? LiveVideoSink::kMpeg4ConfigurationRoom : 0);
    }
    static rtsp::FrameInfo frame(size_t size, int64_t timeUs, bool synchronised, uint32_t rtpTimestamp = 0)
    {
        rtsp::FrameInfo info;
        info.size = size;
        info.presentationTimeUs = timeUs;
        info.synchronisedByRtcp = synchronised;
        info.rtpTimestamp = rtpTimestamp;
        return info;
    }
    // The RTP time stamp at 90 kHz of a frame offsetUs into the stream.
    static uint32_t ticks(int64_t offsetUs) { return uint32_t(offsetUs * 9 / 100); }

    std::shared_ptr<Journal> journal_;
    MediaClient* client_ = nullptr;
    int64_t now_ = 1000000;
    rtsp::StreamReceiver source_{"H264", 96, 90000};
};

// H.264: NAL units in RTP packets through the real receiver, one unit per packet.
struct Nal {
    int type;
    uint32_t picture;    // the RTP time stamp in frame intervals
    bool marker = false; // the picture's last packet
    bool lost = false;   // its sequence number is skipped
    bool begins = false; // a slice starting at the first macroblock
    size_t size = 8;     // NAL unit bytes, header included
};

// A picture as queued: the types of its NAL units in order.
using Unit = std::vector<int>;

struct H264Case {
    const char* name;
    std::vector<Nal> units;
    int32_t counted;
    std::vector<Unit> queued;
    int32_t dropped = 0;
    bool sdpParameterSets = false;
};

// Unit index of a case: byte 1 tells it (top bit: begins a picture), the rest is filler.
std::vector<uint8_t> nalUnit(const Nal& nal, size_t index)
{
    std::vector<uint8_t> unit(nal.size, 0x11);
    unit[0] = static_cast<uint8_t>(0x60 | nal.type);
    unit[1] = static_cast<uint8_t>((nal.begins ? 0x80 : 0) | (index + 1));
    return unit;
}

ParameterSets sdpSets()
{
    // "Z0IAHg==" is an SPS (67 42 00 1E), "aM4G4g==" a PPS (68 CE 06 E2).
    return parameterSetsFromSdp("Z0IAHg==,aM4G4g==");
}

// Feeds the units into a receiver with a video sink that asks as the streaming thread does, after
// a sender report when synchronised.
void playH264(MediaClient& client, const std::vector<Nal>& units, bool synchronised,
              std::vector<std::vector<uint8_t>>* sent = nullptr)
{
    rtsp::StreamReceiver receiver("H264", 96, 90000);
    LiveVideoSink sink(client, receiver);
    sink.continuePlaying();
    if (synchronised) {
        const std::vector<uint8_t> report =
            rtsp::testing::makeSenderReport(0x11223344, 3900000000ull << 32, 0);
        receiver.onRtcpPacket(report.data(), report.size());
    }
    for (size_t i = 0; i < units.size(); ++i) {
        const std::vector<uint8_t> unit = nalUnit(units[i], i);
        if (sent)
            sent->push_back(unit);
        if (units[i].lost)
            continue;
        const std::vector<uint8_t> packet = rtsp::testing::makeRtp(
            96, static_cast<uint16_t>(i + 1), units[i].picture * 3600, units[i].marker, unit);
        receiver.onRtpPacket(packet.data(), packet.size(), kRawTime);
    }
}

TEST_F(SinkTest, H264UnitsOfOnePictureGoToTheQueueAndTheRecorderAsOneAccessUnit)
{
    const H264Case cases[] = {
        {"slices before the first IDR are dropped; the IDR goes as SPS, PPS and its slices",
         {{1, 0, true}, {7, 1}, {8, 1}, {5, 1}, {5, 1, true}, {1, 2}, {1, 2, true}},
         3,
         {{7, 8, 5, 5}, {1, 1}}},
        {"without markers a picture ends at the next time stamp",
         {{7, 1}, {8, 1}, {5, 1}, {5, 1}, {1, 2}, {1, 2}, {1, 3}},
         2,
         {{7, 8, 5, 5}, {1, 1}}},
        {"SEI travels with its picture, an access unit delimiter does not",
         {{9, 1}, {7, 1}, {8, 1}, {6, 1}, {5, 1, true}, {9, 2}, {6, 2}, {1, 2, true}},
         2,
         {{7, 8, 6, 5}, {6, 1}}},
        {"parameter sets sent again go ahead of their IDR once",
         {{7, 1}, {8, 1}, {5, 1, true}, {1, 2, true}, {7, 3}, {8, 3}, {5, 3, true}},
         3,
         {{7, 8, 5}, {1}, {7, 8, 5}}},
        {"parameter sets with a time stamp of their own make no picture",
         {{7, 0, true}, {8, 0, true}, {5, 1, true}},
         1,
         {{7, 8, 5}}},
        {"an IDR without any SPS starts nothing", {{8, 1}, {5, 1, true}, {1, 2, true}}, 2, {}},
        {"a 48-byte SPS is kept whole",
         {{7, 1, false, false, false, 48}, {8, 1}, {5, 1, true}},
         1,
         {{7, 8, 5}}},
        {"an SPS larger than the store is refused", {{7, 1, false, false, false, 2000}, {5, 1, true}}, 1, {}},
        {"parameter sets from the SDP start the stream",
         {{5, 1, true}, {1, 2, true}},
         2,
         {{7, 8, 5}, {1}},
         0,
         true},
        {"a lost middle slice drops that picture only",
         {{7, 1}, {8, 1}, {5, 1, true}, {1, 2}, {1, 2, false, true}, {1, 2, true}, {1, 3, true}},
         3,
         {{7, 8, 5}, {1}},
         1},
        {"packets lost between pictures cost nothing when the next begins with its first slice",
         {{7, 1}, {8, 1}, {5, 1, true}, {1, 2, false, true}, {1, 3, false, false, true}, {1, 3, true}},
         2,
         {{7, 8, 5}, {1, 1}}},
        {"a picture whose first slice was lost is dropped",
         {{7, 1}, {8, 1}, {5, 1, true}, {1, 2, false, true}, {1, 2, true}, {1, 3, true, false, true}},
         3,
         {{7, 8, 5}, {1}},
         1},
        {"without a marker a loss at the time stamp change drops the picture before it",
         {{7, 1}, {8, 1}, {5, 1}, {1, 2}, {1, 2}, {1, 3, false, true}, {1, 3, false, false, true}, {1, 4}},
         3,
         {{7, 8, 5}, {1}},
         1},
        {"a lost key picture holds everything until the next one",
         {{7, 1},
          {8, 1},
          {5, 1},
          {5, 1, false, true},
          {5, 1, true},
          {1, 2, true},
          {7, 3},
          {8, 3},
          {5, 3, true}},
         3,
         {{7, 8, 5}},
         1},
    };
    for (const H264Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoH264, kAudioNone);
        if (c.sdpParameterSets)
            MediaClientProbe::seedParameterSets(*client_, sdpSets());
        journal_->recording = true;
        std::vector<std::vector<uint8_t>> sent;
        playH264(*client_, c.units, true, &sent);
        const ParameterSets fromSdp = sdpSets();
        sent.emplace_back(fromSdp.sps.data() + 4, fromSdp.sps.data() + fromSdp.sps.size());
        sent.emplace_back(fromSdp.pps.data() + 4, fromSdp.pps.data() + fromSdp.pps.size());

        EXPECT_EQ(MediaClientProbe::videoFrames(*client_), c.counted);
        EXPECT_EQ(client_->droppedVideoPictures(), c.dropped);
        std::vector<Unit> queued;
        for (const auto& frame : journal_->queued) {
            Unit types;
            for (const std::vector<uint8_t>& unit : control_test::nalUnitsOf(frame.bytes)) {
                EXPECT_NE(std::find(sent.begin(), sent.end(), unit), sent.end()) << "a unit as it was sent";
                types.push_back(unit.empty() ? -1 : unit[0] & 0x1F);
            }
            EXPECT_EQ(frame.nonKey, types.back() == 5 ? 0 : 1);
            queued.push_back(types);
        }
        EXPECT_EQ(queued, c.queued);
        // The recorder gets the same access units, an IDR picture as a sync sample.
        ASSERT_EQ(journal_->recordedVideo.size(), journal_->queued.size());
        for (size_t i = 0; i < journal_->queued.size(); ++i) {
            EXPECT_EQ(journal_->recordedVideo[i].bytes, journal_->queued[i].bytes);
            EXPECT_EQ(journal_->recordedVideo[i].frameType, journal_->queued[i].nonKey == 0 ? 1 : 2);
        }
    }
}

TEST_F(SinkTest, AnH264PictureLargerThanTheVideoBufferIsDroppedWholeUntilTheNextKeyPicture)
{
    // A picture may fill the video buffer but for the parameter sets' room and one start code.
    constexpr size_t kSliceBytes = 60000;
    constexpr size_t kPictureRoom = MediaClient::kVideoBufferSize - LiveVideoSink::kParameterSetRoom - 4;
    constexpr size_t kSlices = kPictureRoom / (kSliceBytes + 4);
    constexpr size_t kLastFitting = kPictureRoom - kSlices * (kSliceBytes + 4) - 4;
    struct Case {
        const char* name;
        size_t lastSlice;
        int32_t dropped;
        std::vector<size_t> queuedSizes;
    };
    const Case cases[] = {
        {"the largest picture that fits", kLastFitting, 0, {36, kPictureRoom, 12, 36, 12}},
        {"one byte more", kLastFitting + 1, 1, {36, 36, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoH264, kAudioNone);
        std::vector<Nal> units = {{7, 1}, {8, 1}, {5, 1, true}};
        for (size_t i = 0; i < kSlices; ++i)
            units.push_back({1, 2, false, false, false, kSliceBytes});
        units.push_back({1, 2, true, false, false, c.lastSlice});
        for (const Nal& unit : std::vector<Nal>{{1, 3, true}, {7, 4}, {8, 4}, {5, 4, true}, {1, 5, true}})
            units.push_back(unit);
        playH264(*client_, units, false);
        EXPECT_EQ(client_->droppedVideoPictures(), c.dropped);
        EXPECT_EQ(MediaClientProbe::videoFrames(*client_), 5);
        std::vector<size_t> queuedSizes;
        for (const auto& frame : journal_->queued)
            queuedSizes.push_back(frame.bytes.size());
        EXPECT_EQ(queuedSizes, c.queuedSizes);
    }
}

TEST_F(SinkTest, BeforeRtcpVideoIsQueuedWithItsRawTimeAndNotRecorded)
{
    prepare(kVideoH264, kAudioNone);
    journal_->recording = true;
    playH264(*client_, {{7, 1}, {8, 1}, {5, 1, true}}, false);
    ASSERT_EQ(journal_->queued.size(), 1u);
    EXPECT_EQ(journal_->queued[0].presentationUs, kRawTime);
    EXPECT_TRUE(journal_->recordedVideo.empty());
}

TEST_F(SinkTest, SynchronisedVideoIsPresentedOnTheClientClockWithTheDelay)
{
    prepare(kVideoMjpeg, kAudioNone);
    journal_->recording = true;
    LiveVideoSink sink(*client_, source_);
    MediaClientProbe::videoBuffer(*client_)[0] = 0xFF;
    sink.onFrame(frame(100, kRawTime, true));
    ASSERT_EQ(journal_->queued.size(), 1u);
    EXPECT_EQ(journal_->queued[0].presentationUs, now_ + 150000);
    // The recorder keeps the camera's time, not the play-out time.
    ASSERT_EQ(journal_->recordedVideo.size(), 1u);
    EXPECT_EQ(journal_->recordedVideo[0].timeUs, kRawTime);
}

// H.263 pictures numbered in their last byte: a key picture every third.
class RecordingHoldTest : public SinkTest {
protected:
    static constexpr int64_t kCameraTime = kRawTime + 123'456'789; // where the first report puts the stream

    // An H.263 stream without sound, recorded.
    void recordPicturesAlone()
    {
        prepare(kVideoH263, kAudioNone);
        journal_->recording = true;
    }
    // Picture n of a stream at intervalUs, arriving now; synchronised pictures carry the camera's time.
    void picture(LiveVideoSink& sink, int n, int64_t intervalUs, bool synchronised, size_t size = 6)
    {
        uint8_t* target = MediaClientProbe::videoBuffer(*client_);
        const uint8_t header[] = {0, 0, 0x80, 0x02, static_cast<uint8_t>(n % 3 == 0 ? 0x10 : 0x12)};
        std::memset(target, 0, size);
        std::memcpy(target, header, sizeof header);
        target[size - 1] = static_cast<uint8_t>(n);
        const int64_t sinceFirstUs = n * intervalUs;
        rtsp::FrameInfo info =
            frame(size, (synchronised ? kCameraTime : kRawTime) + sinceFirstUs, synchronised);
        info.rtpTimestamp = static_cast<uint32_t>(sinceFirstUs * 9 / 100); // 90 kHz
        sink.onFrame(info);
    }
    std::vector<int> recordedNumbers()
    {
        std::vector<int> numbers;
        for (const auto& write : journal_->recordedVideo)
            numbers.push_back(write.bytes.back());
        return numbers;
    }
};

// Pictures and sound before the first sender reports are held, then written in their order, each
// moved onto the camera's clock by its own stream's first report: the pictures wait for the
// sound's report after the video's, up to a bound; sound whose report does not come by then takes
// the video's way.
TEST_F(RecordingHoldTest, PicturesAndSoundBeforeTheFirstReportsAreRecordedAtThemOnTheCamerasClock)
{
    // The sound's report puts it this much from where the video's way would.
    constexpr int64_t kSoundApartUs = 70'000;
    constexpr int64_t kIntervalUs = 40000;
    struct Case {
        const char* name;
        bool soundReports;
        int64_t lastPictureAfterUs; // the last picture comes this long after the third
        std::string order;          // recorded once the last picture came
        int64_t soundShiftUs;       // of the recorded sound against the video's way
    };
    const Case cases[] = {
        {"the sound's report comes after the video's", true, kIntervalUs, "VAVAVAV", kSoundApartUs},
        {"the sound's report does not come", false, RecordingHold::kSoundReportWaitUs, "VAVAVAV", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoH263, kAudioL16);
        journal_->recording = true;
        LiveVideoSink video(*client_, source_);
        LiveAudioSink audio(*client_, source_);
        const int64_t firstArrivalUs = now_;
        const auto sound = [&](int n, bool synchronised) {
            MediaClientProbe::audioBuffer(*client_)[0] = static_cast<uint8_t>(n);
            const int64_t sinceFirstUs = n * kIntervalUs;
            rtsp::FrameInfo info = frame(
                2, (synchronised ? kCameraTime + kSoundApartUs : kRawTime) + sinceFirstUs, synchronised);
            info.rtpTimestamp = static_cast<uint32_t>(sinceFirstUs * 9 / 100);
            audio.onFrame(info);
        };
        for (int n = 0; n < 2; ++n) {
            picture(video, n, kIntervalUs, false);
            sound(n, false);
            now_ += kIntervalUs;
        }
        picture(video, 2, kIntervalUs, true);
        sound(2, c.soundReports);
        EXPECT_EQ(journal_->recordedOrder, "") << "nothing is recorded before the reports";
        now_ += c.lastPictureAfterUs;
        picture(video, 3, kIntervalUs, true);

        EXPECT_EQ(journal_->recordedOrder, c.order);
        ASSERT_EQ(journal_->recordedVideo.size(), 4u);
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(journal_->recordedVideo[n].bytes.back(), n);
            EXPECT_EQ(journal_->recordedVideo[n].timeUs, kCameraTime + n * kIntervalUs);
        }
        EXPECT_EQ(journal_->recordedVideo[3].arrivalUs,
                  firstArrivalUs + 2 * kIntervalUs + c.lastPictureAfterUs);
        ASSERT_EQ(journal_->recordedAudio.size(), 3u);
        EXPECT_EQ(journal_->recordedAudio[1].bytes, std::vector<uint8_t>({0, 1})) << "swapped to host order";
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(journal_->recordedAudio[n].timeUs, kCameraTime + c.soundShiftUs + n * kIntervalUs);
            EXPECT_EQ(journal_->recordedAudio[n].arrivalUs, firstArrivalUs + n * kIntervalUs);
        }
    }
}

// A recording that begins after the video's first report and before the sound's: it begins with
// the latest key picture, its pictures wait for the sound's report, and no sound is recorded by
// the video's way, which would put it off its pictures by the difference of the two streams'
// first delays.
TEST_F(RecordingHoldTest, ARecordingBegunBetweenTheVideosAndTheSoundsReportsKeepsTheSoundsTime)
{
    constexpr int64_t kSoundApartUs = 70'000;
    constexpr int64_t kIntervalUs = 40000;
    prepare(kVideoH263, kAudioL16);
    LiveVideoSink video(*client_, source_);
    LiveAudioSink audio(*client_, source_);
    const auto sound = [&](int n, bool synchronised) {
        MediaClientProbe::audioBuffer(*client_)[0] = static_cast<uint8_t>(n);
        const int64_t sinceFirstUs = n * kIntervalUs;
        rtsp::FrameInfo info =
            frame(2, (synchronised ? kCameraTime + kSoundApartUs : kRawTime) + sinceFirstUs, synchronised);
        info.rtpTimestamp = static_cast<uint32_t>(sinceFirstUs * 9 / 100);
        audio.onFrame(info);
    };
    const auto both = [&](int n, bool videoReported, bool soundReported) {
        picture(video, n, kIntervalUs, videoReported);
        sound(n, soundReported);
        now_ += kIntervalUs;
    };
    both(0, false, false);
    both(1, true, false); // the video's report
    journal_->recording = true;
    both(2, true, false);
    both(3, true, false); // a key picture
    both(4, true, true);  // the sound's report
    both(5, true, true);

    EXPECT_EQ(recordedNumbers(), std::vector<int>({0, 1, 2, 3, 4, 5}));
    ASSERT_FALSE(journal_->recordedAudio.empty());
    for (const auto& write : journal_->recordedAudio) {
        const int n = write.bytes[1];
        SCOPED_TRACE(n);
        EXPECT_EQ(write.timeUs, kCameraTime + kSoundApartUs + n * kIntervalUs);
    }
}

TEST_F(RecordingHoldTest, AtItsBoundTheHoldDropsItsOldestGroupsOfPicturesAndSaysSoOnce)
{
    struct Case {
        const char* name;
        size_t size;
        int64_t intervalUs;
        std::vector<int> recorded;
    };
    const Case cases[] = {
        {"a minute", 64, 6'500'000, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"four megabytes", 700'000, 40'000, {9, 10, 11, 12}},
        {"within the bounds", 64, 40'000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        recordPicturesAlone();
        LiveVideoSink sink(*client_, source_);
        ::testing::internal::CaptureStderr();
        for (int n = 0; n < 12; ++n) {
            picture(sink, n, c.intervalUs, false, c.size);
            now_ += c.intervalUs;
        }
        picture(sink, 12, c.intervalUs, true, c.size);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(recordedNumbers(), c.recorded);
        const bool dropped = c.recorded.front() != 0;
        size_t lines = 0;
        for (size_t at = log.find("[Recorder] no sender report"); at != std::string::npos;
             at = log.find("[Recorder] no sender report", at + 1))
            ++lines;
        EXPECT_EQ(lines, dropped ? 1u : 0u) << log;
    }
}

TEST_F(RecordingHoldTest, TheHoldGivesItsMemoryBackOnceWritten)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    constexpr size_t kPicture = 600'000;
    constexpr size_t kMegabyte = 1 << 20;
    recordPicturesAlone();
    LiveVideoSink sink(*client_, source_);
    std::memset(MediaClientProbe::videoBuffer(*client_), 0, kPicture);
    returnFreedMemory();
    const size_t before = residentBytes();
    for (int n = 0; n < 6; ++n)
        picture(sink, n, 40000, false, kPicture);
    const size_t holding = residentBytes();
    picture(sink, 6, 40000, true, kPicture);
    ASSERT_EQ(journal_->recordedVideo.size(), 7u);
    journal_->recordedVideo = {};
    journal_->queued = {};

    // The hold may take pages freed before and still resident: what it gives back is measured from
    // where it stood while holding.
    returnFreedMemory();
    const size_t after = residentBytes();
    EXPECT_GT(holding, after + 3 * kMegabyte);
    EXPECT_LT(after, before + kMegabyte);
}

// A later sender report re-maps the camera's time by a few milliseconds (its own jitter, a clock
// that drifts): the recorded pictures keep the spacing of their time stamps and move onto the new
// mapping gradually, while the first report's mapping, and a step of the camera's clock, are taken
// at once.
TEST_F(RecordingHoldTest, ALaterSenderReportsReMappingLeavesNoStepInTheRecordedTimes)
{
    constexpr int64_t kIntervalUs = 40000;
    struct Case {
        const char* name;
        int64_t remapUs;       // from picture 20 on, the reports put the pictures this much later
        int64_t longestStepUs; // between two recorded pictures
    };
    const Case cases[] = {
        {"+8 ms", 8'000, kIntervalUs + kIntervalUs / RecordingClock::kPictureSlewDivisor},
        {"-16 ms", -16'000, kIntervalUs},
        {"a step of the camera's clock of +2 s", 2'000'000, kIntervalUs + 2'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        recordPicturesAlone();
        LiveVideoSink sink(*client_, source_);
        for (int n = 0; n < 60; ++n) {
            uint8_t* target = MediaClientProbe::videoBuffer(*client_);
            const uint8_t header[] = {0, 0, 0x80, 0x02, static_cast<uint8_t>(n % 3 == 0 ? 0x10 : 0x12), 0};
            std::memcpy(target, header, sizeof header);
            target[5] = static_cast<uint8_t>(n);
            const int64_t mappedUs = kCameraTime + n * kIntervalUs + (n >= 20 ? c.remapUs : 0);
            rtsp::FrameInfo info = frame(sizeof header, mappedUs, n > 0);
            info.rtpTimestamp = static_cast<uint32_t>(n * kIntervalUs * 9 / 100);
            sink.onFrame(info);
            now_ += kIntervalUs;
        }
        const auto& recorded = journal_->recordedVideo;
        ASSERT_EQ(recorded.size(), 60u);
        int64_t shortest = INT64_MAX, longest = 0;
        for (size_t n = 1; n < recorded.size(); ++n) {
            shortest = std::min(shortest, recorded[n].timeUs - recorded[n - 1].timeUs);
            longest = std::max(longest, recorded[n].timeUs - recorded[n - 1].timeUs);
        }
        EXPECT_GE(shortest, kIntervalUs - kIntervalUs / RecordingClock::kPictureSlewDivisor);
        EXPECT_LE(longest, c.longestStepUs);
        EXPECT_EQ(recorded.back().timeUs, kCameraTime + 59 * kIntervalUs + c.remapUs) << "on the new mapping";
    }
}

// While nothing records, the hold keeps the latest group of pictures with its sound: a recording
// begins with the latest key picture when that came at most the hold's span before, and a group
// the hold can no longer keep is not recorded.
TEST_F(RecordingHoldTest, ARecordingBeginsWithTheLatestKeyPictureAndThePicturesSince)
{
    struct Case {
        const char* name;
        int startAt; // the picture before which the recording begins
        int stopAt;  // and before which it stops, or -1
        int64_t intervalUs;
        std::vector<int> recorded;
    };
    const Case cases[] = {
        {"begun after a key picture", 4, -1, 40'000, {3, 4, 5, 6, 7}},
        {"begun as a key picture comes", 6, -1, 40'000, {3, 4, 5, 6, 7}},
        {"begun after pictures that span more than the hold keeps", 4, -1, 70'000'000, {4, 5, 6, 7}},
        {"stopped within a group, whose key picture went into the recording that stopped, and begun again",
         2,
         4,
         40'000,
         {0, 1, 2, 3, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoH263, kAudioNone);
        LiveVideoSink sink(*client_, source_);
        for (int n = 0; n < 8; ++n) {
            journal_->recording = n >= c.startAt && (c.stopAt < 0 || n < c.stopAt || n >= c.stopAt + 1);
            picture(sink, n, c.intervalUs, true);
            now_ += c.intervalUs;
        }
        EXPECT_EQ(recordedNumbers(), c.recorded);
    }
}

struct PictureCase {
    const char* name;
    int32_t codec;
    std::vector<uint8_t> bytes;
    bool key;
    int32_t nonKeyFlag; // queue flag of a non-key frame
    int32_t startOffset;
};

TEST_F(SinkTest, Mpeg4AndH263KeyFramesComeFromTheirPictureHeaders)
{
    const PictureCase cases[] = {
        {"MPEG-4 I-VOP after a header",
         kVideoMpeg4,
         {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10, 0x22},
         true,
         1,
         5},
        {"MPEG-4 P-VOP", kVideoMpeg4, {0, 0, 1, 0xB6, 0x50, 0x22}, false, 1, 0},
        {"MPEG-4 picture header at the very end", kVideoMpeg4, {9, 9, 0, 0, 1, 0xB6}, false, 1, 2},
        {"MPEG-4 frame without a picture header", kVideoMpeg4, {0, 0, 1, 0xB0, 1, 2}, false, 1, 3},
        {"H.263 intra picture", kVideoH263, {0, 0, 0x80, 0x02, 0x10, 0}, true, 2, 0},
        {"H.263 inter picture", kVideoH263, {0, 0, 0x80, 0x02, 0x12, 0}, false, 2, 0},
        {"H.263 frame of four bytes", kVideoH263, {0, 0, 0x80, 0x02}, false, 2, 0},
        // H.263+ with the extended type: the picture type follows the optional part of the type.
        {"H.263+ intra picture", kVideoH263, {0, 0, 0x80, 0x02, 0x1C, 0xA0, 0, 0x00, 0}, true, 2, 0},
        {"H.263+ inter picture", kVideoH263, {0, 0, 0x80, 0x02, 0x1C, 0xA0, 0, 0x04, 0}, false, 2, 0},
        {"H.263+ cut in its type", kVideoH263, {0, 0, 0x80, 0x02, 0x1C, 0xA0}, false, 2, 0},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(c.codec, kAudioNone);
        LiveVideoSink sink(*client_, source_);
        // A key frame first so that delivery has started, then the case's frame.
        const std::vector<uint8_t> key = c.codec == kVideoMpeg4
                                             ? std::vector<uint8_t>{0, 0, 1, 0xB6, 0x00, 1}
                                             : std::vector<uint8_t>{0, 0, 0x80, 0x02, 0x00, 1};
        for (const auto* bytes : {&key, &c.bytes}) {
            std::memcpy(pictureTarget(c.codec), bytes->data(), bytes->size());
            sink.onFrame(frame(bytes->size(), kRawTime, false));
        }
        EXPECT_EQ(MediaClientProbe::videoFrames(*client_), 2);
        ASSERT_EQ(journal_->queued.size(), 2u);
        EXPECT_EQ(journal_->queued[1].nonKey, c.key ? 0 : c.nonKeyFlag);
        EXPECT_EQ(journal_->queued[1].startOffset, c.codec == kVideoMpeg4 ? c.startOffset : 0);
    }
}

TEST_F(SinkTest, Mpeg4PVopsDoNotStartDelivery)
{
    prepare(kVideoMpeg4, kAudioNone);
    LiveVideoSink sink(*client_, source_);
    const uint8_t pVop[] = {0, 0, 1, 0xB6, 0x40, 1};
    std::memcpy(pictureTarget(kVideoMpeg4), pVop, sizeof pVop);
    sink.onFrame(frame(sizeof pVop, kRawTime, false));
    EXPECT_EQ(MediaClientProbe::videoFrames(*client_), 1);
    EXPECT_TRUE(journal_->queued.empty());
}

TEST_F(SinkTest, EveryMpeg4PictureOfAFrameIsAFrameOfItsOwnAndKeyFramesGetTheSdpConfiguration)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes vol = {0, 0, 1, 0x20, 0x08, 0xC8};
    const Bytes iVop = {0, 0, 1, 0xB6, 0x10, 1}, pVop = {0, 0, 1, 0xB6, 0x50, 2},
                pVop2 = {0, 0, 1, 0xB6, 0x50, 3};
    auto joined = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes configuration;
        std::vector<Bytes> frames;
        std::vector<int64_t> frameOffsetsUs;
        std::vector<Bytes> handedOn;
        std::vector<int64_t> offsetsUs;
    };
    const Case cases[] = {
        {"one picture a frame", vol, {iVop, pVop}, {0, 40000}, {joined({vol, iVop}), pVop}, {0, 40000}},
        {"two pictures in a frame, the second a frame interval on",
         vol,
         {iVop, pVop, joined({pVop, pVop2}), pVop},
         {0, 40000, 80000, 160000},
         {joined({vol, iVop}), pVop, pVop, pVop2, pVop},
         {0, 40000, 80000, 120000, 160000}},
        {"a key frame with its own configuration keeps it",
         vol,
         {joined({vol, iVop}), pVop},
         {0, 40000},
         {joined({vol, iVop}), pVop},
         {0, 40000}},
        {"without a configuration in the SDP", {}, {iVop, pVop}, {0, 40000}, {iVop, pVop}, {0, 40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoMpeg4, kAudioNone);
        MediaClientProbe::seedMpeg4Configuration(*client_, c.configuration);
        journal_->recording = true;
        LiveVideoSink sink(*client_, source_);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            std::memcpy(pictureTarget(kVideoMpeg4), c.frames[i].data(), c.frames[i].size());
            sink.onFrame(
                frame(c.frames[i].size(), kRawTime + c.frameOffsetsUs[i], false, ticks(c.frameOffsetsUs[i])));
        }
        std::vector<Bytes> handedOn;
        std::vector<int64_t> offsets;
        for (const auto& queued : journal_->queued) {
            handedOn.push_back(queued.bytes);
            offsets.push_back(queued.presentationUs - kRawTime);
        }
        EXPECT_EQ(handedOn, c.handedOn);
        EXPECT_EQ(offsets, c.offsetsUs);
        EXPECT_EQ(MediaClientProbe::videoFrames(*client_), int32_t(c.handedOn.size()));
    }
}

// At the stream's first sender report the media time jumps onto the camera's clock (here 32 ms
// back) while the RTP time stamps go on: a frame of two pictures right after it still holds them a
// frame interval apart, as its time stamps say, not by the jump's remainder (8 ms). A recording
// would get a picture 8 ms after the one before and one 72 ms after it.
TEST_F(SinkTest, TheMpeg4PicturesOfAFrameKeepTheFrameIntervalAcrossTheFirstSenderReport)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes iVop = {0, 0, 1, 0xB6, 0x10, 1}, pVop = {0, 0, 1, 0xB6, 0x50, 2};
    Bytes twoPictures = pVop;
    twoPictures.insert(twoPictures.end(), pVop.begin(), pVop.end());
    constexpr int64_t kJumpUs = -32000;
    struct Sent {
        Bytes bytes;
        int64_t offsetUs; // on the RTP time stamps
        bool synchronised;
    };
    const Sent frames[] = {
        {iVop, 0, false}, {pVop, 40000, false}, {twoPictures, 80000, true}, {pVop, 160000, true}};
    prepare(kVideoMpeg4, kAudioNone);
    LiveVideoSink sink(*client_, source_);
    for (const Sent& sent : frames) {
        std::memcpy(pictureTarget(kVideoMpeg4), sent.bytes.data(), sent.bytes.size());
        const int64_t mediaUs = kRawTime + sent.offsetUs + (sent.synchronised ? kJumpUs : 0);
        sink.onFrame(frame(sent.bytes.size(), mediaUs, sent.synchronised, ticks(sent.offsetUs)));
    }
    std::vector<int64_t> offsets;
    for (const auto& queued : journal_->queued)
        offsets.push_back(queued.presentationUs - kRawTime);
    ASSERT_EQ(offsets.size(), 5u);
    EXPECT_EQ(offsets[3] - offsets[2], 40000) << "the second picture of the frame";
}

TEST(Mpeg4Configuration, ThePictureSizeComesFromTheVideoObjectLayer)
{
    // Headers as libavcodec's MPEG-4 encoder writes them.
    struct Case {
        const char* config;
        int32_t width, height;
    };
    const Case cases[] = {
        {"000001B001000001B58913000001000000012000C48D8800CD0584121443000001B24C61766335392E33372E313030",
         176, 144},
        {"000001b001000001b58913000001000000012000c48d8800cd28045a1443000001b24c61766335392e33372e313030",
         1280, 720},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> config = mpeg4ConfigurationFromSdp(c.config, 256);
        ASSERT_FALSE(config.empty());
        const auto size = mpeg4PictureSize(config.data(), config.size());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        const std::vector<uint8_t> cut(config.begin(), config.begin() + 22);
        EXPECT_FALSE(mpeg4PictureSize(cut.data(), cut.size())) << "cut short in the layer header";
    }
    EXPECT_TRUE(mpeg4ConfigurationFromSdp("000001B0F", 256).empty()) << "half a byte";
    EXPECT_TRUE(mpeg4ConfigurationFromSdp("000001XY", 256).empty()) << "not hexadecimal";
    EXPECT_TRUE(mpeg4ConfigurationFromSdp("000001B0", 3).empty()) << "too long";
}

// Audio: payload sizes in, 20 ms pieces out.
struct AudioCase {
    const char* name;
    int32_t codec;
    std::vector<int> payloads;
    std::vector<int> pieces;
    std::vector<int64_t> pieceOffsetsUs; // from the first payload's time
    int64_t lostAfterFirstUs = 0;        // sound lost between the first payload and the next
};

TEST_F(SinkTest, TheStatisticsTurnTheVideoCountersIntoRatesOverTheSecondsSinceTheirLastRun)
{
    struct Case {
        const char* name;
        int pictures;
        int64_t sinceLastRunUs;
        int32_t pictureRate;
        int32_t byteRate;
    };
    const Case cases[] = {
        {"a second's run was missed", 6, 2000000, 3, 18},
        {"a run a millisecond late", 25, 1001000, 25, 150},
        {"one picture in a late run", 1, 1500000, 1, 4}, // not a second without pictures
    };
    const uint8_t pVop[] = {0, 0, 1, 0xB6, 0x40, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoMpeg4, kAudioNone);
        LiveVideoSink sink(*client_, source_);
        EXPECT_EQ(client_->updateStatistics(), 0); // the first run only notes the time
        std::memcpy(MediaClientProbe::videoBuffer(*client_), pVop, sizeof pVop);
        for (int i = 0; i < c.pictures; ++i)
            sink.onFrame(frame(sizeof pVop, kRawTime, false));
        now_ += c.sinceLastRunUs;
        client_->updateStatistics();
        EXPECT_EQ(MediaClientProbe::videoFrames(*client_), c.pictureRate);
        EXPECT_EQ(MediaClientProbe::videoBytes(*client_), c.byteRate);
    }
}

TEST_F(SinkTest, AudioIsCutInto20MsPiecesWithRemaindersPerCodec)
{
    const AudioCase cases[] = {
        {"G.711 400 + 400 bytes",
         kAudioPcmu,
         {400, 400},
         {160, 160, 160, 160, 160},
         {0, 20000, 40000, 60000, 80000}},
        {"G.711 A-law 160 bytes", kAudioPcma, {160}, {160}, {0}},
        {"G.726-32 200 bytes", kAudioG726_32, {200}, {80, 80}, {0, 20000}},
        {"G.726-24 100 + 20 bytes", kAudioG726_24, {100, 20}, {60, 60}, {0, 20000}},
        {"G.722 at 64 kbit/s 320 bytes", kAudioG722_64, {320}, {160, 160}, {0, 20000}},
        {"G.722 at 56 kbit/s 300 bytes", kAudioG722_56, {300}, {140, 140}, {0, 20000}},
        {"G.722 at 48 kbit/s 250 + 110 bytes", kAudioG722_48, {250, 110}, {120, 120, 120}, {0, 20000, 40000}},
        {"linear PCM passes whole", kAudioL16, {320, 6}, {320, 6}, {0, 20000}},
        {"AMR is never played", kAudioAmr, {32, 32}, {}, {}},
        {"G.711 after lost sound: the remainder before the gap is dropped",
         kAudioPcmu,
         {240, 160},
         {160, 160},
         {0, 130000},
         100000},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoNone, c.codec);
        LiveAudioSink sink(*client_, source_);
        int64_t time = kRawTime;
        int32_t remainder = 0;
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            const int size = c.payloads[i];
            std::memset(MediaClientProbe::audioBuffer(*client_) + remainder, 0x5A, static_cast<size_t>(size));
            sink.onFrame(frame(static_cast<size_t>(size), time, false,
                               static_cast<uint32_t>((time - kRawTime) * 9 / 100)));
            const int32_t piece = LiveAudioSink::pieceLength(c.codec);
            time += (piece ? size * int64_t{20000} / piece : 20000) + (i == 0 ? c.lostAfterFirstUs : 0);
            remainder = piece && (i > 0 || c.lostAfterFirstUs == 0) ? (remainder + size) % piece : 0;
        }
        EXPECT_EQ(MediaClientProbe::audioFrames(*client_), static_cast<int32_t>(c.payloads.size()));
        std::vector<int> pieces;
        std::vector<int64_t> offsets;
        for (const auto& played : journal_->played) {
            pieces.push_back(static_cast<int>(played.bytes.size()));
            offsets.push_back(played.playoutUs - kRawTime);
            EXPECT_EQ(played.timeUs, played.playoutUs); // no RTCP yet: the raw time plays
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(offsets, c.pieceOffsetsUs);
    }
}

// Linear PCM is recorded as it comes, unless AxC bit 0 asks for it after playing. What the sink
// records is never left to the device, also while no recording runs: sound that waited to be played
// when a recording began would reach the recorder after newer sound, and move the file's sound off
// its pictures.
TEST_F(SinkTest, LinearPcmIsSwappedToHostOrderAndRecordedUnlessAxcBitZeroIsSet)
{
    struct Case {
        int32_t axc;
        bool recording;
        bool leftToTheDevice;
        size_t recordedBySink;
    };
    const Case cases[] = {{0, true, false, 1}, {0, false, false, 0}, {1, true, true, 0}, {1, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "AxC " << c.axc << (c.recording ? ", recording" : ", not recording"));
        fresh();
        prepare(kVideoNone, kAudioL16);
        client_->setAxC(c.axc);
        journal_->recording = c.recording;
        LiveAudioSink sink(*client_, source_);
        const uint8_t samples[] = {0x12, 0x34, 0xAB, 0xCD};
        std::memcpy(MediaClientProbe::audioBuffer(*client_), samples, sizeof samples);
        sink.onFrame(frame(sizeof samples, kRawTime, true));
        ASSERT_EQ(journal_->played.size(), 1u);
        EXPECT_EQ(journal_->played[0].bytes, std::vector<uint8_t>({0x34, 0x12, 0xCD, 0xAB}));
        EXPECT_EQ(journal_->played[0].recorded, !c.leftToTheDevice);
        EXPECT_EQ(journal_->recordedAudio.size(), c.recordedBySink);
    }
}

// The speech codecs are decoded and recorded by the sink as they arrive, with their own time, also
// while a device plays them: a device records them only as it plays them, a jitter buffer later,
// after the pictures of their time. Only AxC bit 0, which asks for the sound the device's noise gate
// leaves, hands the recording to a device that plays.
TEST_F(SinkTest, SpeechCodecsAreRecordedByTheSinkUnlessTheDeviceGatesThem)
{
    struct Case {
        const char* name;
        int32_t codec;
        int32_t openResult;
        std::vector<int> payloads;
        size_t played;
        std::vector<size_t> recordedBytes; // decoded 16-bit PCM
        std::vector<int64_t> recordedOffsetsUs;
        int32_t axc = 1;
    };
    const Case cases[] = {
        {"G.711 with a device and AxC bit 0: played, recorded by the device",
         kAudioPcmu,
         AudioOutput::kOpened,
         {160},
         1,
         {},
         {}},
        {"G.711 with a device: played, and recorded by the sink",
         kAudioPcmu,
         AudioOutput::kOpened,
         {400},
         2,
         {320, 320},
         {0, 20000},
         0},
        {"G.711 without a device",
         kAudioPcmu,
         AudioOutput::kNoDevice,
         {400, 400},
         0,
         {320, 320, 320, 320, 320},
         {0, 20000, 40000, 60000, 80000}},
        {"G.711 when the device refuses the format",
         kAudioPcma,
         AudioOutput::kOpenFailed,
         {160},
         0,
         {320},
         {0}},
        {"G.726-32 without a device",
         kAudioG726_32,
         AudioOutput::kNoDevice,
         {200},
         0,
         {320, 320},
         {0, 20000}},
        {"G.722 without a device", kAudioG722_64, AudioOutput::kNoDevice, {320}, 0, {640, 640}, {0, 20000}},
        {"linear PCM without a device", kAudioL16, AudioOutput::kNoDevice, {320}, 0, {320}, {0}},
        {"AMR without a device", kAudioAmr, AudioOutput::kNoDevice, {32}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        journal_->audioOpenResult = c.openResult;
        prepare(kVideoNone, c.codec);
        client_->setAxC(c.axc);
        journal_->recording = true;
        LiveAudioSink sink(*client_, source_);
        int64_t time = kRawTime;
        for (int size : c.payloads) {
            sink.onFrame(frame(static_cast<size_t>(size), time, true,
                               static_cast<uint32_t>((time - kRawTime) * 9 / 100)));
            const int32_t piece = LiveAudioSink::pieceLength(c.codec);
            time += piece ? size * int64_t{20000} / piece : 20000;
        }
        EXPECT_EQ(journal_->played.size(), c.played);
        std::vector<size_t> bytes;
        std::vector<int64_t> offsets;
        for (const auto& write : journal_->recordedAudio) {
            bytes.push_back(write.bytes.size());
            offsets.push_back(write.timeUs - kRawTime);
        }
        EXPECT_EQ(bytes, c.recordedBytes);
        EXPECT_EQ(offsets, c.recordedOffsetsUs);
    }
}

// Events: what the camera sends, what is queued and recorded.
struct EventCase {
    const char* name;
    size_t payloadSize;
    int32_t kind;
    int32_t type;
    int32_t source;
    bool queued;
    bool recorded;
};

TEST_F(SinkTest, EventRecordsAreNormalisedQueuedAndRecorded)
{
    const EventCase cases[] = {
        {"motion record", 336, 0, 'T', 3, true, true},
        {"type F is dropped", 336, 0, 'F', 3, false, false},
        {"kind 1 is recorded, not queued", 336, 1, 'T', 3, false, true},
        {"kind 2 is recorded, not queued", 336, 2, 'T', 3, false, true},
        {"type 0 reads as T", 336, 0, 0, 0, true, true},
        {"a type whose low byte is 0 reads as T", 336, 0, 0x100, 3, true, true},
        {"a type whose low byte is F is dropped", 336, 0, 0x100 + 'F', 3, false, false},
        {"a short payload is no record", 335, 0, 'T', 3, false, false},
        {"a longer payload carries the record first", 400, 0, 'T', 3, true, true},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        prepare(kVideoNone, kAudioNone);
        journal_->recording = true;
        LiveEventSink sink(*client_, source_);
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        record.Kind = c.kind;
        record.Type = c.type;
        record.SWInputSource = c.source;
        record.SWInputChannel = 2;
        record.SWInputStatus = '1';
        uint8_t* buffer = MediaClientProbe::eventBuffer(*client_);
        std::memset(buffer, 0x77, MediaClient::kEventBufferSize);
        std::memcpy(buffer, &record, sizeof record);
        sink.onFrame(frame(c.payloadSize, kRawTime, false));
        const std::optional<EventRecord> queued = client_->eventQueue().pop();
        EXPECT_EQ(queued.has_value(), c.queued);
        EXPECT_EQ(journal_->recordedEvents.size(), c.recorded ? 1u : 0u);
        if (queued) {
            EXPECT_EQ(eventCharacter(queued->Type), 'T');
            EXPECT_EQ(queued->SWInputChannel, c.source == 0 ? -1 : 2);
            EXPECT_EQ(queued->SWInputStatus, c.source == 0 ? 'x' : '1');
            EXPECT_EQ(queued->Reserved332, -1); // nothing beyond the record was taken
        }
    }
}

TEST_F(SinkTest, AMatchingEnabledTriggerOpensAnEventRecording)
{
    prepare(kVideoNone, kAudioNone);
    client_->triggers().configSoftwareInput(0, 3, -1, 'x');
    client_->triggers().configBestEffort(0, 12, 0);
    LiveEventSink sink(*client_, source_);
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    for (int32_t source : {3, 5}) {
        record.SWInputSource = source;
        std::memcpy(MediaClientProbe::eventBuffer(*client_), &record, sizeof record);
        sink.onFrame(frame(sizeof record, kRawTime, false));
    }
    EXPECT_EQ(journal_->openedEventRecordings, std::vector<int32_t>({12}));
}

} // namespace
