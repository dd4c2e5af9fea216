// The client against scripted fake cameras over loopback: authentication, stalls, malformed and
// lost packets, time-stamp wraps, RTCP, connection loss, the watch byte and keep-alives.
#include "libs/rtsp/authenticator.h"
#include "libs/rtsp/rtcp.h"
#include "libs/rtsp/rtp_packet.h"
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/tests/fake_peer.h"
#include "libs/rtsp/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace rtsp {
namespace {

using testing::CollectingSink;
using testing::FakePeer;
using testing::FakeRequest;
using testing::FakeServer;
using testing::makeRtp;
using Bytes = std::vector<uint8_t>;

// One H.264 video track with control "video". It is served by default and is also used to build a
// local Session for teardown.
const std::string kVideoSdp =
    testing::simpleSdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n");

// Returns the value after name=, without the quotes when it is quoted, otherwise up to the next
// comma or the end; for example, nc=00000001, gives 00000001. A missing field gives an empty
// string.
std::string digestField(const std::string& header, const std::string& name)
{
    size_t at = header.find(name + "=");
    if (at == std::string::npos)
        return {};
    at += name.size() + 1;
    if (header[at] == '"')
        return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find(',', at) - at);
}

// The camera's own check of an Authorization header (password "secret").
bool authorised(const FakeRequest& request)
{
    std::string header = request.header("Authorization");
    if (header.starts_with("Basic "))
        return header == "Basic YWRtaW46c2VjcmV0"; // admin:secret
    // Digest must echo the challenge's opaque; any other scheme is refused.
    if (!header.starts_with("Digest ") || digestField(header, "opaque") != "op4que")
        return false;
    // The expected response is MD5(HA1:nonce:nc:cnonce:auth:HA2), where HA1 covers user, realm and
    // password and HA2 covers method and uri, using this camera's realm and nonce.
    std::string ha1 = md5HexDigest("admin:cam:secret");
    std::string ha2 = md5HexDigest(request.method + ":" + digestField(header, "uri"));
    std::string expected = md5HexDigest(ha1 + ":n0nce:" + digestField(header, "nc") + ":" +
                                        digestField(header, "cnonce") + ":auth:" + ha2);
    // The uri the client hashed must also be the request's own URI, so a digest computed for
    // another path fails.
    return digestField(header, "qop") == "auth" && digestField(header, "response") == expected &&
           digestField(header, "uri") == request.uri;
}

// Each case gives the challenge the camera sends, the password the client tries, and whether
// DESCRIBE should end in 200.
struct AuthCase {
    const char* name;
    const char* challenge;
    const char* password;
    bool succeeds;
};

class Authentication : public ::testing::TestWithParam<AuthCase> {};

TEST_P(Authentication, AnswersOnlyAfterAChallenge)
{
    const AuthCase& c = GetParam();
    int describes = 0;
    bool firstCarriedCredentials = true;
    bool optionsCarriedCredentials = false;
    FakeServer server([&](FakePeer& peer) {
        while (auto request = peer.readRequest(3000)) {
            // OPTIONS always gets 401 here, yet the client must never send credentials on it; the
            // flag records whether any OPTIONS did.
            if (request->method == "OPTIONS") {
                optionsCarriedCredentials =
                    optionsCarriedCredentials || !request->header("Authorization").empty();
                peer.reply(*request, 401, std::string("WWW-Authenticate: ") + c.challenge + "\r\n");
                continue;
            }
            ++describes;
            // Only the first DESCRIBE is checked for credentials: the client must wait for a
            // challenge before answering one.
            if (describes == 1)
                firstCarriedCredentials = !request->header("Authorization").empty();
            if (authorised(*request))
                peer.reply(*request, 200, "Content-Type: application/sdp\r\n", kVideoSdp);
            else
                peer.reply(*request, 401, std::string("WWW-Authenticate: ") + c.challenge + "\r\n");
        }
    });
    testing::LogCapture log;
    EventLoop loop;
    RtspClient client(loop, {});
    // With a wrong password the second DESCRIBE also gets 401, and the client must give up there
    // instead of retrying.
    auto sdp = client.describe(server.url(), "admin", c.password);
    EXPECT_EQ(sdp.has_value(), c.succeeds);
    EXPECT_EQ(client.lastStatus(), c.succeeds ? 200 : 401);
    // Tears down a session built locally from kVideoSdp, so the client is done with the camera
    // before join waits for the script's read loop to end.
    client.teardown(*Session::create(kVideoSdp, server.url()));
    server.join();
    EXPECT_FALSE(firstCarriedCredentials);
    EXPECT_FALSE(optionsCarriedCredentials) << "the OPTIONS that opens a connection needs no login";
    EXPECT_EQ(describes, 2) << "one challenge answered, never more";
    // Neither the password nor the header name may appear in any log line.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(c.password), std::string::npos) << line;
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
    }
}

