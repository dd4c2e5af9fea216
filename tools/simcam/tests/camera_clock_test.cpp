// A camera's RTP time stamps and sender reports on a clock the test drives: scripted clock steps
// and the jump faults, pictures sent in decode order, a sound clock that drifts.
#include "tools/simcam/camera.h"
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace simcam {
namespace {

struct SentPacket {
    size_t track = 0;
    int64_t atUs = 0; // on the driven clock
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    bool marker = false;
    std::vector<uint8_t> payload;
};

// Plays the camera from 0 to untilUs in steps of a millisecond; each step is handed to everyMs
// first. Its RTP packets, in the order sent.
std::vector<SentPacket> play(Camera& camera, int64_t untilUs,
                             const std::function<void(int64_t)>& everyMs = {})
{
    std::vector<SentPacket> sent;
    for (int64_t nowUs = 0; nowUs <= untilUs; nowUs += 1000) {
        if (everyMs)
            everyMs(nowUs);
        camera.produce(nowUs, true, [&](size_t track, std::span<const uint8_t> packet, bool) {
            if (packet.size() < 12)
                return;
            sent.push_back(
                {track,
                 nowUs,
                 static_cast<uint16_t>(packet[2] << 8 | packet[3]),
                 uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7],
                 (packet[1] & 0x80) != 0,
                 {packet.begin() + 12, packet.end()}});
        });
    }
    return sent;
}

TEST(SimcamCameraClockTest, ScriptedStepsMoveTheTimeStampsAndTheReportsAsTheirKindSays)
{
    struct Case {
        const char* label;
        std::vector<ScriptedClockStep> steps;
        std::vector<ScriptedFault> faults;
        int64_t timestampShiftUs;
        int64_t reportShiftUs;
    };
    const Case cases[] = {
        {"rtp-step", {{ClockStep::RtpTimestamps, -1500000, 1000}}, {}, -1500000, 0},
        {"clock-step", {{ClockStep::WholeClock, 300000, 1000}}, {}, 300000, 300000},
        // The step due at once is taken at once, the one given first when it is due.
        {"two steps, given out of order",
         {{ClockStep::WholeClock, 2000000, 1000}, {ClockStep::RtpTimestamps, 500000, 0}},
         {},
         2000000,
         2000000},
        {"jump-timestamps", {}, {{Fault::JumpTimestamps, 1000, std::nullopt}}, 10000000, 0},
        {"jump-timestamps-back", {}, {{Fault::JumpTimestampsBack, 1000, std::nullopt}}, -10000000, 0},
    };
    constexpr int64_t kProbeUs = 5000000;
    constexpr int64_t kWallClockUs = 1700000000000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraConfig config;
        config.path = "cam";
        config.width = 160;
        config.height = 120;
        config.audio = AudioCodec::Pcmu;
        config.clockStepScript = c.steps;
        config.faultScript = c.faults;
        std::string error;
        const auto camera = Camera::create(config, 0, error);
        ASSERT_TRUE(camera) << error;
        const auto runUntilMs = [&](int64_t ms) {
            camera->produce(ms * 1000, false, [](size_t, std::span<const uint8_t>, bool) {});
        };
        runUntilMs(0);
        std::vector<uint32_t> timestamps;
        for (size_t t = 0; t < camera->trackCount(); ++t)
            timestamps.push_back(camera->track(t).rtp().timestampAt(kProbeUs));

        runUntilMs(999);
        for (size_t t = 0; t < camera->trackCount(); ++t)
            EXPECT_EQ(camera->track(t).rtp().timestampAt(kProbeUs), timestamps[t]) << "stepped early";
        runUntilMs(1000);
        for (size_t t = 0; t < camera->trackCount(); ++t) {
            RtpStream& rtp = camera->track(t).rtp();
            SCOPED_TRACE(rtp.format().encodingName);
            const int64_t rate = rtp.format().clockRate;
            EXPECT_EQ(static_cast<int32_t>(rtp.timestampAt(kProbeUs) - timestamps[t]),
                      c.timestampShiftUs * rate / 1000000);
            const auto report = testing::parseSenderReport(rtp.report(kProbeUs, kWallClockUs));
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(report->rtpTime, rtp.timestampAt(kProbeUs));
            EXPECT_NEAR(static_cast<double>(report->wallClockUs - kWallClockUs), c.reportShiftUs, 1);
        }
    }
}

