// The stand-in camera's sender reports: when they come, and what they say of its clock.
#include "tools/simcam/server.h"
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace simcam {
namespace {

using testing::RawRtspClient;
using testing::SenderReport;

constexpr uint8_t kVideoChannel = 0;
constexpr uint8_t kVideoReportChannel = 1;

CameraConfig smallCamera()
{
    CameraConfig camera;
    camera.path = "cam";
    camera.width = 160;
    camera.height = 120;
    return camera;
}

// The next sender report of the video track; empty when none comes within the time.
std::optional<SenderReport> nextReport(RawRtspClient& client, int timeoutMs)
{
    while (const auto frame = client.readFrame(timeoutMs))
        if (frame->channel == kVideoReportChannel)
            return testing::parseSenderReport(frame->payload);
    return std::nullopt;
}

TEST(SimcamRtcpTest, EachSessionReportsAtTheIntervalStartingARandomPartOfItAfterPlay)
{
    constexpr int64_t kIntervalUs = 2000000;
    constexpr int64_t kToleranceUs = 500000;
    Server server(ServerOptions{.senderReportIntervalUs = kIntervalUs});
    std::string error;
    ASSERT_TRUE(server.addCamera(smallCamera(), error)) << error;
    ASSERT_TRUE(server.start(error)) << error;

    constexpr int kSessions = 6;
    std::vector<std::unique_ptr<RawRtspClient>> clients;
    std::vector<int64_t> playedUs;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<RawRtspClient>(server.port()));
        playedUs.push_back(wallClockUs());
        ASSERT_TRUE(clients.back()->playInterleaved(server.url("cam"), 0, kVideoChannel));
    }
    // The reports' own wall-clock times tell when they were sent, however late they are read.
    std::vector<int64_t> firstReportsUs;
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        const auto first = nextReport(*clients[i], 3000);
        ASSERT_TRUE(first.has_value());
        const auto second = nextReport(*clients[i], 3000);
        ASSERT_TRUE(second.has_value());
        EXPECT_GT(first->wallClockUs, playedUs[i]);
        EXPECT_LE(first->wallClockUs - playedUs[i], kIntervalUs + kToleranceUs);
        EXPECT_NEAR(static_cast<double>(second->wallClockUs - first->wallClockUs), kIntervalUs, kToleranceUs);
        firstReportsUs.push_back(first->wallClockUs);
    }
    const auto [earliest, latest] = std::minmax_element(firstReportsUs.begin(), firstReportsUs.end());
    EXPECT_GT(*latest - *earliest, 100000) << "the sessions' first reports came together";
}

uint32_t rtpTimestampOf(const std::vector<uint8_t>& packet)
{
    return uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
}