// Each test is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Schemes, Authentication,
    ::testing::Values(AuthCase{"DigestQop",
                               "Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth\", opaque=\"op4que\"",
                               "secret", true},
                      AuthCase{"DigestWrongPassword",
                               "Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth\", opaque=\"op4que\"",
                               "guess", false},
                      AuthCase{"Basic", "Basic realm=\"cam\"", "secret", true},
                      AuthCase{"BasicWrongPassword", "Basic realm=\"cam\"", "Secret", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Stalls, ASilentCameraCannotHangARequest)
{
    std::atomic<bool> done{false};
    FakeServer server([&](FakePeer& peer) {
        // Reads the DESCRIBE and never answers it; draining in 100 ms slices keeps the connection
        // open until the client has given up.
        peer.readRequest();
        while (!done)
            peer.drainUntilClosed(100);
    });
    EventLoop loop;
    ClientOptions options;
    // DESCRIBE must fail after this reply timeout, and the status stays 0 because no status line
    // ever arrived.
    options.replyTimeoutMs = 300;
    RtspClient client(loop, options);
    EXPECT_FALSE(client.describe(server.url(), "", ""));
    EXPECT_EQ(client.lastStatus(), 0);
    EXPECT_NE(client.lastError().find("not answered"), std::string::npos) << client.lastError();
    done = true;
}

TEST(Requests, ServerTextCannotAddHeaders)
{
    bool injected = false;
    FakeServer server([&](FakePeer& peer) {
        while (auto request = peer.readRequest(2000)) {
            injected = injected || request->headers.count("X-Injected") > 0;
            // The control attribute holds a bare CR followed by a header line. If that reached the
            // SETUP's URI unchanged, the camera would see an X-Injected header; the client must
            // refuse the SETUP instead.
            peer.reply(*request, 200, "",
                       testing::simpleSdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                          "a=control:v\rX-Injected: 1\r\n"));
        }
    });
    EventLoop loop;
    RtspClient client(loop, {});
    auto sdp = client.describe(server.url(), "", "");
    ASSERT_TRUE(sdp);
    auto session = Session::create(*sdp, client.baseUrl());
    EXPECT_FALSE(client.setup(*session, session->track(0), {.overTcp = true}));
    client.teardown(*session);
    server.join();
    EXPECT_FALSE(injected);
}

TEST(Stalls, RefusedConnectionAndBadUrlFailCleanly)
{
    EventLoop loop;
    RtspClient client(loop, {});
    uint16_t closedPort;
    {
        // The probe's script returns at once. touch connects so that the probe's thread, which
        // waits up to ten seconds for a connection, ends quickly. Once the block closes, the
        // listener is gone and its port refuses connections.
        FakeServer probe([](FakePeer&) {});
        closedPort = probe.port();
        EventLoop other;
        RtspClient touch(other, {});
        touch.describe(probe.url(), "", "");
    }
    EXPECT_FALSE(client.describe("rtsp://127.0.0.1:" + std::to_string(closedPort) + "/x", "", ""));
    EXPECT_NE(client.lastError().find("connect"), std::string::npos);
    // Neither an unparsable URL nor a user name containing CRLF may lead to a successful DESCRIBE.
    EXPECT_FALSE(client.describe("not a url", "", ""));
    EXPECT_FALSE(client.describe("rtsp://127.0.0.1/x", "user\r\nX-Injected: 1", ""));
}

