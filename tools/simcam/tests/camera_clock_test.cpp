// Scripted clock steps and the jump faults, as a camera's RTP time stamps and sender reports show
// them, on a clock the test drives.
#include "tools/simcam/camera.h"
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <gtest/gtest.h>

namespace simcam {
namespace {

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

} // namespace
} // namespace simcam