TEST(SimcamRtcpTest, ClockStepsShowInTheTimeStampsAndInTheReportsAsTheirKindSays)
{
    Server server(ServerOptions{.senderReportIntervalUs = 250000});
    std::string error;
    ASSERT_TRUE(server.addCamera(smallCamera(), error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    struct Case {
        const char* label;
        ClockStep kind;
        int64_t stepUs;
        int64_t reportShiftUs; // of the reports' wall-clock time against the true one
    };
    const Case cases[] = {
        {"rtp-step", ClockStep::RtpTimestamps, -1500000, 0},
        {"clock-step", ClockStep::WholeClock, 1200000, 1200000},
    };
    constexpr double kTicksPerUs = 0.09;
    constexpr int64_t kToleranceUs = 150000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawRtspClient client(server.port());
        ASSERT_TRUE(client.playInterleaved(server.url("cam"), 0, kVideoChannel));
        const auto before = nextReport(client, 3000);
        ASSERT_TRUE(before.has_value());
        const int64_t beforeReadUs = wallClockUs();
        ASSERT_TRUE(server.stepClock("cam", c.kind, c.stepUs));

        // A packet whose time stamp stepped, then the next report.
        bool stepped = false;
        std::optional<SenderReport> after;
        const int64_t deadlineUs = beforeReadUs + 3000000;
        while (!after && wallClockUs() < deadlineUs) {
            const auto frame = client.readFrame(1000);
            ASSERT_TRUE(frame.has_value());
            if (frame->channel == kVideoChannel && frame->payload.size() >= 12) {
                const int64_t expected = static_cast<int64_t>((wallClockUs() - beforeReadUs) * kTicksPerUs);
                const int64_t movedTicks =
                    static_cast<int32_t>(rtpTimestampOf(frame->payload) - before->rtpTime);
                stepped = stepped ||
                          std::abs(movedTicks - expected - static_cast<int64_t>(c.stepUs * kTicksPerUs)) <
                              kToleranceUs * kTicksPerUs;
            } else if (frame->channel == kVideoReportChannel && stepped) {
                after = testing::parseSenderReport(frame->payload);
            }
        }
        ASSERT_TRUE(stepped) << "no time stamp stepped";
        ASSERT_TRUE(after.has_value());
        const int64_t elapsedUs = wallClockUs() - beforeReadUs;
        const int64_t reportElapsedUs = after->wallClockUs - before->wallClockUs;
        const int64_t rtpElapsedUs =
            static_cast<int64_t>(static_cast<int32_t>(after->rtpTime - before->rtpTime) / kTicksPerUs);
        EXPECT_NEAR(static_cast<double>(rtpElapsedUs - elapsedUs), c.stepUs, kToleranceUs);
        EXPECT_NEAR(static_cast<double>(reportElapsedUs - elapsedUs), c.reportShiftUs, kToleranceUs);
    }
    EXPECT_FALSE(server.stepClock("nowhere", ClockStep::WholeClock, 1000000));
}

// Cameras whose sound clock runs 1000 ppm fast and slow: the sender reports of their sound follow
// it, and a receiver that maps the sound's time stamps through the last report finds the camera's
// wall clock.
TEST(SimcamRtcpTest, TheSoundsReportsFollowItsDriftingClock)
{
    constexpr uint8_t kSoundChannel = 0;
    constexpr uint8_t kSoundReportChannel = 1;
    constexpr int kRate = 8000;
    constexpr size_t kReports = 10;
    const std::pair<const char*, int> cameras[] = {{"fast", 1000}, {"slow", -1000}};
    Server server(ServerOptions{.senderReportIntervalUs = 250000});
    std::string error;
    for (const auto& [path, ppm] : cameras) {
        CameraConfig camera = smallCamera();
        camera.path = path;
        camera.video = VideoCodec::Jpeg;
        camera.fps = 1;
        camera.audio = AudioCodec::Pcmu;
        camera.soundClockPpm = ppm;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
    }
    ASSERT_TRUE(server.start(error)) << error;
    struct Heard {
        std::vector<SenderReport> reports;
        std::vector<int64_t> lagsUs; // of arrival against the wall-clock time derived through the last report
    };
    // Each camera's sound read as it comes.
    const auto listen = [&](const char* path) {
        Heard heard;
        RawRtspClient client(server.port());
        if (!client.playInterleaved(server.url(path), 1, kSoundChannel))
            return heard;
        while (heard.reports.size() < kReports) {
            const auto frame = client.readFrame(3000);
            if (!frame)
                break;
            const int64_t arrivedUs = wallClockUs();
            if (frame->channel == kSoundReportChannel) {
                heard.reports.push_back(*testing::parseSenderReport(frame->payload));
            } else if (!heard.reports.empty()) {
                const SenderReport& last = heard.reports.back();
                const int32_t ticks = static_cast<int32_t>(rtpTimestampOf(frame->payload) - last.rtpTime);
                heard.lagsUs.push_back(arrivedUs - (last.wallClockUs + int64_t{ticks} * 1000000 / kRate));
            }
        }
        return heard;
    };
    std::vector<std::future<Heard>> listening;
    for (const auto& [path, ppm] : cameras)
        listening.push_back(std::async(std::launch::async, listen, path));
    for (size_t c = 0; c < listening.size(); ++c) {
        const int ppm = cameras[c].second;
        SCOPED_TRACE(ppm);
        Heard heard = listening[c].get();
        ASSERT_EQ(heard.reports.size(), kReports);
        const SenderReport& first = heard.reports.front();
        const SenderReport& last = heard.reports.back();
        const double reportedTicks = static_cast<uint32_t>(last.rtpTime - first.rtpTime);
        const double elapsedUs = static_cast<double>(last.wallClockUs - first.wallClockUs);
        EXPECT_NEAR((reportedTicks * 1e6 / kRate / elapsedUs - 1) * 1e6, ppm, 150);
        ASSERT_FALSE(heard.lagsUs.empty());
        std::sort(heard.lagsUs.begin(), heard.lagsUs.end());
        EXPECT_GE(heard.lagsUs.front(), -1000) << "a packet came before its samples were produced";
        EXPECT_LT(heard.lagsUs[heard.lagsUs.size() / 2], 5000);
    }
}

TEST(SimcamRtcpTest, AServerWithoutAPositiveReportIntervalDoesNotStart)
{
    Server server(ServerOptions{.senderReportIntervalUs = 0});
    std::string error;
    ASSERT_TRUE(server.addCamera(smallCamera(), error)) << error;
    EXPECT_FALSE(server.start(error));
    EXPECT_NE(error.find("interval"), std::string::npos) << error;
}

} // namespace
} // namespace simcam