// Answers OPTIONS, DESCRIBE, SETUP and PLAY the way the test asks, then hands over to 'streaming'.
struct CameraScript {
    std::string sdp = kVideoSdp;
    std::string transportReply; // with "%c" standing for the client's RTP port pair
    std::string publicMethods;  // the "Public:" of the OPTIONS answer; none when empty
    // When false, serve drops OPTIONS without a reply, so a client waiting for one only gets its
    // timeout.
    bool answersOptions = true;
    // What follows the session id in the SETUP answers, in turn (the last one for the rest).
    std::vector<std::string> sessionParameters = {";timeout=60"};
    // Called by serve once PLAY is answered, with the client's RTP port from SETUP (0 over TCP);
    // serve goes back to reading when it returns.
    std::function<void(FakePeer&, uint16_t clientPort)> streaming;
};

void serve(FakePeer& peer, const CameraScript& script)
{
    // clientPort holds the last client_port seen, and setups counts SETUPs to pick entries of
    // sessionParameters.
    uint16_t clientPort = 0;
    size_t setups = 0;
    while (auto request = peer.readRequest(5000)) {
        if (request->method == "OPTIONS" && !script.answersOptions)
            continue;
        if (request->method == "OPTIONS" && !script.publicMethods.empty()) {
            peer.reply(*request, 200, "Public: " + script.publicMethods + "\r\n");
        } else if (request->method == "DESCRIBE") {
            peer.reply(*request, 200, "Content-Base: rtsp://127.0.0.1/cam/\r\n", script.sdp);
        } else if (request->method == "SETUP") {
            std::string transport = request->header("Transport");
            size_t at = transport.find("client_port=");
            if (at != std::string::npos)
                clientPort = static_cast<uint16_t>(std::atoi(transport.c_str() + at + 12));
            std::string reply = script.transportReply;
            if (size_t mark = reply.find("%c"); mark != std::string::npos)
                reply.replace(mark, 2, std::to_string(clientPort) + "-" + std::to_string(clientPort + 1));
            const std::string& parameters =
                script.sessionParameters[std::min(setups++, script.sessionParameters.size() - 1)];
            peer.reply(*request, 200, "Session: 12345678" + parameters + "\r\nTransport: " + reply + "\r\n");
        } else if (request->method == "PLAY") {
            // Playback must be asked to start from zero.
            EXPECT_EQ(request->header("Range"), "npt=0.000-");
            EXPECT_EQ(request->header("Session"), "12345678");
            peer.reply(*request, 200, "Session: 12345678\r\n");
            // streaming runs inside the read loop; after it returns, serve keeps answering until
            // TEARDOWN or five seconds of silence.
            script.streaming(peer, clientPort);
        } else if (request->method == "TEARDOWN") {
            peer.reply(*request, 200);
            return;
        } else {
            // Any other method gets a bare 200, and so does OPTIONS when publicMethods is empty.
            peer.reply(*request, 200);
        }
    }
}

// Members are destroyed in reverse order, so sink and session go before the client and loop they
// depend on.
struct Playing {
    EventLoop loop;
    RtspClient client;
    std::unique_ptr<Session> session;
    std::unique_ptr<CollectingSink> sink;

    explicit Playing(ClientOptions options = {}) : client(loop, options) {}

