// The stand-in camera's sender reports: when they come, and what they say of its clock.
#include "tools/simcam/server.h"
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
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
