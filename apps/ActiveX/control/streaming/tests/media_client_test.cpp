#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/streaming/tests/rtsp_relay.h"
#include "libs/rtsp/tests/fake_peer.h"
#include "libs/rtsp/tests/test_support.h"
#include "platform/base/clock.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using control_test::eventually;
using control_test::FakeHost;
using control_test::Journal;
using control_test::makeParts;
using control_test::RtspRelay;

// Compared whole against the warning text in the PLAY refusal test.
constexpr const wchar_t* kPlayFailed = L"fail to play media session, max server connections may be reached";

// Small 176x144 pictures at 25 fps. Passing std::nullopt for audio gives a video-only camera.
simcam::CameraConfig camera(const std::string& path, simcam::VideoCodec video,
                            std::optional<simcam::AudioCodec> audio = simcam::AudioCodec::Pcmu)
{
    simcam::CameraConfig config;
    config.path = path;
    config.video = video;
    config.audio = audio;
    // Events give each camera a stream besides video and audio, which is why the SETUP counts
    // below reach three.
    config.events = true;
    config.width = 176;
    config.height = 144;
    config.fps = 25;
    return config;
}

// Widens byte by byte, so it is only right for ASCII text, which every URL and password here is.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring relayUrl(const RtspRelay& relay)
{
    // The relay listens on its own port and forwards the fixed path /cam.
    return L"rtsp://127.0.0.1:" + std::to_wstring(relay.port()) + L"/cam";
}

// Milliseconds on the steady clock, used to bound how long stop and shutdown take.
int64_t elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// A stand-in camera on 127.0.0.1 and one client at a time, attached to a headless control.
class MediaClientTest : public ::testing::Test {
protected:
    // All cameras are added before the server starts.
    void startCameras(const std::vector<simcam::CameraConfig>& cameras)
    {
        std::string error;
        for (const auto& config : cameras)
            ASSERT_TRUE(server_.addCamera(config, error)) << error;
        ASSERT_TRUE(server_.start(error)) << error;
    }

    // Two-second connect and reply limits keep the failure cases to a few seconds. The one-second
    // tear-down bounds shutdown when a camera stalls.
    static MediaClientTimeouts shortTimeouts()
    {
        MediaClientTimeouts timeouts;
        timeouts.connectMs = 2000;
        timeouts.replyMs = 2000;
        timeouts.teardownMs = 1000;
        return timeouts;
    }

    // Replaces the journal, host and client. The slow-camera test passes a lambda as the clock so
    // it can move the client's time by hand.
    MediaClient* makeClient(MediaClientTimeouts timeouts = shortTimeouts(), MediaClock::Source clock = {})
    {
        journal_ = std::make_shared<Journal>();
        host_ = std::make_unique<FakeHost>();
        client_ = MediaClient::create(0, makeParts(journal_), timeouts, std::move(clock));
        // The host and client are attached both ways before any setter or start runs.
        host_->attach(client_);
        client_->attachHost(host_.get());
        return client_;
    }

    // Nulling client_ means the call gtest makes after a body that already called TearDown does
    // nothing more.
    void TearDown() override
    {
        if (client_)
            client_->shutdown();
        client_ = nullptr;
    }

    // Polls isPlaying, because the session reaches playing on the client's own thread after start
    // returns.
    bool playing()
    {
        return eventually([this] { return client_->isPlaying(); });
    }
    // Counts video frames the client queued into the journal. Five by default.
    bool videoArrives(size_t count = 5)
    {
        return eventually([&] { return journal_->queuedCount() >= count; });
    }

    simcam::Server server_;
    std::shared_ptr<Journal> journal_;
    std::unique_ptr<FakeHost> host_;
    // Comes from MediaClient::create and is ended through shutdown, not deleted here.
    MediaClient* client_ = nullptr;
};

// The transport is the number given to setTransportType, and path names the simcam camera.
// Credentials are set only when auth is not None.
struct SessionCase {
    int32_t transport;
    const char* path;
    simcam::AuthMode auth;
};

