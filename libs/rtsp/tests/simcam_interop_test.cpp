// The client against the stand-in camera over real sockets: every codec simcam serves, over RTP
// on UDP, interleaved in the RTSP connection, RTSP tunnelled over HTTP and multicast (in a private
// network namespace), with frame sizes, payloads and presentation times checked; authentication;
// session liveness; a stalled, silent, malformed-sending and time-stamp-jumping camera.
#include "apps/ActiveX/audio/speech_codec.h"
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/tests/picture_decoder.h"
#include "libs/rtsp/tests/test_support.h"
#include "shared/event_record.h"
#include "tools/simcam/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>

namespace rtsp {
namespace {

using simcam::AudioCodec;
using simcam::VideoCodec;
using testing::CollectingSink;
using Frames = std::vector<CollectingSink::Frame>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "pa55:word";
constexpr int64_t kMaxFirstPacketDelayUs = 3000000; // generous: a loaded machine may be slow to start

enum class Transport { Udp, Tcp, Http, Multicast };

// One camera of the codec table: its video, its audio (with what a 20 ms payload holds and how
// clean the decoded 440 Hz tone must be) and whether it carries events.
struct CodecCase {
    const char* path;
    VideoCodec video;
    const char* videoName;
    const char* videoDecoder; // libavcodec's
    AudioCodec audio;
    const char* audioName;
    int g722Bitrate; // announced in the fmtp and read back by the client
    size_t audioBytes;
    double minToneSnrDb;
    bool events;
    uint32_t ticksBeforeWrap; // every RTP time stamp of the camera starts this far below 2^32
};

// Video wraps 0.5 s after the start (before the first sender report), or audio 1.25 s after it
// (after the report).
constexpr uint32_t kVideoWrapsEarly = 45000;
constexpr uint32_t kAudioWrapsLate = 10000;

const CodecCase kCodecCases[] = {
    {"h264", VideoCodec::H264, "H264", "h264", AudioCodec::Pcmu, "PCMU", 0, 160, 30, true, kVideoWrapsEarly},
    {"mp4v", VideoCodec::Mpeg4, "MP4V-ES", "mpeg4", AudioCodec::Pcma, "PCMA", 0, 160, 30, false,
     kAudioWrapsLate},
    {"jpeg", VideoCodec::Jpeg, "JPEG", "mjpeg", AudioCodec::G726_24, "G726-24", 0, 60, 20, false,
     kVideoWrapsEarly},
    {"h263", VideoCodec::H263, "H263-1998", "h263p", AudioCodec::G726_32, "G726-32", 0, 80, 30, true,
     kAudioWrapsLate},
    {"g722-64", VideoCodec::H264, "H264", "h264", AudioCodec::G722, "G722", 64000, 160, 40, false,
     kVideoWrapsEarly},
    {"g722-56", VideoCodec::Mpeg4, "MP4V-ES", "mpeg4", AudioCodec::G722, "G722", 56000, 140, 35, false,
     kAudioWrapsLate},
    {"g722-48", VideoCodec::Jpeg, "JPEG", "mjpeg", AudioCodec::G722, "G722", 48000, 120, 30, false,
     kVideoWrapsEarly},
    {"l16", VideoCodec::H263, "H263-1998", "h263p", AudioCodec::L16, "L16", 0, 320, 50, true,
     kAudioWrapsLate},
};

int receiveBufferFor(const std::string& medium)
{
    return medium == "video" ? 2000000 : medium == "audio" ? 100000 : 8192;
}

size_t sinkRoomFor(const std::string& medium)
{
    return medium == "video" ? 819196 : 4096;
}

// Where simcam's RTP time stamps stand on its wall clock: every stream starts at base when the
// server is created, and a jump fault moves later time stamps jumpUs ahead.
struct CameraClock {
    int64_t startWallUs = 0;
    uint32_t base = 0;
    int64_t jumpUs = 0;

