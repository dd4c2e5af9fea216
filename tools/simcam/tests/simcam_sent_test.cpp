// The simcam program's count of video frames sent, which benchmarks read with SIGUSR1 to know how
// many pictures their receivers had to show, and the soak also when it stops a camera process.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>

#include "tools/testsupport/child_process.h"

using namespace std::chrono_literals;

namespace {

// The counts the program prints next, by camera path.
std::map<std::string, unsigned long long> readFramesSent(testsupport::ChildProcess& camera, int cameras)
{
    std::map<std::string, unsigned long long> sent;
    for (int k = 0; k < cameras; ++k) {
        const auto line = camera.readLine(10s);
        if (!line)
            break;
        std::istringstream fields(*line);
        std::string tag, path;
        unsigned long long count = 0;
        if (fields >> tag >> path >> count && tag == "SENT")
            sent[path] = count;
    }
    return sent;
}

// The counts of one SIGUSR1.
std::map<std::string, unsigned long long> framesSent(testsupport::ChildProcess& camera, int cameras)
{
    ::kill(camera.pid(), SIGUSR1);
    return readFramesSent(camera, cameras);
}

TEST(SimcamSentTest, EachCameraReportsTheFramesAPlayerReceivedAndKeepsRunningThenReportsThemAtItsEnd)
{
    testsupport::ChildProcess camera(
        {SIMCAM_PROGRAM, "--port", "0", "--camera", "cam1:H264", "--camera", "cam2:H264"},
        {.pipeOutput = true, .showErrors = true});
    const auto url = camera.readLine(30s);
    ASSERT_TRUE(url && camera.readLine(5s)) << "simcam printed no addresses";
    EXPECT_EQ(framesSent(camera, 2), (std::map<std::string, unsigned long long>{{"cam1", 0}, {"cam2", 0}}));

    const testsupport::ProgramResult player =
        testsupport::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", *url,
                                 "-frames:v", "50", "-f", "null", "-"});
    ASSERT_EQ(player.exitCode, 0) << player.output;
    const auto sent = framesSent(camera, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GE(sent.at("cam1"), 50u);
    EXPECT_LT(sent.at("cam1"), 50u + 25u * 5u) << "more than five seconds of frames after the player ended";
    EXPECT_EQ(sent.at("cam2"), 0u);
    EXPECT_TRUE(camera.running());
    // A soak stops a camera process in the middle of its counts' interval: what was sent since the
    // last count is told at the end.
    EXPECT_EQ(camera.stop(), 0);
    EXPECT_EQ(readFramesSent(camera, 2), sent);
}

} // namespace