// Nine sessions: each of the three transports against an open, a Basic and a Digest camera.
TEST_F(MediaClientTest, EveryTransportAndAuthenticationReachesPlayingAndDeliversFrames)
{
    auto open = camera("open", simcam::VideoCodec::H264);
    auto basic = camera("basic", simcam::VideoCodec::H264);
    basic.auth = simcam::AuthMode::Basic;
    auto digest = camera("digest", simcam::VideoCodec::H264);
    digest.auth = simcam::AuthMode::Digest;
    for (auto* config : {&basic, &digest}) {
        config->user = "viewer";
        // Basic authentication joins name and password with a colon, so a colon inside the
        // password has to come through intact.
        config->password = "se:cret";
    }
    startCameras({open, basic, digest});

    const SessionCase cases[] = {
        {1, "open", simcam::AuthMode::None},     {1, "basic", simcam::AuthMode::Basic},
        {1, "digest", simcam::AuthMode::Digest}, {2, "open", simcam::AuthMode::None},
        {2, "basic", simcam::AuthMode::Basic},   {2, "digest", simcam::AuthMode::Digest},
        {3, "open", simcam::AuthMode::None},     {3, "basic", simcam::AuthMode::Basic},
        {3, "digest", simcam::AuthMode::Digest},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE("transport " + std::to_string(c.transport) + " " + c.path);
        makeClient();
        client_->setTransportType(c.transport);
        // Every case gets the simcam server's one port as the HTTP port, whichever transport it
        // uses.
        client_->setHttpPort(server_.port());
        if (c.auth != simcam::AuthMode::None) {
            client_->setUserName(L"viewer");
            client_->setPassword(L"se:cret");
        }
        client_->setUrl(wide(server_.url(c.path)).c_str());
        ASSERT_TRUE(client_->start());
        // The host's timer is armed by start and disarmed by stop, checked again after stop.
        EXPECT_TRUE(host_->timerArmed());
        ASSERT_TRUE(playing());
        EXPECT_EQ(client_->getState(), kClientPlaying);
        EXPECT_EQ(client_->videoCodecId(), kVideoH264);
        ASSERT_TRUE(videoArrives());

        // Video starts at a key frame: one access unit of the parameter sets and an IDR picture.
        const auto first = journal_->read<std::vector<int>>([](Journal& j) {
            std::vector<int> types;
            // nalUnitsOf splits the first queued access unit. The low five bits of a unit's first
            // byte are its H.264 type, and an empty unit becomes -1 so the check below fails.
            for (const std::vector<uint8_t>& unit : control_test::nalUnitsOf(j.queued[0].bytes))
                types.push_back(unit.empty() ? -1 : unit[0] & 0x1F);
            return types;
        });
        ASSERT_GE(first.size(), 3u);
        // The first two units must be the parameter sets (7, 8) and the last an IDR slice (5).
        // Anything between them is allowed, and the size check keeps the three indexes in range.
        EXPECT_EQ(std::vector<int>({first[0], first[1], first.back()}), std::vector<int>({7, 8, 5}));
        // G.711 plays in 20 ms pieces.
        ASSERT_TRUE(eventually([&] { return journal_->playedCount() >= 5; }));
        // 160 bytes of one-byte samples at 8000 Hz is 20 ms.
        EXPECT_EQ(journal_->read<size_t>([](Journal& j) { return j.played[0].bytes.size(); }), 160u);
        // Once RTCP synchronised the streams, presentation times are on the client's clock.
        EXPECT_TRUE(eventually([&] {
            const int64_t now = client_->clock().now();
            return journal_->read<bool>([now](Journal& j) {
                const int64_t last = j.queued.back().presentationUs;
                // Presentation times are in microseconds, so the window is two seconds either side
                // of the client's clock.
                return last > now - 2000000 && last < now + 2000000;
            });
        }));
        // Camera events reach the control's queue.
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        record.SWInputSource = static_cast<int32_t>(EventSource::Motion);
        setEventName(record, "Lobby");
        ASSERT_TRUE(server_.sendEvent(c.path, record));
        std::optional<EventRecord> queued;
        // The assignment inside the lambda keeps the popped record so its name can be checked
        // after the wait.
        EXPECT_TRUE(eventually([&] { return (queued = client_->eventQueue().pop()).has_value(); }));
        if (queued) {
            EXPECT_EQ(eventName(*queued), "Lobby");
        }

        EXPECT_TRUE(client_->stop());
        EXPECT_FALSE(host_->timerArmed());
        EXPECT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
        const auto pairs = host_->statusPairs();
        // A fresh host per session sees exactly two status changes: one on reaching playing and
        // one on stopping.
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0], std::make_pair(3, 1)); // playing
        EXPECT_EQ(pairs[1], std::make_pair(1, 3)); // stopped
        // Shuts this client down before the next case's makeClient replaces it.
        TearDown();
    }
}