    int64_t wallUs(uint32_t timestamp, uint32_t clockRate, int64_t receivedUs) const
    {
        const int64_t us =
            startWallUs + static_cast<int64_t>(static_cast<uint32_t>(timestamp - base)) * 1000000 / clockRate;
        return jumpUs != 0 && us > receivedUs + jumpUs / 2 ? us - jumpUs : us;
    }
};

simcam::CameraConfig cameraConfig(const char* path, VideoCodec video, std::optional<AudioCodec> audio,
                                  uint32_t ticksBeforeWrap)
{
    simcam::CameraConfig config;
    config.path = path;
    config.video = video;
    config.audio = audio;
    config.width = kWidth;
    config.height = kHeight;
    config.timestampBase = 0u - ticksBeforeWrap;
    return config;
}

// The first sender report a second after the first packet, so that frames come before it.
const simcam::ServerOptions kReportAfterASecond{.firstReportDelayUs = 1000000};

// A started simcam and the wall-clock moment its time stamps count from.
struct SimcamServer {
    explicit SimcamServer(const std::vector<simcam::CameraConfig>& configs,
                          simcam::ServerOptions options = {})
    {
        server = std::make_unique<simcam::Server>(options);
        clockStartUs = server->startWallClockUs();
        std::string error;
        for (const auto& config : configs)
            if (!server->addCamera(config, error))
                ADD_FAILURE() << error;
        started = server->start(error);
        EXPECT_TRUE(started) << error;
    }
    CameraClock clock(uint32_t ticksBeforeWrap) const { return {clockStartUs, 0u - ticksBeforeWrap, 0}; }

    std::unique_ptr<simcam::Server> server;
    int64_t clockStartUs = 0;
    bool started = false;
};

// One client playing one camera, a sink per medium.
struct Viewer {
    Viewer(EventLoop& loop, ClientOptions options) : client(loop, std::move(options)) {}

    bool play(const std::string& url, Transport transport, const std::string& user = "",
              const std::string& password = "")
    {
        auto sdp = client.describe(url, user, password);
        session = sdp ? Session::create(*sdp, client.baseUrl()) : nullptr;
        if (!session)
            return false;
        for (size_t i = 0; i < session->trackCount(); ++i) {
            Track& track = session->track(i);
            track.setReceiveBufferSize(receiveBufferFor(track.mediumName()));
            SetupOptions options;
            options.overTcp = transport == Transport::Tcp || transport == Transport::Http;
            options.multicast = transport == Transport::Multicast;
            if (options.multicast) // the ports the control asks for when multicast is forced
                options.clientPort = static_cast<uint16_t>(18888 + 2 * i);
            if (!client.setup(*session, track, options))
                return false;
            tracks[track.mediumName()] = &track;
            sinks[track.mediumName()] =
                std::make_unique<CollectingSink>(track.receiver(), sinkRoomFor(track.mediumName()));
        }
        if (!client.play(*session))
            return false;
        for (auto& [medium, sink] : sinks)
            sink->start();
        return true;
    }

    const Frames& frames(const std::string& medium) const { return sinks.at(medium)->frames; }
    size_t synchronisedFrames(const std::string& medium) const
    {
        const Frames& all = frames(medium);
        return std::count_if(all.begin(), all.end(), [](const auto& f) { return f.info.synchronisedByRtcp; });
    }