    bool start(const std::string& url, SetupOptions setup)
    {
        auto sdp = client.describe(url, "", "");
        if (!sdp)
            return false;
        session = Session::create(*sdp, client.baseUrl());
        if (!session)
            return false;
        // Asks for a 100000-byte socket buffer on the first track before SETUP; the UDP test
        // checks what was granted.
        session->track(0).setReceiveBufferSize(100000);
        // Every track is set up, so KeptAlive's two-track SDP produces two SETUPs.
        for (size_t i = 0; i < session->trackCount(); ++i)
            if (!client.setup(*session, session->track(i), setup))
                return false;
        if (!client.play(*session))
            return false;
        // Only track 0's frames are collected.
        sink = std::make_unique<CollectingSink>(session->track(0).receiver(), 4096);
        sink->start();
        return true;
    }
};

// Builds an FU-A payload: indicator 0x60|28, then a header with the start and end flags and the
// NAL type, then two fill bytes. Reassembly rebuilds the NAL header as 0x60|type, so type 1 gives
// 0x61.
Bytes fuA(uint8_t nalType, bool start, bool end, uint8_t fill)
{
    return {static_cast<uint8_t>(0x60 | 28),
            static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | nalType), fill, fill};
}

// server_port names the camera's bound pair and source names the address the client should accept
// packets from; serve fills in %c.
std::string unicastReply(const testing::FakeUdpSender& camera, const std::string& source)
{
    return "RTP/AVP;unicast;client_port=%c;server_port=" + std::to_string(camera.ports.rtpPort) + "-" +
           std::to_string(camera.ports.rtpPort + 1) + ";source=" + source;
}

TEST(UdpStreaming, FaultyPacketsLossAndWrapDoNotStopTheStream)
{
    testing::FakeUdpSender camera;
    CameraScript script;
    script.transportReply = unicastReply(camera, "127.0.0.1");
    Bytes firstReport, byeReport;
    std::atomic<bool> reportHeard{false};
    script.streaming = [&](FakePeer&, uint16_t port) {
        // Time stamps start 1800 ticks before the 32-bit wrap, so wrap+3600 comes out as 1800, a
        // 40 ms step at 90 kHz.
        const uint32_t wrap = 0xffffffff - 1799; // wraps after 1800 ticks
        // This 3-byte packet and the version-1 packet below are the two the receiver must reject,
        // hence packetsRejected == 2.
        camera.sendRtp(port, Bytes{1, 2, 3});    // short
        Bytes versionOne = makeRtp(96, 1, wrap, true, {0x67, 1});
        versionOne[0] = 0x40;
        camera.sendRtp(port, versionOne);
        camera.sendRtp(port, makeRtp(96, 1, wrap, true, {0x67, 1})); // SPS
        camera.sendRtp(port, makeRtp(96, 2, wrap, false, fuA(5, true, false, 1)));
        // Sequence 3 is missing, so the IDR fragments cannot be joined and produce no frame.
        camera.sendRtp(port, makeRtp(96, 4, wrap, true, fuA(5, false, true, 3))); // 3 lost: IDR dropped
        // 3600 ticks at 90 kHz is 40 ms and 7200 ticks is 80 ms, the gaps checked against the SPS
        // frame below.
        camera.sendRtp(port, makeRtp(96, 5, wrap + 3600, true, {0x41, 5}));       // past the wrap
        camera.sendRtp(port, makeRtp(96, 6, wrap + 7200, false, fuA(1, true, false, 6)));
        camera.sendRtp(port, makeRtp(96, 7, wrap + 7200, true, fuA(1, false, true, 7)));
        // Waits on the camera's RTCP socket, which is the port after server_port.
        firstReport = camera.receiveRtcp(4000);
        reportHeard = true;
    };
    FakeServer server([&](FakePeer& peer) {
        serve(peer, script);
        // Once TEARDOWN has ended serve, the next RTCP datagram should be the client's BYE.
        byeReport = camera.receiveRtcp(2000);
    });
    testing::LogCapture log;
    Playing playing;
    ASSERT_TRUE(playing.start(server.url(), {}));
    int granted = playing.session->track(0).grantedReceiveBufferSize();
    auto& frames = playing.sink->frames;
    testing::runLoopUntil(
        playing.loop, [&] { return frames.size() >= 3 && playing.session; }, 5000);
    // Keep the loop running until the camera heard the first receiver report (or gave up on it).
    testing::runLoopUntil(
        playing.loop, [&] { return reportHeard.load(); }, 10000);
    EXPECT_TRUE(playing.client.teardown(*playing.session));
    server.join();
    auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("granted") != std::string::npos;
    })) << "what the kernel granted for the receive buffer is logged";
    EXPECT_GE(granted, 100000);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0x67, 1}));
    EXPECT_EQ(frames[1].bytes, (Bytes{0x41, 5}));
    EXPECT_EQ(frames[2].bytes, (Bytes{0x61, 6, 6, 7, 7})) << "NAL header from the FU indicator and header";
    EXPECT_EQ(frames[1].info.presentationTimeUs - frames[0].info.presentationTimeUs, 40000) << "wrap-safe";
    EXPECT_EQ(frames[2].info.presentationTimeUs - frames[0].info.presentationTimeUs, 80000);
    EXPECT_EQ(playing.session->track(0).receiver().statistics().packetsRejected, 2u);
    RtcpSummary summary;
    ASSERT_FALSE(firstReport.empty()) << "receiver reports keep the camera's UDP session alive";
    // The second byte of an RTCP packet is its type, and 201 is a receiver report.
    EXPECT_EQ(firstReport[1], 201);
    ASSERT_FALSE(byeReport.empty());
    EXPECT_TRUE(parseRtcp(byeReport.data(), byeReport.size(), summary) && summary.bye);
}