// A camera of the test's own making sends ten pictures of four slices over UDP, the first one an
// IDR picture behind its parameter sets; the third slice of picture 5 is lost on the way.
TEST_F(MediaClientTest, ALostMiddleSliceDropsThatPictureOnly)
{
    // Picture 5, the sixth, is damaged. The other nine pictures must come out whole.
    constexpr int kPictures = 10;
    constexpr int kSlices = 4;
    constexpr int kDamaged = 5;
    using Bytes = std::vector<uint8_t>;
    std::vector<Bytes> packets;  // RTP packets in sending order
    std::vector<Bytes> pictures; // each picture as one access unit
    // Sequence numbers also advance for the lost packet, so the receiver sees a gap of one.
    uint16_t sequence = 1;
    for (int picture = 0; picture < kPictures; ++picture) {
        std::vector<Bytes> units;
        if (picture == 0)
            units = {{0x67, 0x42, 0x00, 0x1E}, {0x68, 0xCE, 0x06, 0xE2}};
        for (int slice = 0; slice < kSlices; ++slice) {
            // Each 40-byte slice is filled with a byte that depends on the slice index.
            Bytes unit(40, static_cast<uint8_t>(0x10 + slice));
            unit[0] = picture == 0 ? 0x65 : 0x41;
            // The second byte carries a flag on the first slice and the picture index, so no two
            // pictures are alike. A swapped or merged picture would fail the final comparison.
            unit[1] = static_cast<uint8_t>((slice == 0 ? 0x80 : 0) | picture);
            units.push_back(unit);
        }
        Bytes accessUnit;
        for (size_t i = 0; i < units.size(); ++i) {
            // Picture 5 has no parameter sets, so unit index 2 is its third slice.
            const bool lost = picture == kDamaged && i == 2;
            if (!lost)
                packets.push_back(rtsp::testing::makeRtp(96, sequence, static_cast<uint32_t>(picture * 3600),
                                                         i + 1 == units.size(), units[i]));
            ++sequence;
            // The expected access unit puts a four-byte start code before every unit, the way the
            // client is expected to queue it.
            accessUnit.insert(accessUnit.end(), {0, 0, 0, 1});
            accessUnit.insert(accessUnit.end(), units[i].begin(), units[i].end());
        }
        // The damaged picture is left out of the expectation, so pictures ends with nine entries.
        if (picture != kDamaged)
            pictures.push_back(accessUnit);
    }

    rtsp::testing::FakeUdpSender camera;
    rtsp::testing::FakeServer server([&](rtsp::testing::FakePeer& peer) {
        uint16_t clientPort = 0;
        // Answers requests until none arrives within 5 s or TEARDOWN comes.
        while (auto request = peer.readRequest(5000)) {
            const std::string session = "Session: 4711\r\n";
            if (request->method == "DESCRIBE") {
                // A single H.264 video stream whose control URL is relative to Content-Base.
                peer.reply(*request, 200, "Content-Base: rtsp://127.0.0.1/cam/\r\n",
                           rtsp::testing::simpleSdp(
                               "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n"));
            } else if (request->method == "SETUP") {
                const std::string transport = request->header("Transport");
                const size_t at = transport.find("client_port=");
                if (at != std::string::npos)
                    clientPort = static_cast<uint16_t>(std::atoi(transport.c_str() + at + 12));
                // Echoes the client's RTP/RTCP pair and names the fake camera's pair as the server
                // ports.
                peer.reply(*request, 200,
                           session + "Transport: RTP/AVP;unicast;client_port=" + std::to_string(clientPort) +
                               "-" + std::to_string(clientPort + 1) +
                               ";server_port=" + std::to_string(camera.ports.rtpPort) + "-" +
                               std::to_string(camera.ports.rtpPort + 1) + "\r\n");
            } else {
                peer.reply(*request, 200, session);
                // The PLAY reply goes first, then every packet is sent at once to the client's RTP
                // port.
                if (request->method == "PLAY")
                    for (const Bytes& packet : packets)
                        camera.sendRtp(clientPort, packet);
                if (request->method == "TEARDOWN")
                    return;
            }
        }
    });

    makeClient();
    client_->setUrl(wide(server.url()).c_str());
    ASSERT_TRUE(client_->start());
    // Waits for the nine intact pictures.
    EXPECT_TRUE(eventually([&] { return journal_->queuedCount() >= pictures.size(); }));
    // Exactly one picture is counted dropped. Losing one slice does not discard its neighbours.
    EXPECT_EQ(client_->droppedVideoPictures(), 1);
    const std::vector<Bytes> queued = journal_->read<std::vector<Bytes>>([](Journal& j) {
        std::vector<Bytes> units;
        for (const auto& frame : j.queued)
            units.push_back(frame.bytes);
        return units;
    });
    // The queued units must equal the nine expected access units byte for byte and in order.
    EXPECT_EQ(queued, pictures);
    TearDown();
}

// One way a camera cannot be reached: the reason the log gives after the URL, and the tile's words.
struct UnreachableCase {
    // The name labels the trace. The password is given to setPassword. The URL is built from the
    // running server, because its port is only known once it starts.
    const char* name;
    const char* password;
    int32_t transport;
    std::function<std::wstring(const simcam::Server&)> url;
    std::wstring reason;
    std::wstring tile;
};

TEST_F(MediaClientTest, AnUnreachableCameraIsToldWithItsReasonOnceAndAgainWhenItFailsForAnotherReason)
{
    // Video-only JPEG camera that demands Digest with the password "right".
    auto digest = camera("digest", simcam::VideoCodec::Jpeg, std::nullopt);
    digest.auth = simcam::AuthMode::Digest;
    digest.user = "viewer";
    digest.password = "right";
    startCameras({digest, camera("udp-only", simcam::VideoCodec::Jpeg)});
    // The udp-only camera refuses TCP transport, which the case with transport 2 runs into.
    ASSERT_TRUE(server_.setFault("udp-only", simcam::Fault::RefuseTcp, true));
    // A port that was free when asked for, so connecting to it is refused.
    const uint16_t closedPort = testsupport::freeTcpPort();
    ASSERT_NE(closedPort, 0);
    const UnreachableCase cases[] = {
        {"refused", "right", 1,
         [&](const simcam::Server&) {
             return L"rtsp://127.0.0.1:" + std::to_wstring(closedPort) + L"/digest";
         },
         L"connect to 127.0.0.1 failed: Connection refused", L"No answer from the camera"},
        {"wrong path", "right", 1, [](const simcam::Server& server) { return wide(server.url("nothing")); },
         L"DESCRIBE refused: 404 Not Found", L"No such stream"},
        {"wrong password", "wrong", 1,
         [](const simcam::Server& server) { return wide(server.url("digest")); },
         L"DESCRIBE refused: 401 Unauthorized", L"Login refused"},
        {"TCP refused", "", 2, [](const simcam::Server& server) { return wide(server.url("udp-only")); },
         L"SETUP refused: 461 Unsupported Transport", L"Transport refused"},
    };
    // Ignores start's result and waits for the client to settle back to idle after the failed
    // attempt.
    const auto failOnce = [&] {
        client_->start();
        return eventually([&] { return client_->getState() == kClientIdle; });
    };
    for (const UnreachableCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeClient();
        client_->setTransportType(c.transport);
        client_->setUserName(L"viewer");
        // The TCP case passes an empty password. Its camera asks for none.
        client_->setPassword(wide(c.password).c_str());
        const std::wstring url = c.url(server_);
        client_->setUrl(url.c_str());
        ASSERT_TRUE(failOnce());
        EXPECT_FALSE(client_->isPlaying());
        auto message = client_->messages().pop();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->level, kMessageWarning);
        // The message names the URL as given, then the reason after "! ".
        EXPECT_EQ(message->text, L"Fail to connect: " + url + L"! " + c.reason);
        // Besides the message, the tile shows a short text for each reason.
        EXPECT_EQ(client_->connectProblem(), c.tile);
        // The retries fail the same way: nothing more to tell.
        ASSERT_TRUE(failOnce());
        ASSERT_TRUE(failOnce());
        EXPECT_FALSE(client_->messages().pop()) << "no other message, such as a refused PLAY";
        client_->stop();
        // The tile stays through repeated failures and only Stop clears it.
        EXPECT_EQ(client_->connectProblem(), L"") << "the host's Stop clears the tile";
        TearDown();
    }

    // A stream that played re-arms the message; the same camera failing for another reason is told again.
    makeClient();
    client_->setUserName(L"viewer");
    client_->setUrl(wide(server_.url("digest")).c_str());
    for (const wchar_t* password : {L"wrong", L"right", L"wrong"}) {
        client_->setPassword(password);
        if (std::wstring(password) == L"right") {
            client_->start();
            ASSERT_TRUE(playing());
            client_->stop();
            ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
            continue;
        }
        ASSERT_TRUE(failOnce());
        EXPECT_TRUE(client_->messages().pop());
    }
    // A fourth failure for the same reason straight after is not told.
    ASSERT_TRUE(failOnce());
    EXPECT_FALSE(client_->messages().pop());
    // Stopping the whole server turns the 401 into a refused connect, a new reason, so a message
    // is queued.
    server_.stop(); // now refused: another reason
    ASSERT_TRUE(failOnce());
    EXPECT_TRUE(client_->messages().pop());
}