    RtspClient client;
    std::unique_ptr<Session> session;
    std::map<std::string, Track*> tracks;
    std::map<std::string, std::unique_ptr<CollectingSink>> sinks;
};

// Presentation times: before the first sender report the local clock at the first packet plus
// the time-stamp difference (exactly), afterwards the camera's clock; time stamps advance by
// whole frame intervals (0: any amount). Across the change of clocks the time may step back by
// the first packet's delay, so monotony is checked within each clock.
void expectPresentationTimes(const Frames& frames, uint32_t clockRate, const CameraClock& camera,
                             uint32_t intervalTicks, bool sharedTimestamps, size_t minBefore, size_t minAfter)
{
    const double tick = 1e6 / clockRate;
    const double tolerance = tick + 500;
    size_t before = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameInfo& frame = frames[i].info;
        const int64_t cameraUs = camera.wallUs(frame.rtpTimestamp, clockRate, frames[i].receivedUs);
        if (frame.synchronisedByRtcp) {
            ASSERT_NEAR(frame.presentationTimeUs, cameraUs, tolerance)
                << "frame " << i << " on the camera's clock";
        } else {
            ++before;
        }
        if (i == 0) {
            ASSERT_FALSE(frame.synchronisedByRtcp) << "no sender report before the first frame";
            EXPECT_GE(frame.presentationTimeUs, cameraUs - tolerance) << "local clock at the first packet";
            EXPECT_LE(frame.presentationTimeUs, frames[0].receivedUs);
            EXPECT_LE(frame.presentationTimeUs, cameraUs + kMaxFirstPacketDelayUs);
            continue;
        }
        const FrameInfo& previous = frames[i - 1].info;
        ASSERT_FALSE(previous.synchronisedByRtcp && !frame.synchronisedByRtcp) << "frame " << i;
        const int64_t ticks = static_cast<int32_t>(frame.rtpTimestamp - previous.rtpTimestamp);
        ASSERT_GE(ticks, sharedTimestamps ? 0 : std::max<int64_t>(intervalTicks, 1)) << "frame " << i;
        if (intervalTicks != 0) {
            ASSERT_EQ(ticks % intervalTicks, 0) << "frame " << i;
        }
        if (previous.synchronisedByRtcp == frame.synchronisedByRtcp) {
            ASSERT_NEAR(frame.presentationTimeUs - previous.presentationTimeUs, ticks * tick,
                        frame.synchronisedByRtcp ? tolerance : 1.0)
                << "frame " << i;
        }
    }
    EXPECT_GE(before, minBefore);
    EXPECT_GE(frames.size() - before, minAfter);
}

bool wraps(const Frames& frames)
{
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].info.rtpTimestamp < frames[i - 1].info.rtpTimestamp)
            return true;
    return false;
}

void expectWholeFrames(const Frames& frames)
{
    for (const auto& frame : frames) {
        ASSERT_EQ(frame.info.size, frame.bytes.size());
        ASSERT_EQ(frame.info.truncatedBytes, 0u);
    }
}