TEST(UdpStreaming, PacketsFromOtherAddressesThanTheCamerasAreDropped)
{
    testing::FakeUdpSender camera;
    CameraScript script;
    // The camera names another source; our packets from 127.0.0.1 must then be refused.
    script.transportReply = unicastReply(camera, "192.0.2.7");
    script.streaming = [&](FakePeer&, uint16_t port) {
        for (uint16_t i = 0; i < 5; ++i)
            camera.sendRtp(port, makeRtp(96, i, i * 3600u, true, {0x41, 1}));
    };
    FakeServer server([&](FakePeer& peer) { serve(peer, script); });
    Playing playing;
    ASSERT_TRUE(playing.start(server.url(), {}));
    // The predicate never ends the loop, so it runs the full 300 ms, giving the five packets time
    // to arrive and be refused.
    testing::runLoopUntil(
        playing.loop, [] { return false; }, 300);
    EXPECT_TRUE(playing.sink->frames.empty());
    playing.client.teardown(*playing.session);
}

TEST(TcpStreaming, InterleavedFramesThenConnectionLoss)
{
    CameraScript script;
    script.transportReply = "RTP/AVP/TCP;unicast;interleaved=0-1";
    script.streaming = [&](FakePeer& peer, uint16_t) {
        // Neither the too-short packet nor the one on channel 5, which SETUP did not grant, may
        // produce a frame; only the two on channel 0 count.
        peer.sendInterleaved(0, {0x80, 0x60});                       // too short for RTP
        peer.sendInterleaved(5, makeRtp(96, 1, 0, true, {0x41, 9})); // unknown channel
        peer.sendInterleaved(0, makeRtp(96, 1, 0, true, {0x67, 1}));
        // The sender report maps RTP time 0 to an NTP time 5 s past 2208988800 s, with whole
        // seconds in the upper 32 bits.
        uint64_t ntp = (2208988800ull + 5) << 32;
        peer.sendInterleaved(1, testing::makeSenderReport(0x11223344, ntp, 0));
        peer.sendInterleaved(0, makeRtp(96, 2, 9000, true, {0x41, 2}));
        peer.close(); // the camera goes away
    };
    FakeServer server([&](FakePeer& peer) { serve(peer, script); });
    Playing playing;
    ASSERT_TRUE(playing.start(server.url(), {.overTcp = true}));
    testing::runLoopUntil(
        playing.loop, [&] { return playing.sink->closed; }, 5000);
    EXPECT_TRUE(playing.sink->closed);
    ASSERT_EQ(playing.sink->frames.size(), 2u);
    // The first frame comes before the sender report, so it has no RTCP mapping; the second is
    // mapped through it.
    EXPECT_FALSE(playing.sink->frames[0].info.synchronisedByRtcp);
    EXPECT_TRUE(playing.sink->frames[1].info.synchronisedByRtcp);
    // 9000 ticks at 90 kHz add 100 ms to the report's 5 s, giving 5,100,000 us.
    EXPECT_EQ(playing.sink->frames[1].info.presentationTimeUs, 5'100'000);
    // Teardown fails because the camera's connection is already closed.
    EXPECT_FALSE(playing.client.teardown(*playing.session));
}