// A MediaURL the control cannot take stops the camera that played, and a start fails as for a
// camera that cannot be reached, told once: the previous camera never plays under the new URL.
TEST_F(MediaClientTest, AUrlThatCannotBeTakenStopsThePreviousCameraAndIsTold)
{
    startCameras({camera("previous", simcam::VideoCodec::Jpeg, std::nullopt)});
    const std::wstring previous = wide(server_.url("previous"));
    // The three refused URLs carry two ports, an IPv6 literal and an unknown scheme.
    const std::wstring port = std::to_wstring(server_.port());
    // The last names the previous camera's address, which the RTSP client alone would reach.
    for (const std::wstring& refused :
         {L"rtsp://127.0.0.1:" + port + L":554/previous", L"rtsp://[::1]:" + port + L"/previous",
          L"schemes://127.0.0.1:" + port + L"/previous"}) {
        SCOPED_TRACE(std::string(refused.begin(), refused.end()));
        makeClient();
        client_->setUrl(previous.c_str());
        client_->start();
        ASSERT_TRUE(playing());
        // setUrl returns the URL it now holds, which is the refused text as given.
        EXPECT_EQ(client_->setUrl(refused.c_str()), refused);
        // Taking the new URL stops the session that was playing.
        EXPECT_TRUE(eventually([&] { return client_->getState() == kClientIdle; })) << "still playing";
        // Snapshot of the previous camera's DESCRIBEs. It must not change, or a start would have
        // reached the old camera.
        const uint64_t described = server_.describeCount("previous").total;
        // Two starts fail, but only one message is queued for them.
        for (int start = 0; start < 2; ++start) {
            client_->start();
            ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
            EXPECT_FALSE(client_->isPlaying());
        }
        auto message = client_->messages().pop();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text, L"Fail to connect: " + refused + L"! the control cannot take this address");
        EXPECT_FALSE(client_->messages().pop());
        EXPECT_EQ(server_.describeCount("previous").total, described);
        TearDown();
    }
}

// One row of the codec table against a simcam stream.
struct CodecCase {
    simcam::VideoCodec video;
    simcam::AudioCodec audio;
    int g722Bitrate;
    int32_t videoId;
    int32_t audioId;
    int32_t ulaw;
    // Bytes in 20 ms: G.711 at 8000 samples is 160, G.726 at 24 and 32 kbit/s is 60 and 80, and
    // G.722 at 64, 56 and 48 kbit/s is 160, 140 and 120 (bitrate × 0.02 / 8).
    size_t piece;         // bytes of one played piece
    // The recorder is always told L16 mono, at 16000 Hz for G.722 and 8000 Hz otherwise.
    int32_t recorderRate; // sample rate the recorder is told
    int32_t deviceRate;   // rate the audio output is opened with
};