// Every frame decodes to a picture of the camera's size; H264 comes as one NAL unit per frame
// without a start code (the NAL units of one access unit share a time stamp).
void expectVideoDecodes(const Frames& frames, VideoCodec codec, const char* decoderName)
{
    expectWholeFrames(frames);
    testing::PictureDecoder decoder(decoderName);
    ASSERT_TRUE(decoder.opened()) << decoderName;
    std::vector<uint8_t> unit;
    size_t units = 0, pictures = 0, largest = 0;
    auto decodeUnit = [&](std::vector<testing::DecodedPicture> decoded) {
        for (const auto& picture : decoded) {
            EXPECT_TRUE(picture.ok);
            EXPECT_EQ(picture.width, kWidth);
            EXPECT_EQ(picture.height, kHeight);
            ++pictures;
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t>& bytes = frames[i].bytes;
        ASSERT_FALSE(bytes.empty());
        largest = std::max(largest, bytes.size());
        if (codec != VideoCodec::H264) {
            decodeUnit(decoder.decode(bytes.data(), bytes.size()));
            ++units;
            continue;
        }
        const int type = bytes[0] & 0x1f;
        ASSERT_EQ(bytes[0] & 0x80, 0) << "frame " << i;
        ASSERT_TRUE(type >= 1 && type <= 23) << "frame " << i << " is one NAL unit, type " << type;
        if (!unit.empty() && frames[i].info.rtpTimestamp != frames[i - 1].info.rtpTimestamp) {
            decodeUnit(decoder.decode(unit.data(), unit.size()));
            ++units;
            unit.clear();
        }
        unit.insert(unit.end(), {0, 0, 0, 1});
        unit.insert(unit.end(), bytes.begin(), bytes.end());
    }
    if (!unit.empty()) {
        decodeUnit(decoder.decode(unit.data(), unit.size()));
        ++units;
    }
    decodeUnit(decoder.flush());
    EXPECT_EQ(decoder.errors(), 0);
    EXPECT_EQ(pictures, units);
    EXPECT_GT(largest, 1400u) << "some frames came in several packets";
}

std::optional<SpeechCodecSettings> speechSettings(AudioCodec codec, int g722Bitrate)
{
    switch (codec) {
    case AudioCodec::Pcmu:
        return SpeechCodecSettings{kSpeechG711, 1, 8000, 160, 160};
    case AudioCodec::Pcma:
        return SpeechCodecSettings{kSpeechG711, 0, 8000, 160, 160};
    case AudioCodec::G726_24:
        return SpeechCodecSettings{kSpeechG726, 2, 8000, 160, 60};
    case AudioCodec::G726_32:
        return SpeechCodecSettings{kSpeechG726, 0, 8000, 160, 80};
    case AudioCodec::G722: {
        const uint16_t kind = g722Bitrate == 64000 ? 0 : g722Bitrate == 56000 ? 1 : 2;
        return SpeechCodecSettings{kSpeechG722, kind, 16000, 320, static_cast<uint16_t>(g722Bitrate / 400)};
    }
    case AudioCodec::L16:
        break;
    }
    return std::nullopt;
}

// Signal-to-noise ratio of a sine of the given frequency fitted to the samples.
double toneSnrDb(const std::vector<int16_t>& pcm, int sampleRate, double hz)
{
    const size_t n = pcm.size();
    double mean = 0, sine = 0, cosine = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        mean += pcm[i];
        sine += pcm[i] * std::sin(phase);
        cosine += pcm[i] * std::cos(phase);
    }
    mean /= n;
    sine *= 2.0 / n;
    cosine *= 2.0 / n;
    double noise = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        const double error = pcm[i] - mean - sine * std::sin(phase) - cosine * std::cos(phase);
        noise += error * error;
    }
    const double signal = (sine * sine + cosine * cosine) / 2 * n;
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Payloads of the codec's size; the longest gap-free run decodes (with the control's own speech
// decoders) to simcam's 440 Hz tone.
void expectAudioTone(const Frames& frames, const CodecCase& c)
{
    expectWholeFrames(frames);
    for (const auto& frame : frames)
        ASSERT_EQ(frame.bytes.size(), c.audioBytes);
    size_t runStart = 0, runLength = 0;
    for (size_t i = 0, start = 0; i < frames.size(); ++i) {
        if (i > 0 && frames[i].info.rtpTimestamp - frames[i - 1].info.rtpTimestamp != 160)
            start = i;
        if (i + 1 - start > runLength) {
            runStart = start;
            runLength = i + 1 - start;
        }
    }
    ASSERT_GE(runLength, 40u) << "at least 0.8 s of sound without a gap";

    std::vector<int16_t> pcm;
    int sampleRate = 8000;
    const auto settings = speechSettings(c.audio, c.g722Bitrate);
    std::unique_ptr<SpeechDecoder> decoder;
    if (settings) {
        decoder = SpeechDecoder::create();
        ASSERT_EQ(decoder->init(*settings), 0);
        sampleRate = settings->sampleRate;
    }
    for (size_t i = runStart; i < runStart + runLength; ++i) {
        const std::vector<uint8_t>& bytes = frames[i].bytes;
        if (!decoder) { // L16: big-endian samples
            for (size_t b = 0; b + 1 < bytes.size(); b += 2)
                pcm.push_back(static_cast<int16_t>(bytes[b] << 8 | bytes[b + 1]));
            continue;
        }
        pcm.resize(pcm.size() + settings->frameSamples);
        ASSERT_EQ(decoder->decode(bytes, std::span(pcm).last(settings->frameSamples)),
                  settings->frameSamples);
    }
    // The decoder adapts to a stream it joined midway: judge the sound after 0.2 s.
    pcm.erase(pcm.begin(), pcm.begin() + sampleRate / 5);
    EXPECT_GE(toneSnrDb(pcm, sampleRate, 440), c.minToneSnrDb);
}