TEST(TcpStreaming, WatchByteEndsTheLoopWhileTheCameraStalls)
{
    std::atomic<bool> released{false};
    CameraScript script;
    script.transportReply = "RTP/AVP/TCP;unicast;interleaved=0-1";
    script.streaming = [&](FakePeer& peer, uint16_t) {
        while (!released) // says nothing, answers nothing (not even TEARDOWN)
            peer.readRequest(50);
    };
    FakeServer server([&](FakePeer& peer) { serve(peer, script); });
    ClientOptions options;
    options.teardownTimeoutMs = 300;
    Playing playing(options);
    ASSERT_TRUE(playing.start(server.url(), {.overTcp = true}));

    // A timer due in a minute: if it had fired, run would have waited for it instead of returning
    // on the watch byte.
    struct Never final : TimerHandler {
        void onTimer() override { fired = true; }
        bool fired = false;
    } never;
    playing.loop.schedule(never, 60000);
    std::atomic<uint8_t> watch{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // After 300 ms a nonzero watch byte plus a wake should make run return, even though the
        // camera sends nothing.
        watch = 255;
        playing.loop.wake();
    });
    playing.loop.run(watch);
    stopper.join();
    EXPECT_FALSE(never.fired);
    EXPECT_FALSE(playing.client.teardown(*playing.session)) << "TEARDOWN not answered: gave up";
    // Released only after teardown has given up, so the camera stays silent through the TEARDOWN
    // as well.
    released = true;
    server.join();
}

struct KeepAliveCase {
    const char* name;
    const char* publicMethods;
    const char* sessionParameters;
    const char* method;
    int64_t intervalMs;
};