// A picture as its packets carried it.
struct SentPicture {
    int64_t atUs = 0;
    uint32_t timestamp = 0;
    bool key = false; // its first packet is the stream's headers, sent ahead of key pictures only
};

std::vector<SentPicture> picturesOf(const std::vector<SentPacket>& packets, VideoCodec codec)
{
    std::vector<SentPicture> pictures;
    bool starting = true;
    for (const SentPacket& packet : packets) {
        if (packet.track != 0)
            continue;
        if (starting) {
            const bool key = codec == VideoCodec::H264 ? (packet.payload[0] & 0x1F) == 7 // SPS
                                                       : packet.payload[3] != 0xB6;      // not a VOP
            pictures.push_back({packet.atUs, packet.timestamp, key});
        }
        EXPECT_EQ(packet.timestamp, pictures.back().timestamp) << "one time stamp for a picture's packets";
        starting = packet.marker;
    }
    return pictures;
}

TEST(SimcamCameraClockTest, AReorderingCameraSendsEachPictureInDecodeOrderStampedWithItsCaptureTime)
{
    struct Case {
        const char* label;
        VideoCodec codec;
        int bFrames;
    };
    const Case cases[] = {
        {"H264", VideoCodec::H264, 0},
        {"H264 bframes=2", VideoCodec::H264, 2},
        {"H264 bframes=3", VideoCodec::H264, 3},
        {"MP4V-ES bframes=1", VideoCodec::Mpeg4, 1},
        {"MP4V-ES bframes=2", VideoCodec::Mpeg4, 2},
    };
    constexpr int64_t kStreamUs = 4000000;
    constexpr int64_t kPeriodUs = 40000;
    constexpr uint32_t kTicksPerPicture = 3600;
    // A key picture lost on the way; key pictures asked for (as a new viewer's PLAY does), the second
    // just before the camera sends nothing for a while.
    constexpr int64_t kLoseKeyAtMs = 500;
    constexpr int64_t kRequestKeyAtUs[] = {1300000, 2500000};
    constexpr int64_t kStopAtMs = 2560;
    constexpr int64_t kResumeAtMs = 3500;
    const auto slotAt = [&](int64_t us) { return (us + kPeriodUs - 1) / kPeriodUs; };
    const int64_t requestSlots[] = {slotAt(kRequestKeyAtUs[0]), slotAt(kRequestKeyAtUs[1])};
    const int64_t stopSlot = slotAt(kStopAtMs * 1000);
    const int64_t resumeSlot = slotAt(kResumeAtMs * 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraConfig config;
        config.path = "cam";
        config.video = c.codec;
        config.width = 160;
        config.height = 120;
        config.bFrames = c.bFrames;
        config.timestampBase = 0;
        config.damageScript = {{VideoDamage::LoseKeyFrame, kLoseKeyAtMs, std::nullopt, 0}};
        config.faultScript = {{Fault::StopSending, kStopAtMs, kResumeAtMs}};
        std::string error;
        const auto camera = Camera::create(config, 0, error);
        ASSERT_TRUE(camera) << error;
        const std::vector<SentPacket> packets = play(*camera, kStreamUs, [&](int64_t nowUs) {
            if (std::find(std::begin(kRequestKeyAtUs), std::end(kRequestKeyAtUs), nowUs) !=
                std::end(kRequestKeyAtUs))
                camera->requestKeyFrame();
        });
        const std::vector<SentPicture> pictures = picturesOf(packets, c.codec);
        ASSERT_FALSE(pictures.empty());

        // Each picture goes out once, as soon as the encoder gives it, stamped with its capture time:
        // the B-pictures' time stamps go back.
        std::set<int64_t> slots;
        int wentBack = 0;
        std::vector<int64_t> keySlots;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const SentPicture& picture = pictures[i];
            ASSERT_EQ(picture.timestamp % kTicksPerPicture, 0u)
                << "not a capture time: " << picture.timestamp;
            const int64_t slot = picture.timestamp / kTicksPerPicture;
            EXPECT_TRUE(slots.insert(slot).second) << "sent twice: " << slot;
            EXPECT_GE(picture.atUs, slot * kPeriodUs) << "sent before it was captured";
            EXPECT_LE(picture.atUs, (slot + 2 * c.bFrames) * kPeriodUs)
                << "held longer than the encoder holds it";
            if (picture.atUs >= kResumeAtMs * 1000) {
                EXPECT_GE(slot, resumeSlot) << "held while the camera sent nothing";
            }
            wentBack += i > 0 && picture.timestamp < pictures[i - 1].timestamp ? 1 : 0;
            if (picture.key)
                keySlots.push_back(slot);
        }
        EXPECT_EQ(wentBack > 0, c.bFrames > 0);

        // Missing: the lost key picture (its packets lost on the way, its sequence numbers used),
        // what the encoder still held when a key picture was asked for, and what it held or never
        // took while the camera sent nothing.
        const int64_t lost = camera->lastDamagedFrame() - 1; // frame indices count from 1
        EXPECT_EQ(lost, 25);
        EXPECT_FALSE(slots.contains(lost));
        for (int64_t slot = 0; slot <= kStreamUs / kPeriodUs - 2 * c.bFrames; ++slot)
            if (slot != lost && !slots.contains(slot)) {
                const bool heldAtRequest =
                    std::any_of(std::begin(requestSlots), std::end(requestSlots),
                                [&](int64_t r) { return slot < r && slot >= r - c.bFrames - 1; });
                const bool heldOrStopped = slot < resumeSlot && slot >= stopSlot - 2 * c.bFrames;
                EXPECT_TRUE(heldAtRequest || heldOrStopped) << "missing " << slot;
            }
        EXPECT_EQ(camera->videoFramesSent(), pictures.size() + 1);
        int sequenceGaps = 0;
        std::optional<uint16_t> previous;
        for (const SentPacket& packet : packets) {
            sequenceGaps += previous && packet.sequence != uint16_t(*previous + 1) ? 1 : 0;
            previous = packet.sequence;
        }
        EXPECT_EQ(sequenceGaps, 1);

        // A key picture every 25 pictures taken (the one at 25 lost) and each one asked for, not one
        // for every picture the encoder still held. Without B-pictures the camera goes on where it
        // stopped; with them it starts again at a key picture, what the encoder held left out (the
        // key picture asked for just before it stopped among it).
        const std::vector<int64_t> keys = c.bFrames == 0
                                              ? std::vector<int64_t>{0, requestSlots[0], 58, requestSlots[1]}
                                              : std::vector<int64_t>{0, requestSlots[0], 58, resumeSlot};
        EXPECT_EQ(keySlots, keys);
    }
    for (const VideoCodec codec : {VideoCodec::Jpeg, VideoCodec::H263}) {
        CameraConfig config;
        config.path = "cam";
        config.video = codec;
        config.bFrames = 1;
        std::string error;
        EXPECT_FALSE(Camera::create(config, 0, error));
        EXPECT_NE(error.find("B-frames"), std::string::npos) << error;
    }
}