EventRecord eventRecord(const std::string& name, int32_t channel)
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    record.SWInputSource = static_cast<int32_t>(EventSource::Motion);
    record.SWInputChannel = channel;
    record.Timestamp = static_cast<int32_t>(wallClockUs() / 1000000);
    setEventName(record, name);
    return record;
}

void streamEveryCodec(Transport transport)
{
    std::vector<simcam::CameraConfig> configs;
    for (const CodecCase& c : kCodecCases) {
        configs.push_back(cameraConfig(c.path, c.video, c.audio, c.ticksBeforeWrap));
        configs.back().g722Bitrate = c.g722Bitrate ? c.g722Bitrate : 64000;
        configs.back().events = c.events;
    }
    SimcamServer camera(configs, kReportAfterASecond);
    ASSERT_TRUE(camera.started);

    EventLoop loop;
    ClientOptions options;
    options.applicationName = "Pavexa";
    // simcam serves the HTTP tunnel on its RTSP port; the client tunnels to the port it is given.
    if (transport == Transport::Http)
        options.tunnelPort = camera.server->port();
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::vector<std::vector<EventRecord>> sent(std::size(kCodecCases));
    for (const CodecCase& c : kCodecCases) {
        viewers.push_back(std::make_unique<Viewer>(loop, options));
        ASSERT_TRUE(viewers.back()->play(camera.server->url(c.path), transport))
            << c.path << ": " << viewers.back()->client.lastError();
    }
    // A camera reports a stream's clock only once the stream has sent: the first event arrives
    // before its stream's first report; after that the camera sends one more event at a time, once
    // its video is synchronised, until one arrives synchronised too.
    for (size_t v = 0; v < viewers.size(); ++v)
        if (kCodecCases[v].events) {
            sent[v].push_back(eventRecord(std::string(kCodecCases[v].path) + " before", 1));
            ASSERT_TRUE(camera.server->sendEvent(kCodecCases[v].path, sent[v].back()));
        }
    auto allArrived = [&] {
        bool done = true;
        for (size_t v = 0; v < viewers.size(); ++v) {
            const Viewer& viewer = *viewers[v];
            const size_t videoSynchronised = viewer.synchronisedFrames("video");
            bool eventsDone = true;
            if (kCodecCases[v].events) {
                const Frames& events = viewer.frames("event");
                const bool arrived = events.size() == sent[v].size();
                eventsDone = arrived && events.back().info.synchronisedByRtcp;
                if (arrived && !eventsDone && videoSynchronised >= 5) {
                    sent[v].push_back(eventRecord(std::string(kCodecCases[v].path) + " after \xc3\xa9", 2));
                    camera.server->sendEvent(kCodecCases[v].path, sent[v].back());
                }
            }
            done = done && videoSynchronised >= 10 && viewer.synchronisedFrames("audio") >= 25 && eventsDone;
        }
        return done;
    };
    EXPECT_TRUE(testing::runLoopUntil(loop, allArrived, 10000));
    for (auto& viewer : viewers) {
        if (transport == Transport::Udp || transport == Transport::Multicast) {
            for (const auto& [medium, track] : viewer->tracks)
                EXPECT_GT(track->grantedReceiveBufferSize(), 0) << medium;
        }
        EXPECT_TRUE(viewer->client.teardown(*viewer->session));
    }

    // Every camera's time stamps wrap soon after it starts; a machine slow to start may see some
    // streams only after their wrap, but not all of them.
    bool anyWrapped = false;
    for (size_t v = 0; v < viewers.size(); ++v) {
        const CodecCase& c = kCodecCases[v];
        const Viewer& viewer = *viewers[v];
        SCOPED_TRACE(c.path);
        const CameraClock clock = camera.clock(c.ticksBeforeWrap);
        const Track& video = *viewer.tracks.at("video");
        const Track& audio = *viewer.tracks.at("audio");
        EXPECT_EQ(video.codecName(), c.videoName);
        EXPECT_EQ(video.clockRate(), 90000u);
        EXPECT_EQ(audio.codecName(), c.audioName);
        EXPECT_EQ(audio.clockRate(), 8000u);
        EXPECT_EQ(audio.media().bitrate(), static_cast<uint32_t>(c.g722Bitrate));
        anyWrapped = anyWrapped || wraps(viewer.frames("video")) || wraps(viewer.frames("audio"));
        {
            SCOPED_TRACE("video");
            expectVideoDecodes(viewer.frames("video"), c.video, c.videoDecoder);
            expectPresentationTimes(viewer.frames("video"), 90000, clock, 3600, c.video == VideoCodec::H264,
                                    5, 10);
        }
        {
            SCOPED_TRACE("audio");
            expectAudioTone(viewer.frames("audio"), c);
            expectPresentationTimes(viewer.frames("audio"), 8000, clock, 160, false, 10, 25);
        }
        if (!c.events)
            continue;
        SCOPED_TRACE("event");
        const Track& events = *viewer.tracks.at("event");
        EXPECT_EQ(events.codecName(), "EVET");
        const Frames& records = viewer.frames("event");
        ASSERT_EQ(records.size(), sent[v].size());
        for (size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(records[i].bytes.size(), sizeof(EventRecord));
            EXPECT_EQ(std::memcmp(records[i].bytes.data(), &sent[v][i], sizeof(EventRecord)), 0)
                << "record " << i;
        }
        expectPresentationTimes(records, events.clockRate(), clock, 0, false, 1, 1);
    }
    EXPECT_TRUE(anyWrapped) << "time stamps wrapped";
}