// Prints only the name, so gtest shows the case rather than raw field values.
void PrintTo(const KeepAliveCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeepAlive : public ::testing::TestWithParam<KeepAliveCase> {};

// A camera that ends a session without a request within its time-out gets one at half of it:
// GET_PARAMETER where its OPTIONS answer lists it, else OPTIONS, both with the session.
TEST_P(KeepAlive, ARequestWithTheSessionComesAtHalfTheAnnouncedTimeOut)
{
    const KeepAliveCase& c = GetParam();
    std::atomic<bool> released{false};
    std::mutex heardLock;
    std::vector<std::pair<std::string, int64_t>> heard; // method and arrival of each request
    CameraScript script;
    script.transportReply = "RTP/AVP/TCP;unicast;interleaved=0-1";
    script.publicMethods = c.publicMethods;
    // Every SETUP announces the same timeout; for example, ";timeout=2" means 2 s, so keep-alives
    // are due every 1000 ms.
    script.sessionParameters = {c.sessionParameters};
    script.streaming = [&](FakePeer& peer, uint16_t) {
        while (!released)
            if (auto request = peer.readRequest(50); request && request->header("Session") == "12345678") {
                std::lock_guard lock(heardLock);
                heard.emplace_back(request->method, monotonicMs());
            }
    };
    FakeServer server([&](FakePeer& peer) { serve(peer, script); });
    ClientOptions options;
    options.teardownTimeoutMs = 300;
    Playing playing(options);
    const int64_t playedMs = monotonicMs();
    ASSERT_TRUE(playing.start(server.url(), {.overTcp = true}));
    const auto keepAlives = [&] {
        std::lock_guard lock(heardLock);
        return heard;
    };
    testing::runLoopUntil(
        playing.loop, [&] { return keepAlives().size() >= 2; }, 5 * c.intervalMs + 5000);
    released = true;
    playing.client.teardown(*playing.session); // closes the connection: the camera's script ends
    server.join();
    const auto requests = keepAlives();
    ASSERT_GE(requests.size(), 2u);
    int64_t sinceMs = playedMs;
    // The first gap is measured from just before start, so it includes DESCRIBE, SETUP and PLAY;
    // the second is measured from the first keep-alive. With a 1000 ms interval each gap must fall
    // within [900, 2000).
    for (const auto& [method, atMs] : {requests[0], requests[1]}) {
        EXPECT_EQ(method, c.method);
        EXPECT_GE(atMs - sinceMs, c.intervalMs - 100) << "not before half the time-out";
        EXPECT_LT(atMs - sinceMs, 2 * c.intervalMs) << "within the time-out";
        sinceMs = atMs;
    }
}

// "; timeout=3", with a space, must still parse as 3 s, giving keep-alives every 1500 ms.
INSTANTIATE_TEST_SUITE_P(
    Servers, KeepAlive,
    ::testing::Values(KeepAliveCase{"GetParameterListed",
                                    "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER", ";timeout=2",
                                    "GET_PARAMETER", 1000},
                      KeepAliveCase{"OptionsOnly", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN", "; timeout=3",
                                    "OPTIONS", 1500},
                      KeepAliveCase{"NoPublicList", "", ";timeout=2", "OPTIONS", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// Ways a camera can make keep-alive harder: later SETUP answers without the timeout, OPTIONS
// dropped, and a tunnel whose POST the camera may close.
struct KeptAliveCase {
    const char* name;
    std::vector<std::string> sessionParameters; // of the SETUP answers in turn
    bool answersOptions;
    bool tunnelled;
    bool closesPost; // the tunnel's, after PLAY and after each request it answers
};

void PrintTo(const KeptAliveCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeptAlive : public ::testing::TestWithParam<KeptAliveCase> {};

// The camera ends a session that sends no request with it within the time-out it announced (a
// request it ignores does not count): the client keeps it playing past three of them.
TEST_P(KeptAlive, TheSessionOutlivesThreeOfItsTimeOuts)
{
    const KeptAliveCase& c = GetParam();
    // Matches the ";timeout=2" that each case announces.
    constexpr int64_t kTimeOutMs = 2000;
    std::atomic<bool> ended{false};
    std::atomic<int64_t> keptMs{0}; // how long after PLAY the last request with the session came
    CameraScript script;
    script.sdp = testing::simpleSdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n"
                                    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:audio\r\n");
    script.transportReply = "RTP/AVP/TCP;unicast";
    script.answersOptions = c.answersOptions;
    script.sessionParameters = c.sessionParameters;
    script.streaming = [&](FakePeer& peer, uint16_t) {
        const int64_t playedMs = monotonicMs();
        int64_t keptAtMs = playedMs;
        if (c.closesPost)
            peer.closePost();
        // The read waits only for what remains of the time-out since the last request with the
        // session; for example, a renewal at 1500 ms and a read at 3000 ms leave 500 ms. If that
        // runs out with nothing read, the loop ends.
        while (auto request = peer.readRequest(static_cast<int>(keptAtMs + kTimeOutMs - monotonicMs()))) {
            if (request->method == "TEARDOWN") {
                peer.reply(*request, 200);
                return;
            }
            // An ignored OPTIONS does not renew keptAtMs, so a client that relies on OPTIONS alone
            // lets the session end.
            if (request->method == "OPTIONS" && !c.answersOptions)
                continue;
            peer.reply(*request, 200, "Session: 12345678\r\n");
            // Only a request that carries the session renews it; keptMs reports the latest renewal
            // to the test.
            if (request->header("Session") == "12345678") {
                keptAtMs = monotonicMs();
                keptMs = keptAtMs - playedMs;
            }
            // Forces the client to open a new POST for its next request.
            if (c.closesPost)
                peer.closePost();
        }
        // readRequest also ends when the client closes; only a lapse of the full time-out counts
        // as the camera ending the session.
        if (monotonicMs() >= keptAtMs + kTimeOutMs) {
            ended = true;
            peer.close();
        }
    };
    FakeServer server([&](FakePeer& peer) {
        // A tunnelled camera takes the HTTP GET first; if none comes, the script does nothing.
        if (!c.tunnelled || peer.acceptTunnel())
            serve(peer, script);
    });
    testing::LogCapture log;
    ClientOptions options;
    options.replyTimeoutMs = 500;
    options.teardownTimeoutMs = 300;
    // The client tunnels to the fake server's own port, where both the GET and the POSTs arrive.
    if (c.tunnelled)
        options.tunnelPort = server.port();
    Playing playing(options);
    ASSERT_TRUE(playing.start(server.url(), {.overTcp = true})) << playing.client.lastError();
    testing::runLoopUntil(
        playing.loop, [&] { return ended || keptMs >= 3 * kTimeOutMs; }, 3 * kTimeOutMs + 5000);
    EXPECT_FALSE(ended) << "the camera ended the session " << keptMs << " ms after PLAY";
    EXPECT_GE(keptMs, 3 * kTimeOutMs);
    EXPECT_FALSE(playing.sink->closed);
    playing.client.teardown(*playing.session);
    server.join();
    // Keeping the session alive must log nothing containing "keep-alive"; the refusal test expects
    // such a line only when a keep-alive is refused.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("keep-alive"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, KeptAlive,
    ::testing::Values(
        KeptAliveCase{"TimeOutInTheFirstSetupAnswerOnly", {";timeout=2", ""}, true, false, false},
        KeptAliveCase{"OptionsNeverAnswered", {";timeout=2"}, false, false, false},
        KeptAliveCase{"Tunnelled", {";timeout=2"}, true, true, false},
        KeptAliveCase{"TunnelWhosePostTheCameraCloses", {";timeout=2"}, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeepAliveRefused, IsLoggedOnce)
{
    std::atomic<int> refused{0};
    CameraScript script;
    script.transportReply = "RTP/AVP/TCP;unicast";
    script.sessionParameters = {";timeout=2"};
    script.streaming = [&](FakePeer& peer, uint16_t) {
        while (auto request = peer.readRequest(3000)) {
            if (request->method == "TEARDOWN") {
                peer.reply(*request, 200);
                return;
            }
            // Every request after PLAY except TEARDOWN, keep-alives included, gets 405, and
            // refused counts them.
            peer.reply(*request, 405, "Allow: DESCRIBE, SETUP, PLAY, TEARDOWN\r\n");
            ++refused;
        }
    };
    FakeServer server([&](FakePeer& peer) { serve(peer, script); });
    testing::LogCapture log;
    ClientOptions options;
    options.teardownTimeoutMs = 300;
    Playing playing(options);
    ASSERT_TRUE(playing.start(server.url(), {.overTcp = true}));
    const auto keepAliveLines = [&] {
        std::vector<std::string> found;
        for (const std::string& line : log.lines())
            if (line.find("keep-alive") != std::string::npos)
                found.push_back(line);
        return found;
    };
    testing::runLoopUntil(
        playing.loop, [&] { return refused >= 3 && !keepAliveLines().empty(); }, 10000);
    playing.client.teardown(*playing.session);
    server.join();
    const std::vector<std::string> lines = keepAliveLines();
    ASSERT_EQ(lines.size(), 1u) << "three refusals, one line";
    EXPECT_NE(lines[0].find("405"), std::string::npos) << lines[0];
}

} // namespace
} // namespace rtsp
