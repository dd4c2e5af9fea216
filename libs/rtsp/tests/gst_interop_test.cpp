// Interoperability with an independent server: the GStreamer RTSP server driven by
// gst_rtsp_server.py, over UDP, TCP interleaved and RTSP-over-HTTP tunnelling.
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/tests/gst_server.h"
#include "libs/rtsp/tests/picture_decoder.h"
#include "libs/rtsp/tests/test_support.h"

#include <gtest/gtest.h>

#include "tools/testsupport/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace rtsp {
namespace {

using testing::CollectingSink;

using gst_test::GstServer;

// How the client reaches the media: RTP over UDP, interleaved in the RTSP connection, or through
// the HTTP tunnel.
enum class Way { Udp, Tcp, Http };

// The flags record how far receive got, so a test can tell where it stopped.
struct Received {
    bool described = false;
    bool played = false;
    std::string videoCodec, audioCodec;
    uint32_t videoClock = 0, audioClock = 0;
    std::vector<CollectingSink::Frame> video, audio;
    bool synchronised = false;
    bool tornDown = false;
};

// Describes, sets up video and audio, plays until enough frames (or RTCP synchronisation when
// asked) have come, tears down.
Received receive(const GstServer& server, Way way, const std::string& user, const std::string& password,
                 size_t wantVideo, size_t wantAudio, bool waitForRtcp = false)
{
    Received result;
    EventLoop loop;
    ClientOptions options;
    options.applicationName = "Pavexa";
    // Only the HTTP way sets a tunnel port, the server's own; 0 leaves tunnelling off.
    options.tunnelPort = way == Way::Http ? static_cast<uint16_t>(server.port()) : 0;
    options.replyTimeoutMs = 5000;
    RtspClient client(loop, options);
    // An empty result ends the run here with described still false.
    auto sdp = client.describe(server.url(), user, password);
    if (!sdp)
        return result;
    result.described = true;
    // The base URL from the DESCRIBE reply resolves the tracks' relative control URLs.
    auto session = Session::create(*sdp, client.baseUrl());
    if (!session)
        return result;
    std::unique_ptr<CollectingSink> videoSink, audioSink;
    for (size_t i = 0; i < session->trackCount(); ++i) {
        Track& track = session->track(i);
        bool isVideo = track.mediumName() == "video";
        track.setReceiveBufferSize(isVideo ? 2000000 : 100000);
        // TCP and HTTP both carry the media interleaved in the connection.
        if (!client.setup(*session, track, {.overTcp = way != Way::Udp}))
            return result;
        (isVideo ? result.videoCodec : result.audioCodec) = track.codecName();
        (isVideo ? result.videoClock : result.audioClock) = track.clockRate();
        (isVideo ? videoSink : audioSink) =
            std::make_unique<CollectingSink>(track.receiver(), isVideo ? 819196 : 4096);
    }
    if (!client.play(*session))
        return result;
    result.played = true;
    // The sinks start only after PLAY has succeeded.
    if (videoSink)
        videoSink->start();
    if (audioSink)
        audioSink->start();
    // A missing sink counts as satisfied. With waitForRtcp, the newest video frame must also be
    // synchronised by a sender report.
    auto enough = [&] {
        bool frames = (!videoSink || videoSink->frames.size() >= wantVideo) &&
                      (!audioSink || audioSink->frames.size() >= wantAudio);
        bool rtcp = !waitForRtcp || (videoSink && !videoSink->frames.empty() &&
                                     videoSink->frames.back().info.synchronisedByRtcp);
        return frames && rtcp;
    };
    // The time limit is 15000 rather than 8000 when waiting for RTCP, since sender reports come
    // only every few seconds.
    testing::runLoopUntil(loop, enough, waitForRtcp ? 15000 : 8000);
    if (videoSink)
        result.video = videoSink->frames;
    if (audioSink)
        result.audio = audioSink->frames;
    result.synchronised =
        videoSink && !videoSink->frames.empty() && videoSink->frames.back().info.synchronisedByRtcp;
    // The teardown result is kept apart, so a failed TEARDOWN does not hide the frames.
    result.tornDown = client.teardown(*session);
    return result;
}

// Presentation times follow the RTP clock exactly between frames of one synchronisation state.
void expectTimesFollowRtpClock(const std::vector<CollectingSink::Frame>& frames, uint32_t clockRate)
{
    for (size_t i = 1; i < frames.size(); ++i) {
        const FrameInfo& a = frames[i - 1].info;
        const FrameInfo& b = frames[i].info;
        // Pairs across a change of synchronisation are skipped, since the mapping jumps there.
        if (a.synchronisedByRtcp != b.synchronisedByRtcp)
            continue;
        // A later sender report may move the mapping by the sender's clock drift.
        double tolerance = a.synchronisedByRtcp ? 2000.0 : 1.0;
        // The difference is cast to int32 so that a timestamp wrap gives a small count: a =
        // 4294967000 and b = 200 give 496 ticks. At 90000 Hz, 3000 ticks expect 33333.3 µs.
        int64_t ticks = static_cast<int32_t>(b.rtpTimestamp - a.rtpTimestamp);
        EXPECT_NEAR(static_cast<double>(b.presentationTimeUs - a.presentationTimeUs), ticks * 1e6 / clockRate,
                    tolerance);
    }
}

void expectVideoFrames(const Received& received)
{
    ASSERT_GE(received.video.size(), 10u);
    expectTimesFollowRtpClock(received.video, received.videoClock);
    // In H.264 the top bit of the NAL header must be clear and the low five bits give the type; 7,
    // 8 and 5 are SPS, PPS and IDR slice, so each must appear at least once.
    if (received.videoCodec == "H264") {
        std::vector<int> types;
        for (const auto& frame : received.video) {
            ASSERT_FALSE(frame.bytes.empty());
            EXPECT_EQ(frame.bytes[0] & 0x80, 0) << "one NAL unit per frame, no start code";
            types.push_back(frame.bytes[0] & 0x1f);
        }
        for (int wanted : {7, 8, 5})
            EXPECT_NE(std::find(types.begin(), types.end(), wanted), types.end()) << "NAL type " << wanted;
    } else if (received.videoCodec == "JPEG") {
        // The first three JPEG frames must decode as 320×240 pictures.
        for (size_t i = 0; i < 3; ++i) {
            testing::DecodedPicture picture = testing::decodeJpeg(received.video[i].bytes);
            EXPECT_TRUE(picture.ok);
            EXPECT_EQ(picture.width, 320);
            EXPECT_EQ(picture.height, 240);
        }
    } else if (received.videoCodec == "H263-1998") {
        for (const auto& frame : received.video) {
            ASSERT_GE(frame.bytes.size(), 5u);
            EXPECT_EQ(frame.bytes[0], 0);
            EXPECT_EQ(frame.bytes[1], 0);
            EXPECT_EQ(frame.bytes[2] & 0xfc, 0x80) << "each frame starts with a picture start code";
        }
    } else {
        ADD_FAILURE() << "unexpected codec " << received.videoCodec;
    }
}

// An instance name, the server's video, audio and auth arguments, the way in, and the codec names
// and audio clock the client should report.
struct InteropCase {
    const char* name;
    const char* video;
    const char* audio;
    const char* auth;
    Way way;
    const char* videoCodec;
    const char* audioCodec;
    uint32_t audioClock;
};

class GstInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(GstInterop, FramesArriveWithRtpTimedPresentation)
{
    const InteropCase& c = GetParam();
    // A space and a colon in the password test how the credentials are encoded.
    GstServer server({"--video", c.video, "--audio", c.audio, "--auth", c.auth, "--user", "admin",
                      "--password", "pa ss:word"});
    ASSERT_GT(server.port(), 0);
    // Asks for 25 frames of each kind, while the checks below need only 10.
    Received received = receive(server, c.way, "admin", "pa ss:word", 25, 25);
    ASSERT_TRUE(received.described);
    ASSERT_TRUE(received.played);
    EXPECT_EQ(received.videoCodec, c.videoCodec);
    EXPECT_EQ(received.audioCodec, c.audioCodec);
    EXPECT_EQ(received.audioClock, c.audioClock);
    expectVideoFrames(received);
    ASSERT_GE(received.audio.size(), 10u);
    expectTimesFollowRtpClock(received.audio, received.audioClock);
    // Every audio frame must be non-empty and must have lost no bytes.
    for (const auto& frame : received.audio) {
        EXPECT_GT(frame.info.size, 0u);
        EXPECT_EQ(frame.info.truncatedBytes, 0u);
    }
    EXPECT_TRUE(received.tornDown);
}

// Seven cases, covering each way and each of the three authentication settings.
INSTANTIATE_TEST_SUITE_P(
    Transports, GstInterop,
    ::testing::Values(
        InteropCase{"H264PcmuUdp", "h264", "pcmu", "none", Way::Udp, "H264", "PCMU", 8000},
        InteropCase{"H264PcmuTcpDigest", "h264", "pcmu", "digest", Way::Tcp, "H264", "PCMU", 8000},
        InteropCase{"H264PcmuHttpBasic", "h264", "pcmu", "basic", Way::Http, "H264", "PCMU", 8000},
        InteropCase{"JpegG722Udp", "jpeg", "g722", "none", Way::Udp, "JPEG", "G722", 8000},
        InteropCase{"H264L16Tcp", "h264", "l16", "none", Way::Tcp, "H264", "L16", 8000},
        InteropCase{"JpegPcmuHttpDigest", "jpeg", "pcmu", "digest", Way::Http, "JPEG", "PCMU", 8000},
        InteropCase{"H263PcmuUdp", "h263p", "pcmu", "none", Way::Udp, "H263-1998", "PCMU", 8000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GstInteropAuth, WrongPasswordFailsCleanly)
{
    // Each scheme is checked with a wrong password and then with no credentials; both must end in
    // 401 without a description.
    for (const char* method : {"digest", "basic"}) {
        GstServer server({"--auth", method, "--audio", "none"});
        ASSERT_GT(server.port(), 0);
        EventLoop loop;
        RtspClient client(loop, {});
        EXPECT_FALSE(client.describe(server.url(), "admin", "wrong")) << method;
        EXPECT_EQ(client.lastStatus(), 401) << method;
        EXPECT_FALSE(client.lastError().empty());
        EXPECT_FALSE(client.describe(server.url(), "", "")) << "no credentials at all";
        EXPECT_EQ(client.lastStatus(), 401);
    }
}

TEST(GstInteropRtcp, SenderReportsSynchroniseTheStream)
{
    // Without audio there is no audio sink, so wantAudio of 0 does not matter.
    GstServer server({"--audio", "none"});
    ASSERT_GT(server.port(), 0);
    Received received = receive(server, Way::Udp, "", "", 10, 0, true);
    ASSERT_TRUE(received.played);
    ASSERT_TRUE(received.synchronised);
    // Same machine: the server's NTP clock is our wall clock.
    EXPECT_NEAR(static_cast<double>(received.video.back().info.presentationTimeUs),
                static_cast<double>(wallClockUs()), 2e6);
    // The first frame came before any sender report, so it must still run on the unsynchronised
    // mapping.
    EXPECT_FALSE(received.video.front().info.synchronisedByRtcp);
}

// The server as cameras that reorder and drift: H.264 with B-pictures, as FFmpeg sees them, and a
// sound clock 2 % fast or slow against the pictures, as its time stamps against their arrival show.
TEST(GstInteropVariants, SendsBPicturesAndASoundWhoseClockDrifts)
{
    // 20000 ppm is the 2 % drift, one server fast and one slow.
    constexpr int kPpm = 20000;
    constexpr uint32_t kSoundRate = 8000;
    const int drifts[] = {kPpm, -kPpm};
    // The servers are held through unique_ptr so that they keep their addresses while the async
    // receivers hold references to them, even when the vector grows.
    std::vector<std::unique_ptr<GstServer>> servers;
    std::vector<std::future<Received>> receiving;
    for (const int ppm : drifts) {
        servers.push_back(std::make_unique<GstServer>(
            std::vector<std::string>{"--bframes", "2", "--sound-ppm", std::to_string(ppm)}));
        ASSERT_GT(servers.back()->port(), 0);
        // Both receivers run at once, each on its own thread with its own event loop, while
        // ffprobe below reads the first server.
        receiving.push_back(std::async(std::launch::async, receive, std::cref(*servers.back()), Way::Tcp, "",
                                       "", size_t{25}, size_t{40}, false));
    }

    // Reads the first 30 video frames over TCP and prints one line per picture, starting with its
    // type.
    const ::testsupport::ProgramResult probe = ::testsupport::runProgram(
        {"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-show_entries",
         "frame=pict_type", "-of", "csv=p=0", "-read_intervals", "%+#30", servers.front()->url()});
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    // A line a picture, its type first (FFmpeg's complaints about the pictures before the first key
    // picture, when it joins the shared stream between two, among them).
    std::istringstream lines(probe.output);
    std::string types;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            types += line[0];
    EXPECT_NE(types.find('B'), std::string::npos) << types;

    for (size_t i = 0; i < receiving.size(); ++i) {
        SCOPED_TRACE(drifts[i]);
        // Waits for that receiver to finish.
        const Received received = receiving[i].get();
        ASSERT_TRUE(received.played);
        ASSERT_GE(received.audio.size(), 30u);
        // How far each packet's samples are ahead of its arrival, most in the first and the last
        // third (a late arrival only takes from it), from half a second in: the first packets are
        // those the live source made before PLAY. The sound's clock gains kPpm on the wall clock.
        const auto& audio = received.audio;
        // Counts from the first frame that arrived at least half a second after the first one.
        const auto start = std::find_if(audio.begin(), audio.end(), [&](const CollectingSink::Frame& frame) {
            return frame.receivedUs - audio.front().receivedUs >= 500000;
        });
        // At least 24 frames, so each third holds at least 8.
        ASSERT_GE(audio.end() - start, 24);
        const auto aheadUs = [&](const CollectingSink::Frame& frame) {
            const int64_t ticks = static_cast<int32_t>(frame.info.rtpTimestamp - start->info.rtpTimestamp);
            // Media time minus arrival time, both since start: 8000 ticks (1 s) that arrived 0.98
            // s later are 20000 µs ahead.
            return ticks * 1e6 / kSoundRate - static_cast<double>(frame.receivedUs - start->receivedUs);
        };
        // Delay only lowers aheadUs, so the largest value in a range belongs to the least delayed
        // packet.
        const auto mostAhead = [&](auto from, auto to) {
            return std::max_element(from, to,
                                    [&](const auto& a, const auto& b) { return aheadUs(a) < aheadUs(b); });
        };
        const ptrdiff_t third = (audio.end() - start) / 3;
        const auto early = mostAhead(start, start + third);
        const auto late = mostAhead(audio.end() - third, audio.end());
        // Gain in lead over the arrival time between the two packets: 20000 µs gained over 1e6 µs
        // is 20000 ppm.
        const double gainedPpm = (aheadUs(*late) - aheadUs(*early)) /
                                 static_cast<double>(late->receivedUs - early->receivedUs) * 1e6;
        // Allows 4000 ppm of error around the set drift.
        EXPECT_NEAR(gainedPpm, drifts[i], 4000);
    }
}

} // namespace
} // namespace rtsp