class EveryCodec : public ::testing::TestWithParam<Transport> {};

// Runs body; for multicast on a thread of its own inside a private network namespace, which the
// threads it starts (the camera's) share. False where no namespace can be made.
bool runOver(Transport transport, const std::function<void()>& body, std::string& why)
{
    if (transport != Transport::Multicast) {
        body();
        return true;
    }
    bool entered = false;
    std::thread inside([&] {
        entered = testing::enterPrivateNetwork(why);
        if (entered)
            body();
    });
    inside.join();
    return entered;
}

TEST_P(EveryCodec, FramesArriveWholeAndOnTime)
{
    std::string why;
    if (!runOver(
            GetParam(), [&] { streamEveryCodec(GetParam()); }, why))
        GTEST_SKIP() << "no private network namespace here: " << why;
}

std::string transportName(const ::testing::TestParamInfo<Transport>& info)
{
    static const char* const kNames[] = {"Udp", "Tcp", "Http", "Multicast"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Transports, EveryCodec,
                         ::testing::Values(Transport::Udp, Transport::Tcp, Transport::Http,
                                           Transport::Multicast),
                         transportName);

class SessionLiveness : public ::testing::TestWithParam<Transport> {};

// The camera ends a session that sends no request for 2 s, whatever receiver reports it gets; the
// client's keep-alive, at half the time-out the camera announced, keeps it going beyond that.
void playBeyondTheSessionTimeOut(Transport transport)
{
    simcam::ServerOptions serverOptions;
    serverOptions.sessionTimeoutSeconds = 2;
    SimcamServer camera({cameraConfig("cam", VideoCodec::Jpeg, std::nullopt, kVideoWrapsEarly)},
                        serverOptions);
    ASSERT_TRUE(camera.started);
    EventLoop loop;
    ClientOptions options;
    if (transport == Transport::Http)
        options.tunnelPort = camera.server->port();
    Viewer viewer(loop, options);
    const int64_t playedUs = wallClockUs();
    ASSERT_TRUE(viewer.play(camera.server->url("cam"), transport)) << viewer.client.lastError();
    const Frames& video = viewer.frames("video");
    testing::runLoopUntil(
        loop, [&] { return !video.empty() && video.back().receivedUs > playedUs + 2500000; }, 2800);
    ASSERT_FALSE(video.empty());
    EXPECT_GT(video.back().receivedUs, playedUs + 2300000) << "the session outlived the camera's time-out";
    EXPECT_TRUE(viewer.client.teardown(*viewer.session));
}

TEST_P(SessionLiveness, KeepAliveRequestsKeepTheSessionAlive)
{
    std::string why;
    if (!runOver(
            GetParam(), [&] { playBeyondTheSessionTimeOut(GetParam()); }, why))
        GTEST_SKIP() << "no private network namespace here: " << why;
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionLiveness,
                         ::testing::Values(Transport::Udp, Transport::Tcp, Transport::Http,
                                           Transport::Multicast),
                         transportName);

struct AuthCase {
    const char* path;
    simcam::AuthMode mode;
    const char* password;
    bool succeeds;
};

TEST(SimcamAuthentication, RightPasswordPlaysWrongOneFailsCleanly)
{
    const AuthCase cases[] = {
        {"basic", simcam::AuthMode::Basic, kPassword, true},
        {"digest", simcam::AuthMode::Digest, kPassword, true},
        {"either", simcam::AuthMode::Any, kPassword, true},
        {"basic", simcam::AuthMode::Basic, "wrong", false},
        {"digest", simcam::AuthMode::Digest, "wrong", false},
    };
    std::vector<simcam::CameraConfig> configs;
    for (const AuthCase& c : {cases[0], cases[1], cases[2]}) {
        configs.push_back(cameraConfig(c.path, VideoCodec::Jpeg, std::nullopt, kVideoWrapsEarly));
        configs.back().auth = c.mode;
        configs.back().user = kUser;
        configs.back().password = kPassword;
    }
    SimcamServer camera(configs);
    ASSERT_TRUE(camera.started);
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + c.password);
        EventLoop loop;
        Viewer viewer(loop, {});
        const std::string url = camera.server->url(c.path);
        if (!c.succeeds) {
            EXPECT_FALSE(viewer.client.describe(url, kUser, c.password));
            EXPECT_EQ(viewer.client.lastStatus(), 401);
            EXPECT_FALSE(viewer.client.lastError().empty());
        }
        // The same client goes on with the right password (after a failure too).
        ASSERT_TRUE(viewer.play(url, Transport::Tcp, kUser, kPassword)) << viewer.client.lastError();
        EXPECT_TRUE(testing::runLoopUntil(
            loop, [&] { return !viewer.frames("video").empty(); }, 5000));
        EXPECT_TRUE(viewer.client.teardown(*viewer.session));
    }
}