TEST_F(MediaClientTest, CodecTableRowsAgainstSimcamStreams)
{
    const CodecCase cases[] = {
        {simcam::VideoCodec::H264, simcam::AudioCodec::Pcmu, 64000, kVideoH264, kAudioPcmu, 1, 160, 8000,
         8000},
        {simcam::VideoCodec::Mpeg4, simcam::AudioCodec::Pcma, 64000, kVideoMpeg4, kAudioPcma, 0, 160, 8000,
         8000},
        {simcam::VideoCodec::Jpeg, simcam::AudioCodec::G726_24, 64000, kVideoMjpeg, kAudioG726_24, 0, 60,
         8000, 8000},
        {simcam::VideoCodec::H263, simcam::AudioCodec::G726_32, 64000, kVideoH263, kAudioG726_32, 0, 80, 8000,
         8000},
        {simcam::VideoCodec::Jpeg, simcam::AudioCodec::G722, 64000, kVideoMjpeg, kAudioG722_64, 0, 160, 16000,
         16000},
        {simcam::VideoCodec::Jpeg, simcam::AudioCodec::G722, 56000, kVideoMjpeg, kAudioG722_56, 0, 140, 16000,
         16000},
        {simcam::VideoCodec::Jpeg, simcam::AudioCodec::G722, 48000, kVideoMjpeg, kAudioG722_48, 0, 120, 16000,
         16000},
    };
    // Camera i is named "cam" plus its row index. The G.722 bitrate is copied from the row into
    // each camera.
    std::vector<simcam::CameraConfig> cameras;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cameras.push_back(camera("cam" + std::to_string(i), cases[i].video, cases[i].audio));
        cameras.back().g722Bitrate = cases[i].g722Bitrate;
    }
    // The L16 camera has no row. It is only checked for its codec id and for audio being played.
    auto l16 = camera("l16", simcam::VideoCodec::Jpeg, simcam::AudioCodec::L16);
    cameras.push_back(l16);
    startCameras(cameras);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const CodecCase& c = cases[i];
        SCOPED_TRACE("camera " + std::to_string(i));
        makeClient();
        client_->setUrl(wide(server_.url("cam" + std::to_string(i))).c_str());
        client_->start();
        ASSERT_TRUE(playing());
        EXPECT_EQ(client_->videoCodecId(), c.videoId);
        EXPECT_EQ(client_->audioCodecId(), c.audioId);
        // Only the PCMU row expects the flag set.
        EXPECT_EQ(client_->ulawFlag(), c.ulaw);
        ASSERT_TRUE(videoArrives(3));
        // The first queued picture must be a key frame.
        EXPECT_EQ(journal_->read<int32_t>([](Journal& j) { return j.queued[0].nonKey; }), 0);
        ASSERT_TRUE(eventually([&] { return journal_->playedCount() >= 3; }));
        // read is used for its lock around the journal. The returned true is not used.
        journal_->read<bool>([&](Journal& j) {
            EXPECT_EQ(j.played[0].bytes.size(), c.piece);
            // Pieces follow each other by 20 ms on one clock: exactly on the camera's time before
            // RTCP (when the playout time is the frame's own), smoothed a little on the client's
            // clock after; the sender report may come between two of the first three pieces.
            const auto raw = [](const control_test::AudioPiece& piece) {
                // A piece whose playout time equals its frame time was timed before RTCP
                // synchronisation.
                return piece.playoutUs == piece.timeUs;
            };
            // Compares two pieces on the same clock. Raw, raw, smoothed takes pieces 0 and 1. Raw,
            // smoothed, smoothed takes 1 and 2, on the premise of one sender report at most within
            // the first three.
            const size_t pair = raw(j.played[0]) == raw(j.played[1]) ? 0 : 1;
            const int64_t step = j.played[pair + 1].playoutUs - j.played[pair].playoutUs;
            if (raw(j.played[pair])) {
                EXPECT_EQ(step, 20000);
            } else {
                // After synchronisation the step is smoothed, so 15 to 25 ms is accepted.
                EXPECT_NEAR(step, 20000, 5000);
            }
            EXPECT_EQ(j.recorderAudioType, kAudioL16);
            EXPECT_EQ(j.recorderSampleRate, c.recorderRate);
            EXPECT_EQ(j.recorderChannels, 1);
            EXPECT_EQ(j.openedRate, c.deviceRate);
            return true;
        });
        TearDown();
    }
    SCOPED_TRACE("linear PCM");
    makeClient();
    client_->setUrl(wide(server_.url("l16")).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    EXPECT_EQ(client_->audioCodecId(), kAudioL16);
    ASSERT_TRUE(eventually([&] { return journal_->playedCount() >= 2; }));
}

TEST_F(MediaClientTest, H2632000IsIgnoredAndTheStreamPlaysSoundOnlyUntilTheHealthCheckReconnects)
{
    startCameras({camera("cam", simcam::VideoCodec::H263, simcam::AudioCodec::Pcmu)});
    RtspRelay::Options options;
    options.cameraPort = server_.port();
    // The relay rewrites the camera's H263-1998 payload name to H263-2000, which the client does
    // not take.
    options.replaceFrom = "H263-1998";
    options.replaceTo = "H263-2000";
    RtspRelay relay(options);
    makeClient();
    client_->setUrl(relayUrl(relay).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    EXPECT_EQ(client_->videoCodecId(), kVideoNone);
    ASSERT_TRUE(eventually([&] { return journal_->playedCount() >= 3; }));
    // Sound plays, but no video frame is ever queued.
    EXPECT_EQ(journal_->queuedCount(), 0u);
    // The unsupported video stream is not set up at all.
    EXPECT_EQ(relay.requests("SETUP").size(), 2u); // audio and events
    // onTimer returns true when the check ends the session. Here the checks are counted with no
    // waiting between them: nine return false and the tenth reconnects.
    for (int second = 1; second < 10; ++second)
        EXPECT_FALSE(client_->onTimer()) << second;
    EXPECT_TRUE(client_->onTimer()); // ten checks without video
    EXPECT_TRUE(playing());
    // The reconnect is seen as a second DESCRIBE through the relay.
    EXPECT_EQ(relay.requests("DESCRIBE").size(), 2u);
}

TEST_F(MediaClientTest, ForceMulticastAsksForClientPortsFrom18888)
{
    std::string error;
    // The camera is made on its own only to supply its SDP. The relay serves that SDP without
    // forwarding to any camera.
    auto source =
        simcam::Camera::create(camera("cam", simcam::VideoCodec::H264), simcam::wallClockUs(), error);
    ASSERT_TRUE(source) << error;
    // The relay refuses SETUP itself, so nothing is sent to a multicast group.
    RtspRelay::Options options;
    options.sdp = source->sdp("127.0.0.1");
    RtspRelay relay(options);
    makeClient();
    client_->setForceMulticast(true);
    client_->setUrl(relayUrl(relay).c_str());
    client_->start();
    // The client goes on to SETUP all three streams even though each one is refused.
    ASSERT_TRUE(eventually([&] { return relay.requests("SETUP").size() == 3; }));
    const auto setups = relay.requests("SETUP");
    ASSERT_EQ(setups.size(), 3u);
    // Each stream asks for the next even/odd pair, two ports after the last.
    const char* ports[] = {"client_port=18888-18889", "client_port=18890-18891", "client_port=18892-18893"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(setups[i].find("multicast"), std::string::npos) << setups[i];
        EXPECT_NE(setups[i].find(ports[i]), std::string::npos) << setups[i];
    }
}

TEST_F(MediaClientTest, TwoPlayRefusalsInARowQueueOneMessage)
{
    auto refusing = camera("cam", simcam::VideoCodec::Jpeg, std::nullopt);
    startCameras({refusing});
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::RefusePlay, true));
    makeClient();
    client_->setUrl(wide(server_.url("cam")).c_str());
    // Both attempts are refused at PLAY, and only one message results.
    for (int attempt = 0; attempt < 2; ++attempt) {
        client_->start();
        ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
    }
    auto message = client_->messages().pop();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->level, kMessageWarning);
    EXPECT_EQ(message->text, kPlayFailed);
    EXPECT_FALSE(client_->messages().pop());

    // A successful PLAY re-arms the message.
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::RefusePlay, false));
    client_->start();
    ASSERT_TRUE(playing());
    client_->stop();
    ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
    // After a PLAY succeeded, a new refusal queues a message again.
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::RefusePlay, true));
    client_->start();
    ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
    EXPECT_TRUE(client_->messages().pop());
}

