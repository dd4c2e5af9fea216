// Real cameras' sessions as a host meets them. A camera that ends a session sending no RTSP request
// within its time-out (receiver reports do not count) is recorded for five minutes in one file
// without a break; a camera that refuses the transport the operator chose is told in the log with
// its reason, and its tile says it. Hosted controls against the stand-in camera and, where it is
// installed, VLC's RTSP server, which does both: it ends a quiet session after 60 s and answers a
// SETUP of RTP inside the RTSP connection with 461.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"
#include "tools/testsupport/loopback.h"

#include <sys/stat.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;

constexpr auto kRecorded = 5min;
constexpr int kFramesPerSecond = 10; // the small camera's
// A recording without a break: no step between two pictures much longer than a picture's.
constexpr uint32_t kLongestStepTicks = 90000 / 2;

// VLC streaming a test picture over RTSP from a file it plays in real time. It announces a
// session time-out of 60 s, ends a session that sends no request within it, and takes RTP over
// UDP only. VLC refuses to run as root: it runs as "nobody" then, on a file in a folder open to it.
class VlcRtspServer {
public:
    static bool available()
    {
        return testsupport::programOnPath("cvlc") && testsupport::programOnPath("ffmpeg");
    }

    VlcRtspServer(const TempFolder& folder, std::chrono::seconds length)
    {
        const std::string source = folder.path("vlc-source.mp4");
        const std::string pictures = "testsrc=size=176x144:rate=" + std::to_string(kFramesPerSecond) +
                                     ":duration=" + std::to_string(length.count());
        if (::chmod(folder.root().c_str(), 0777) != 0 ||
            testsupport::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", pictures, "-c:v",
                                     "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
                                     source})
                    .exitCode != 0 ||
            ::chmod(source.c_str(), 0644) != 0)
            return;
        port_ = testsupport::freeTcpPort();
        process_ = std::make_unique<testsupport::ChildProcess>(
            // It ends with its file, should the test end without stopping it.
            testsupport::unprivileged(
                {"cvlc", "-q", "--play-and-exit", source, "--sout", "#rtp{sdp=" + url() + "}"}));
    }
    // True once it takes connections.
    bool listening()
    {
        return process_ && process_->started() &&
               processEventsUntil([&] { return testsupport::acceptsConnections(port_); });
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
    uint16_t port_ = 0;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// One control playing one camera.
struct Tile {
    std::string name;
    int controlId;
    std::string url;
    std::string folder;
    std::unique_ptr<HostedControl> control;
};

class PavexaSession : public PavexaHostFixture {
protected:
    std::vector<std::wstring> errors(const Tile& tile)
    {
        std::vector<std::wstring> texts;
        for (const Heard& heard : journal.of(pavexa::kOnError, tile.controlId))
            texts.push_back(heard.text);
        return texts;
    }
    // The tile as the control draws it.
    static QImage drawn(HostedControl& control) { return control.widget()->grab().toImage(); }

    simcam::Server server{simcam::ServerOptions{.sessionTimeoutSeconds = 60}};
};

TEST_F(PavexaSession, ACameraThatEndsQuietSessionsIsRecordedForFiveMinutesWithoutABreak)
{
    std::string error;
    ASSERT_TRUE(server.addCamera(smallCamera("cam"), error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    std::vector<Tile> tiles;
    tiles.push_back({"stand-in camera", 30, server.url("cam"), folder.path("simcam"), nullptr});
    std::unique_ptr<VlcRtspServer> vlc;
    if (VlcRtspServer::available()) {
        vlc = std::make_unique<VlcRtspServer>(folder, kRecorded + 2min);
        ASSERT_TRUE(vlc->listening()) << "VLC's RTSP server does not start";
        tiles.push_back({"VLC", 31, vlc->url(), folder.path("vlc"), nullptr});
    } else {
        std::fprintf(stderr, "VLC is not installed: the stand-in camera only\n");
    }

    for (Tile& tile : tiles) {
        tile.control = createControl(tile.controlId);
        ASSERT_TRUE(tile.control);
        recordMp4Into(*tile.control, tile.folder);
        ASSERT_TRUE(play(*tile.control, tile.url));
    }
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](const Tile& tile) { return status(*tile.control) == 3; });
    })) << journal.describe();
    for (Tile& tile : tiles)
        ASSERT_TRUE(startRecord(*tile.control)) << tile.name;
    const uint64_t sentAtStart = server.videoFramesSent("cam");
    const auto startedAt = Clock::now();

    // Five minutes of the stand-in camera's pictures, or a stream lost before.
    const uint64_t fiveMinutes = std::chrono::seconds(kRecorded).count() * kFramesPerSecond;
    processEventsUntil(
        [&] {
            return server.videoFramesSent("cam") - sentAtStart >= fiveMinutes ||
                   std::any_of(tiles.begin(), tiles.end(),
                               [&](const Tile& tile) { return heldMessages(tile.controlId) > 0; });
        },
        kRecorded + 2min);
    const auto recordedFor = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - startedAt);
    for (Tile& tile : tiles)
        EXPECT_TRUE(call(*tile.control, kStopRecord)) << tile.name;
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [&](const Tile& tile) {
            return !journal.of(pavexa::kOnMediaRecorded, tile.controlId).empty();
        });
    })) << journal.describe();

    for (const Tile& tile : tiles) {
        SCOPED_TRACE(tile.name);
        EXPECT_EQ(heldMessages(tile.controlId), 0u) << "the stream was lost while recording";
        EXPECT_TRUE(journal.of(pavexa::kOnReconnect, tile.controlId).empty());
        const std::vector<Heard> files = journal.of(pavexa::kOnMediaRecorded, tile.controlId);
        ASSERT_EQ(files.size(), 1u) << "one recording file, never split by a reconnection";
        const std::string path(files.front().text.begin(), files.front().text.end());
        const recording_test::RecordedVideo video = recording_test::readVideo(path);
        EXPECT_EQ(video.error, "") << path;
        ASSERT_FALSE(video.startTimes.empty()) << path;
        uint32_t longestStep = 0;
        for (size_t i = 1; i < video.startTimes.size(); ++i)
            longestStep = std::max(longestStep, video.startTimes[i] - video.startTimes[i - 1]);
        const double coveredSeconds = double(video.startTimes.back() - video.startTimes.front()) / 90000;
        std::fprintf(stderr, "%s: %s covers %.1f s of %lld s recorded, longest step %.3f s\n",
                     tile.name.c_str(), path.c_str(), coveredSeconds,
                     static_cast<long long>(recordedFor.count()), double(longestStep) / 90000);
        EXPECT_LE(longestStep, kLongestStepTicks) << path << " has a break";
        EXPECT_GE(coveredSeconds, double(recordedFor.count()) - 5) << path;
    }
}