// A camera whose sound clock runs 1000 ppm fast or slow, for 20 s: its sound packets, their time
// stamps and its sender reports as a receiver sees them.
TEST(SimcamCameraClockTest, ADriftingSoundClockSendsItsSamplesFasterOrSlowerAndItsReportsFollow)
{
    constexpr int64_t kStreamUs = 20000000;
    constexpr int64_t kWallClockUs = 1700000000000000;
    constexpr int kRate = 8000;
    constexpr int kClickSamples = kRate / 100;
    std::vector<std::vector<int16_t>> heard;    // by case
    std::vector<std::set<int64_t>> clickStarts; // by case
    for (const int ppm : {1000, -1000}) {
        SCOPED_TRACE(ppm);
        CameraConfig config;
        config.path = "cam";
        config.video = VideoCodec::Jpeg;
        config.fps = 1;
        config.width = 64;
        config.height = 48;
        config.audio = AudioCodec::L16;
        config.syncMarks = true;
        config.soundClockPpm = ppm;
        config.timestampBase = 0;
        std::string error;
        const auto camera = Camera::create(config, 0, error);
        ASSERT_TRUE(camera) << error;
        RtpStream& sound = camera->track(1).rtp();
        std::vector<testing::SenderReport> reports;
        const std::vector<SentPacket> packets = play(*camera, kStreamUs, [&](int64_t nowUs) {
            if (nowUs % 1000000 == 500000)
                reports.push_back(*testing::parseSenderReport(sound.report(nowUs, kWallClockUs + nowUs)));
        });

        // 20 ms payloads stamped by the count of their samples, which come 1000 ppm fast or slow.
        const double rate = 1 + ppm / 1e6;
        std::vector<int16_t> samples;
        size_t reportIndex = 0;
        for (const SentPacket& packet : packets) {
            if (packet.track != 1)
                continue;
            ASSERT_EQ(packet.payload.size(), 320u);
            ASSERT_EQ(packet.timestamp, samples.size()) << "not stamped by the samples sent before";
            EXPECT_NEAR(packet.timestamp * 1e6 / kRate, packet.atUs * rate, 1000.0 + 125) << packet.atUs;
            // The NTP time a receiver derives from the last report tracks the camera's clock.
            for (; reportIndex < reports.size() &&
                   reports[reportIndex].wallClockUs - kWallClockUs <= packet.atUs;
                 ++reportIndex) {
            }
            if (reportIndex > 0) {
                const testing::SenderReport& report = reports[reportIndex - 1];
                const double derivedUs =
                    report.wallClockUs +
                    static_cast<int32_t>(packet.timestamp - report.rtpTime) * 1e6 / kRate;
                EXPECT_NEAR(derivedUs, kWallClockUs + packet.atUs, 2500.0) << packet.atUs;
            }
            for (size_t i = 0; i + 1 < packet.payload.size(); i += 2)
                samples.push_back(static_cast<int16_t>(packet.payload[i] << 8 | packet.payload[i + 1]));
        }
        EXPECT_NEAR(samples.size(), kStreamUs / 1e6 * kRate * rate, 2 * 160);
        ASSERT_EQ(reports.size(), 20u);
        EXPECT_NEAR(static_cast<double>(reports.back().rtpTime - reports.front().rtpTime), 19 * kRate * rate,
                    1);

        // The click comes at the sample produced at each whole second of the camera's clock; its
        // first sample is silent.
        std::set<int64_t> starts;
        for (size_t n = 1; n < samples.size(); ++n)
            if (std::abs(samples[n]) > 12000 && std::abs(samples[n - 1]) < 12000 &&
                (starts.empty() || static_cast<int64_t>(n) - *starts.rbegin() > kClickSamples))
                starts.insert(static_cast<int64_t>(n) - 1);
        ASSERT_GE(starts.size(), 20u);
        int64_t second = 0;
        for (const int64_t start : starts) {
            const double producedAtUs = start * 1e6 / (kRate * rate);
            EXPECT_GE(producedAtUs, second * 1e6);
            EXPECT_LT(producedAtUs, second * 1e6 + 1e6 / kRate) << "click " << second;
            ++second;
        }
        heard.push_back(std::move(samples));
        clickStarts.push_back(std::move(starts));
    }
    // The noise is the same sample by sample whatever the clock does, where neither case clicks.
    const auto inClick = [&](size_t n) {
        for (const auto& starts : clickStarts) {
            const auto next = starts.upper_bound(static_cast<int64_t>(n));
            if (next != starts.begin() && static_cast<int64_t>(n) - *std::prev(next) < kClickSamples)
                return true;
        }
        return false;
    };
    size_t compared = 0;
    for (size_t n = 0; n < std::min(heard[0].size(), heard[1].size()); ++n)
        if (!inClick(n)) {
            ASSERT_EQ(heard[0][n], heard[1][n]) << "sample " << n;
            ++compared;
        }
    EXPECT_GT(compared, 150000u);
}

} // namespace
} // namespace simcam