TEST_F(MediaClientTest, ACameraThatStopsSendingIsReconnectedAfterTenHealthChecks)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg)});
    makeClient();
    client_->setUrl(wide(server_.url("cam")).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    ASSERT_TRUE(videoArrives());
    // onTimer reports false while frames keep coming. The frame rate is known by then.
    EXPECT_FALSE(client_->onTimer()); // frames came: healthy
    EXPECT_GT(client_->frameRate(), 0);

    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::StopSending, true));
    // Checks paced like the worker's, only faster: frames already on their way when the camera went
    // quiet still come in during the first of them; the tenth check after the last frame stops. A
    // frame counted before it is queued: one queued between two checks was counted by the second;
    // one queued during a check may be counted by it or by the next.
    int checks = 0;
    int lastWithFrames = 0;
    bool lastFrameDuringACheck = false;
    // queued holds the count seen after the previous check, so frames that came while sleeping
    // show up as a change by the next check.
    size_t queued = journal_->queuedCount();
    for (bool stopped = false; !stopped;) {
        ASSERT_LT(checks, 100) << "never stopped";
        // 50 ms between checks, and at most 100 of them before the test fails.
        platform::sleepMs(50);
        const size_t beforeCheck = journal_->queuedCount();
        stopped = client_->onTimer();
        const size_t afterCheck = journal_->queuedCount();
        ++checks;
        // Marks this check as the last that saw frames, whether they came before it or during it.
        if (beforeCheck != queued || afterCheck != beforeCheck) {
            lastWithFrames = checks;
            lastFrameDuringACheck = afterCheck != beforeCheck;
        }
        queued = afterCheck;
        if (!stopped) {
            ASSERT_TRUE(client_->isPlaying()) << checks;
        }
    }
    if (lastFrameDuringACheck) {
        // A frame queued during a check may have been counted by that check or the next, so
        // stopping may come 10 or 11 checks later.
        EXPECT_GE(checks - lastWithFrames, 10);
        EXPECT_LE(checks - lastWithFrames, 11);
    } else {
        EXPECT_EQ(checks - lastWithFrames, 10);
    }
    const size_t before = journal_->queuedCount();
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::StopSending, false));
    ASSERT_TRUE(playing());
    EXPECT_TRUE(eventually([&] { return journal_->queuedCount() > before + 3; }));
    // One queue initialisation for the first session and one for the reconnect.
    EXPECT_EQ(journal_->read<int>([](Journal& j) { return j.queueInits; }), 2);
}