TEST_F(PavexaSession, ATransportTheCameraRefusesIsLoggedWithItsReasonAndShownOnTheTile)
{
    std::string error;
    simcam::CameraConfig udpOnly = smallCamera("udp-only");
    ASSERT_TRUE(server.addCamera(udpOnly, error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.setFault("udp-only", simcam::Fault::RefuseTcp, true));
    std::vector<Tile> tiles;
    tiles.push_back({"stand-in camera", 40, server.url("udp-only"), folder.path("simcam"), nullptr});
    std::unique_ptr<VlcRtspServer> vlc;
    if (VlcRtspServer::available()) {
        vlc = std::make_unique<VlcRtspServer>(folder, 2min);
        ASSERT_TRUE(vlc->listening()) << "VLC's RTSP server does not start";
        tiles.push_back({"VLC", 41, vlc->url(), folder.path("vlc"), nullptr});
    }
    for (Tile& tile : tiles) {
        tile.control = createControl(tile.controlId);
        ASSERT_TRUE(tile.control);
        putProperty(tile.control->dispatch(), kMediaType, wide("TCP"));
        ASSERT_TRUE(play(*tile.control, tile.url));
    }
    // A tile that was never played: the idle picture alone.
    const std::unique_ptr<HostedControl> idle = createControl(49);
    ASSERT_TRUE(idle);
    const QImage nothingToSay = drawn(*idle);
    const auto refusalTold = [&](const Tile& tile) {
        for (const std::wstring& text : errors(tile))
            if (text.starts_with(L"Fail to connect: ") &&
                text.find(L"SETUP refused: 461") != std::wstring::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [&](const Tile& tile) { return refusalTold(tile); });
    })) << journal.describe();

    for (Tile& tile : tiles) {
        SCOPED_TRACE(tile.name);
        for (const std::wstring& text : errors(tile))
            std::fprintf(stderr, "%s: OnError %s\n", tile.name.c_str(),
                         std::string(text.begin(), text.end()).c_str());
        EXPECT_EQ(status(*tile.control), 1);
        // The reason is drawn over the idle picture once the control's worker tries again.
        EXPECT_TRUE(processEventsUntil([&] { return drawn(*tile.control) != nothingToSay; }))
            << "the tile says nothing of the refusal";
    }
}

} // namespace