struct FaultCase {
    const char* name;
    simcam::Fault fault;
    bool mediaFlows;
    bool packetsRejected;
    bool answers;
};

class CameraFault : public ::testing::TestWithParam<FaultCase> {};

// While the fault lasts: frames (or none), the loop still ends at its time-out and at once on the
// watch byte, the tear-down is bounded.
TEST_P(CameraFault, NeitherHangsNorCorrupts)
{
    const FaultCase& c = GetParam();
    SimcamServer camera({cameraConfig("cam", VideoCodec::H264, AudioCodec::Pcmu, kVideoWrapsEarly)});
    ASSERT_TRUE(camera.started);
    EventLoop loop;
    ClientOptions options;
    options.replyTimeoutMs = 500;
    options.teardownTimeoutMs = 500;
    Viewer viewer(loop, options);
    ASSERT_TRUE(viewer.play(camera.server->url("cam"), Transport::Udp)) << viewer.client.lastError();
    const Frames& video = viewer.frames("video");
    ASSERT_TRUE(testing::runLoopUntil(
        loop, [&] { return video.size() >= 5; }, 5000));

    camera.server->setFault("cam", c.fault, true);
    testing::runLoopUntil(
        loop, [] { return false; }, 200); // what was under way arrives
    const size_t before = video.size();
    EXPECT_FALSE(testing::runLoopUntil(
        loop, [] { return false; }, 600));
    if (c.mediaFlows) // a loaded machine may have handed over nothing yet
        testing::runLoopUntil(
            loop, [&] { return video.size() > before; }, 10000);
    EXPECT_EQ(video.size() > before, c.mediaFlows);
    const ReceiverStatistics& statistics = viewer.tracks.at("video")->receiver().statistics();
    EXPECT_EQ(statistics.packetsRejected > 0, c.packetsRejected);
    EXPECT_EQ(statistics.packetsLost, 0u);
    expectVideoDecodes(video, VideoCodec::H264, "h264");

    struct Never final : TimerHandler {
        void onTimer() override { fired = true; }
        bool fired = false;
    } never;
    loop.schedule(never, 60000);
    std::atomic<uint8_t> watch{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        watch = 1;
        loop.wake();
    });
    loop.run(watch);
    stopper.join();
    loop.cancel(never);
    EXPECT_FALSE(never.fired);

    if (!c.answers) {
        Viewer another(loop, options);
        EXPECT_FALSE(another.client.describe(camera.server->url("cam"), "", ""));
        EXPECT_EQ(another.client.lastStatus(), 0);
        EXPECT_NE(another.client.lastError().find("not answered"), std::string::npos)
            << another.client.lastError();
    }
    EXPECT_EQ(viewer.client.teardown(*viewer.session), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CameraFault,
    ::testing::Values(FaultCase{"Stall", simcam::Fault::StallAnswers, true, false, false},
                      FaultCase{"StopSending", simcam::Fault::StopSending, false, false, true},
                      FaultCase{"Malformed", simcam::Fault::MalformedPackets, true, true, true},
                      FaultCase{"Short", simcam::Fault::ShortPackets, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera whose time stamps jump 10 s ahead: before its next sender report the frames follow the
// jump, after it they are back on the camera's clock; nothing is lost.
TEST(CameraTimestampJump, FollowedUntilTheNextSenderReport)
{
    SimcamServer camera({cameraConfig("cam", VideoCodec::H264, AudioCodec::Pcmu, kVideoWrapsEarly)},
                        kReportAfterASecond);
    ASSERT_TRUE(camera.started);
    EventLoop loop;
    Viewer viewer(loop, {});
    ASSERT_TRUE(viewer.play(camera.server->url("cam"), Transport::Udp)) << viewer.client.lastError();
    bool jumped = false;
    auto enough = [&] {
        if (!jumped && viewer.frames("video").size() >= 3) {
            camera.server->setFault("cam", simcam::Fault::JumpTimestamps, true);
            jumped = true;
        }
        return viewer.synchronisedFrames("video") >= 10 && viewer.synchronisedFrames("audio") >= 25;
    };
    EXPECT_TRUE(testing::runLoopUntil(loop, enough, 5000));
    EXPECT_TRUE(viewer.client.teardown(*viewer.session));

    CameraClock clock = camera.clock(kVideoWrapsEarly);
    clock.jumpUs = 10000000;
    for (const auto& [medium, rate, interval] :
         {std::tuple{"video", 90000u, 3600u}, std::tuple{"audio", 8000u, 160u}}) {
        SCOPED_TRACE(medium);
        const Frames& frames = viewer.frames(medium);
        expectPresentationTimes(frames, rate, clock, interval, medium == std::string("video"), 3, 10);
        const auto ahead = std::count_if(frames.begin(), frames.end(), [](const auto& frame) {
            return frame.info.presentationTimeUs > frame.receivedUs + 5000000;
        });
        EXPECT_GT(ahead, 0) << "frames between the jump and the next report follow the time stamps";
        EXPECT_EQ(viewer.tracks.at(medium)->receiver().statistics().packetsLost, 0u);
    }
}

} // namespace
} // namespace rtsp