// The worker's cycles on a busy machine come a little over a second apart, on the client's clock
// here; a camera sending a picture every few seconds leaves every other cycle, at most, without
// one. Ten cycles in a row that saw none would reconnect it.
TEST_F(MediaClientTest, ACameraThatSendsAPictureEveryFewSecondsIsNotTakenForLost)
{
    simcam::CameraConfig slow = camera("cam", simcam::VideoCodec::Jpeg);
    slow.fps = 2; // a picture half a second apart in real time: never two within one check
    startCameras({slow});
    // The client's clock starts at one second and only moves when check moves it.
    std::atomic<int64_t> nowUs{1'000'000};
    makeClient(shortTimeouts(), [&nowUs] { return nowUs.load(); });
    client_->setUrl(wide(server_.url("cam")).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    const auto check = [&] {
        // Each check is 1.2 s on the client's clock: statistics run first, then the health check.
        nowUs += 1'200'000;
        client_->updateStatistics();
        return client_->onTimer();
    };
    ASSERT_TRUE(videoArrives(1));
    ASSERT_FALSE(check()); // the statistics' first run only notes the time
    // Six real pictures, each followed by two checks. Neither check may count the camera lost.
    for (int picture = 1; picture <= 6; ++picture) {
        ASSERT_TRUE(videoArrives(journal_->queuedCount() + 1));
        ASSERT_FALSE(check()) << "taken for lost at the check after picture " << picture;
        ASSERT_FALSE(check()) << "taken for lost at the second check after picture " << picture;
    }
    // A single queue initialisation means no reconnect happened.
    EXPECT_EQ(journal_->read<int>([](Journal& j) { return j.queueInits; }), 1);
}

TEST_F(MediaClientTest, ACameraThatClosesTheConnectionIsReconnectedAtTheNextCheck)
{
    // One port kept for all three transports, so the URL and the HTTP port point at the same place
    // each time.
    const uint16_t port = testsupport::freeTcpPort();
    ASSERT_NE(port, 0);
    for (const int32_t transport : {1, 2, 3}) {
        SCOPED_TRACE("transport " + std::to_string(transport));
        std::string error;
        // A new server is built each round on the fixed port, and its destruction ends the camera.
        auto gone = std::make_unique<simcam::Server>(simcam::ServerOptions{.port = port});
        ASSERT_TRUE(gone->addCamera(camera("cam", simcam::VideoCodec::Jpeg), error)) << error;
        ASSERT_TRUE(gone->start(error)) << error;
        makeClient();
        client_->setTransportType(transport);
        client_->setHttpPort(port);
        client_->setUrl(wide(gone->url("cam")).c_str());
        client_->start();
        ASSERT_TRUE(playing());
        ASSERT_TRUE(videoArrives());
        EXPECT_FALSE(client_->onTimer());

        gone.reset(); // the camera's process ends: its connections close
        // A stream that merely went quiet would need ten checks without a picture.
        int checks = 0;
        bool stopped = false;
        // At most five checks 200 ms apart, half the ten a quiet stream would need.
        while (!stopped && checks < 5) {
            platform::sleepMs(200);
            stopped = client_->onTimer();
            ++checks;
        }
        EXPECT_TRUE(stopped) << "still playing after " << checks << " checks";
        // The reconnect that follows is refused, because nothing listens any more, and the client
        // ends idle.
        EXPECT_TRUE(eventually([&] { return client_->getState() == kClientIdle; })); // refused
        // Shut down here, not in TearDown, so the next round's makeClient starts from a client
        // that has ended. The null pointer makes the fixture's TearDown do nothing.
        client_->shutdown();
        client_ = nullptr;
    }
}

TEST_F(MediaClientTest, AStreamThatFailsIsTriedAgainEverySixthSecondAnnouncingOnReconnect)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg, std::nullopt)});
    makeClient();
    client_->setUrl(L"rtsp://127.0.0.1:1/nobody"); // nothing listens on port 1
    const int64_t startedMs = platform::tickMs();
    client_->start();
    // The first reconnect announcement may take up to 20 s. It must not come earlier than one
    // cadence period, with 100 ms of slack.
    ASSERT_TRUE(eventually([&] { return host_->reconnects() == 1; }, 20000));
    EXPECT_GE(platform::tickMs() - startedMs, ReconnectCadence::kPeriodMs - 100) << "tried again too soon";
    for (int check = 0; check < 3; ++check)
        EXPECT_FALSE(client_->onTimer()) << "the health check leaves the tries to the session";
    // Changing the URL while the session keeps retrying lets the next try reach the real camera.
    client_->setUrl(wide(server_.url("cam")).c_str());
    ASSERT_TRUE(eventually([&] { return client_->isPlaying(); }, 20000));
    // The successful try is announced as the second reconnect.
    EXPECT_EQ(host_->reconnects(), 2);
}

TEST_F(MediaClientTest, StopAndShutdownReturnWhenTheCameraNeverAnswers)
{
    startCameras({camera("stalled", simcam::VideoCodec::Jpeg), camera("later", simcam::VideoCodec::Jpeg)});
    ASSERT_TRUE(server_.setFault("stalled", simcam::Fault::StallAnswers, true));

    SCOPED_TRACE("stalled before DESCRIBE is answered");
    // Its reply time-out is far beyond the bounds here: only the stop can end the connect.
    MediaClientTimeouts patient = shortTimeouts();
    // A ten-minute reply limit leaves the stop as the only way out of the unanswered DESCRIBE.
    patient.replyMs = 600000;
    makeClient(patient);
    client_->setUrl(wide(server_.url("stalled")).c_str());
    client_->start();
    ASSERT_TRUE(eventually([&] { return server_.requestCount("stalled") > 0; })) << "DESCRIBE arrived";
    EXPECT_TRUE(client_->stop());
    EXPECT_TRUE(eventually([&] { return client_->getState() == kClientIdle; })) << "the connect ended";
    auto began = std::chrono::steady_clock::now();
    client_->shutdown();
    client_ = nullptr;
    // Six seconds bounds shutdown both after a stopped connect and when stalling while playing.
    EXPECT_LT(elapsedMs(began), 6000);

    SCOPED_TRACE("stalled while playing");
    makeClient();
    client_->setUrl(wide(server_.url("later")).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    // The stall begins while playing, so the TEARDOWN sent by shutdown goes unanswered.
    ASSERT_TRUE(server_.setFault("later", simcam::Fault::StallAnswers, true));
    began = std::chrono::steady_clock::now();
    client_->shutdown(); // TEARDOWN waits 1 s at most
    client_ = nullptr;
    EXPECT_LT(elapsedMs(began), 6000);
}

// A client left to a thread that did not end; kept reachable for the rest of the run.
MediaClient* volatile abandonedClient = nullptr;

TEST_F(MediaClientTest, AStreamingThreadThatDoesNotEndIsAbandonedAndTheClientLeftToIt)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg, std::nullopt)});
    MediaClientTimeouts timeouts = shortTimeouts();
    // Shutdown waits only 200 ms for the streaming thread before giving it up.
    timeouts.streamingJoinMs = 200;
    makeClient(timeouts);
    client_->setUrl(wide(server_.url("cam")).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    ASSERT_TRUE(videoArrives(1));
    {
        std::lock_guard lock(journal_->mutex);
        // Set under the journal's mutex. The streaming thread's next push then blocks until it is
        // released, and pushBlocked shows it got there.
        journal_->blockPushes = true;
    }
    ASSERT_TRUE(eventually([&] { return journal_->read<bool>([](Journal& j) { return j.pushBlocked; }); }));
    const auto began = std::chrono::steady_clock::now();
    // client_ is cleared first so TearDown does not shut the client down a second time.
    MediaClient* client = client_;
    client_ = nullptr;
    client->shutdown();
    EXPECT_LT(elapsedMs(began), 3000);
    // Stored in the global so the client stays reachable while the stuck thread can still use it.
    abandonedClient = client;
    // The stuck thread may go on: the client it uses still exists.
    journal_->releasePushes();
    // Once released, the thread finishes and the client reaches idle.
    EXPECT_TRUE(eventually([&] { return client->getState() == kClientIdle; }));
}

TEST_F(MediaClientTest, TheSoundIsReceivedWithOrWithoutAnAudioDevice)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg, simcam::AudioCodec::Pcma)});
    // The journal's audio output reports either no device or opened, set before start.
    for (int32_t openResult : {AudioOutput::kNoDevice, AudioOutput::kOpened}) {
        SCOPED_TRACE(openResult == AudioOutput::kOpened ? "with a device" : "without a device");
        RtspRelay::Options options;
        options.cameraPort = server_.port();
        RtspRelay relay(options);
        makeClient();
        journal_->audioOpenResult = openResult;
        client_->setUrl(relayUrl(relay).c_str());
        client_->start();
        ASSERT_TRUE(playing());
        // The audio stream is set up even without a device.
        EXPECT_EQ(relay.requests("SETUP").size(), 3u);
        EXPECT_EQ(client_->audioCodecId(), kAudioPcma);
        // Audio frames are counted as received in both cases, but the journal only sees them
        // played when a device opened.
        EXPECT_TRUE(eventually([&] { return MediaClientProbe::audioFrames(*client_) > 0; }));
        const bool played = journal_->read<bool>([](Journal& j) { return !j.played.empty(); });
        EXPECT_EQ(played, openResult == AudioOutput::kOpened);
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        ASSERT_TRUE(server_.sendEvent("cam", record));
        // Events still reach the queue with or without a device.
        EXPECT_TRUE(eventually([&] { return client_->eventQueue().pop().has_value(); }));
        TearDown();
    }
}

TEST_F(MediaClientTest, AStartDuringASlowTearDownReconnectsWhenItEnds)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg, std::nullopt)});
    RtspRelay::Options options;
    options.cameraPort = server_.port();
    RtspRelay relay(options);
    // The tear-down outlasts start()'s own wait of one second.
    MediaClientTimeouts timeouts = shortTimeouts();
    // Three seconds of tear-down is longer than the one second start waits for it.
    timeouts.teardownMs = 3000;
    makeClient(timeouts);
    client_->setUrl(relayUrl(relay).c_str());
    client_->start();
    ASSERT_TRUE(playing());
    // TEARDOWN goes unanswered and takes its whole time-out.
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::StallAnswers, true));
    const uint64_t requestsBeforeStop = server_.requestCount("cam");
    client_->stop();
    // Waits until the camera has the TEARDOWN, then lifts the fault. The client is still waiting
    // out its time-out, so it is in the stopping state.
    ASSERT_TRUE(eventually([&] { return server_.requestCount("cam") > requestsBeforeStop; })) << "TEARDOWN";
    ASSERT_TRUE(server_.setFault("cam", simcam::Fault::StallAnswers, false));
    ASSERT_EQ(client_->getState(), kClientStopping);
    // start accepts during stopping and connects once the tear-down ends, seen as a second
    // DESCRIBE.
    EXPECT_TRUE(client_->start());
    ASSERT_TRUE(playing());
    EXPECT_EQ(relay.requests("DESCRIBE").size(), 2u);
}

TEST_F(MediaClientTest, StartWhileConnectingOrPlayingChangesNothing)
{
    startCameras({camera("cam", simcam::VideoCodec::Jpeg, std::nullopt)});
    RtspRelay::Options options;
    options.cameraPort = server_.port();
    RtspRelay relay(options);
    makeClient();
    client_->setUrl(relayUrl(relay).c_str());
    EXPECT_TRUE(client_->start());
    // A start while connecting and one while playing both return true and change nothing.
    EXPECT_TRUE(client_->start());
    ASSERT_TRUE(playing());
    EXPECT_TRUE(client_->start());
    EXPECT_EQ(client_->getState(), kClientPlaying);
    // Once the session has ended, whatever the starts did shows: one connect, one play, one stop.
    client_->stop();
    ASSERT_TRUE(eventually([&] { return client_->getState() == kClientIdle; }));
    EXPECT_EQ(relay.requests("DESCRIBE").size(), 1u);
    EXPECT_EQ(relay.requests("PLAY").size(), 1u);
    // Only the one playing status and the one stopped status were reported.
    EXPECT_EQ(host_->statusPairs(), (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {1, 3}}));
}

} // namespace
