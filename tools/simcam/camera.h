#pragma once

#include "shared/event_record.h"
#include "tools/simcam/audio_encoder.h"
#include "tools/simcam/codecs.h"
#include "tools/simcam/rtp_stream.h"
#include "tools/simcam/test_picture.h"
#include "tools/simcam/video_damage.h"
#include "tools/simcam/video_encoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simcam {

// Microseconds since 1970-01-01 00:00 UTC.
int64_t wallClockUs();

enum class AuthMode { None, Basic, Digest, Any };

// Faults a camera can be told to show, at start-up, on a script or at any moment.
enum class Fault {
    RefusePlay,       // PLAY is answered with 453
    StopSending,      // no RTP or RTCP leaves the camera
    StallAnswers,     // requests are read but never answered
    JumpTimestamps,   // every stream's RTP time stamps step 10 s ahead when the fault is switched on
    MalformedPackets, // a packet with a broken RTP header follows every frame
    ShortPackets,     // a 5-byte packet follows every frame
    PathMissing,      // the camera's path is answered with 404, as if it were not there yet
    RefuseUdp,        // SETUP asking for RTP over UDP is answered with 461 (a firewall passing TCP only)
    // Every stream's RTP time stamps step 10 s back when the fault is switched on.
    JumpTimestampsBack,
    // Every DESCRIBE is answered with 401 and the camera's challenge (Basic for a camera without
    // a login), whatever credentials it carries.
    RefuseLogin,
    RefuseTcp, // SETUP asking for RTP inside the RTSP connection is answered with 461
    // The video, or the audio, is lost on its way while the fault is on: its packets are dropped
    // after their sequence numbers were taken, the other media and the sender reports go on.
    LoseVideo,
    LoseAudio,
};
constexpr size_t kFaultCount = 13;

std::optional<Fault> parseFault(std::string_view name);
// "rtp-step" or "clock-step".
std::optional<ClockStep> parseClockStep(std::string_view name);

// The DESCRIBE requests a camera received, and how many of them carried an Authorization header.
struct DescribeCount {
    uint64_t total = 0;
    uint64_t withCredentials = 0;
    bool operator==(const DescribeCount&) const = default;
};

// Switches a fault on at atMs (milliseconds after the server started) and, when offMs is set,
// off again at offMs.
struct ScriptedFault {
    Fault fault;
    int64_t atMs = 0;
    std::optional<int64_t> offMs;
};

// Steps the camera's clock by stepUs atMs after the server started.
struct ScriptedClockStep {
    ClockStep kind;
    int64_t stepUs = 0;
    int64_t atMs = 0;
};

// Damages the video atMs after the server started: once; with offMs and no everyMs every picture
// until offMs (LoseKeyFrame: every key picture); with everyMs every everyMs until offMs or for good.
struct ScriptedDamage {
    VideoDamage kind;
    int64_t atMs = 0;
    std::optional<int64_t> offMs;
    int64_t everyMs = 0;
};

// An event sent atMs after the script started; the script repeats every periodMs.
struct ScriptedEvent {
    int64_t atMs;
    EventRecord record;
};

struct CameraConfig {
    std::string path; // the URL path, e.g. "cam1" for rtsp://host:port/cam1
    VideoCodec video = VideoCodec::H264;
    std::optional<AudioCodec> audio;
    int g722Bitrate = 64000; // 48000, 56000 or 64000
    int slices = 1;          // H264: slices each picture is cut into (1 to VideoEncoder::kMaxSlices)
    // H264 and MP4V-ES: consecutive B-pictures (0 to VideoEncoder::kMaxBFrames). The pictures go out
    // in decode order as the encoder gives them, each stamped with its capture time. A key picture
    // asked for (at PLAY) and the end of a pause in sending start the stream again at a key picture:
    // what the encoder still held is left out.
    int bFrames = 0;
    // H.264 parameter sets and the MPEG-4 configuration travel in the SDP only, not ahead of key
    // frames.
    bool parameterSetsInSdpOnly = false;
    bool events = false;
    int width = 640;
    int height = 480;
    // Pictures a second; below 1 for a camera that sends one picture every few seconds (0.2: one
    // every 5 s).
    double fps = 25;
    AuthMode auth = AuthMode::None;
    std::string user;
    std::string password;
    // Where every stream's RTP time stamps start; lets a client see a wrap early.
    std::optional<uint32_t> timestampBase;
    std::vector<ScriptedEvent> eventScript;
    int64_t eventScriptPeriodMs = 0;
    std::vector<ScriptedFault> faultScript;
    std::vector<ScriptedClockStep> clockStepScript;
    std::vector<ScriptedDamage> damageScript;
    // Marks for checking sync: the audio is noise that never repeats with a click at the start of
    // every whole second of the stream, and the video frame of that second carries a bright
    // square in its bottom right corner.
    bool syncMarks = false;
    // The sound's sample clock runs this many parts per million fast (positive) or slow against the
    // camera's clock: it produces that many more or fewer samples a second, stamped by their count at
    // the nominal RTP clock rate, and the sound's sender reports tell the RTP time of the samples
    // produced by then. The click of the marks comes at the sample produced at each whole second.
    int soundClockPpm = 0;
    // Told every audio payload the camera sends (on the server's thread).
    std::function<void(std::span<const uint8_t> payload)> audioSent;
};

// A built-in event script: motion start and stop, an alarm input, camera blinding, every 10 s.
std::vector<ScriptedEvent> defaultEventScript();
constexpr int64_t kDefaultEventScriptPeriodMs = 10000;

// The encoded pictures of one video stream: each picture is drawn and encoded once, at the first
// call for its due time, so that every camera of the same codec, size, rate and slices (started
// together, as a server's cameras are) sends the same pictures for the price of one. Loop thread.
class VideoSource {
public:
    struct Picture {
        std::span<const uint8_t> data;
        bool key = false;
        uint64_t sequence = 0;  // counts the pictures encoded, from 1
        int64_t frameIndex = 0; // of the picture captured; earlier than the one due when reordered
    };

    // Null with error set when the encoder cannot be opened.
    static std::shared_ptr<VideoSource> open(const CameraConfig& config, std::string& error);

    // Captures the picture due at dueUs, numbered frameIndex (with the sync mark when marked and the
    // stream shows marks), and gives what the encoder gave for it: that picture, or an earlier one
    // when the encoder reorders; nothing when the encoder gave nothing.
    std::optional<Picture> pictureAt(int64_t dueUs, int64_t frameIndex, bool marked);
    // A key picture comes next: the next picture captured is one, unless one captured at or after
    // frame capturedSince is already on its way through the encoder.
    void requestKeyFrame(int64_t capturedSince);
    const std::vector<uint8_t>& headers() const { return encoder_->headers(); }

private:
    VideoSource(const CameraConfig& config, std::unique_ptr<VideoEncoder> encoder);

    TestPicture picture_;
    std::unique_ptr<VideoEncoder> encoder_;
    bool syncMarks_;
    int64_t lastDueUs_ = INT64_MIN;
    bool lastEncoded_ = false;
    uint64_t sequence_ = 0;
    bool keyWanted_ = true;
    std::optional<int64_t> keyOnItsWay_; // the frame asked to be a key picture, until it comes out
};

// The video sources of one server, one per distinct stream.
class VideoSources {
public:
    std::shared_ptr<VideoSource> sourceFor(const CameraConfig& config, std::string& error);

private:
    struct Entry {
        VideoCodec codec;
        int width, height;
        double fps;
        int slices;
        int bFrames;
        bool syncMarks;
        std::shared_ptr<VideoSource> source;
    };
    std::vector<Entry> entries_;
};

// One medium of a camera: produces payloads on its own clock and stamps them into RTP.
class MediaTrack {
public:
    MediaTrack(const RtpFormat& format, uint32_t ssrc, uint32_t timestampBase, int64_t epochUs,
               int clockPpm = 0);
    virtual ~MediaTrack() = default;

    RtpStream& rtp() { return rtp_; }
    virtual std::string mediaName() const = 0;
    virtual std::string fmtp() const { return {}; }
    int64_t nextDueUs() const { return nextDueUs_; }
    // Produces what is due at nowUs; sends it only when send is true.
    virtual void produce(int64_t nowUs, bool send, const PacketOut& out) = 0;
    virtual void requestKeyFrame() {}
    // Frames (pictures, audio payloads, event records) sent so far; any thread.
    uint64_t framesSent() const { return framesSent_; }

protected:
    RtpStream rtp_;
    int64_t nextDueUs_;
    std::atomic<uint64_t> framesSent_{0};
};

class Camera {
public:
    // Null with error set when an encoder cannot be opened. The video comes from sources when
    // given (shared with the other cameras of the same stream), else from a source of its own.
    static std::unique_ptr<Camera> create(const CameraConfig& config, int64_t startUs, std::string& error,
                                          VideoSources* sources = nullptr);

    const CameraConfig& config() const { return config_; }
    size_t trackCount() const { return tracks_.size(); }
    MediaTrack& track(size_t index) { return *tracks_[index]; }
    std::string sdp(const std::string& serverAddress) const;

    // Produces every track's due output; tracks send only while someone plays. out receives the
    // track index with each packet.
    void produce(int64_t nowUs, bool playing,
                 const std::function<void(size_t, std::span<const uint8_t>, bool)>& out);
    int64_t nextDueUs() const;
    void requestKeyFrame();
    // Video pictures sent so far; any thread.
    uint64_t videoFramesSent() const { return tracks_.front()->framesSent(); }

    void setFault(Fault fault, bool on);
    // Damages the next picture (the next key picture for LoseKeyFrame); thread-safe.
    void damageVideo(VideoDamage kind) { damager_.request(kind); }
    // The frame index of the last picture damaged or lost, -1 before any; thread-safe.
    int64_t lastDamagedFrame() const { return damager_.lastDamagedFrame(); }
    // Steps every stream's clock by stepUs before the next packet (thread-safe).
    void stepClock(ClockStep kind, int64_t stepUs);
    bool fault(Fault fault) const { return faults_[static_cast<size_t>(fault)].load(); }
    // Queues a record for the event stream (thread-safe); false when the camera has none.
    bool sendEvent(const EventRecord& record);
    // RTSP requests that named this camera's path, answered or not (thread-safe).
    void countRequest() { ++requests_; }
    uint64_t requestCount() const { return requests_; }
    void countDescribe(bool withCredentials);
    DescribeCount describeCount() const;

private:
    explicit Camera(const CameraConfig& config) : config_(config), damager_(config.video) {}
    enum class FaultStage { Waiting, On, Done };
    std::optional<int64_t> pendingFaultSwitchMs(size_t index) const;
    void applyFaultScript(int64_t elapsedMs);
    void applyDamageScript(int64_t elapsedMs);

    CameraConfig config_;
    int64_t startUs_ = 0;
    std::vector<std::unique_ptr<MediaTrack>> tracks_;
    MediaTrack* audio_ = nullptr;
    class EventTrack* events_ = nullptr;
    std::array<std::atomic<bool>, kFaultCount> faults_{};
    std::array<std::atomic<int64_t>, 2> pendingStepUs_{}; // by ClockStep
    std::atomic<uint64_t> requests_{0};
    mutable std::mutex describesMutex_;
    DescribeCount describes_;
    std::vector<FaultStage> faultStages_;
    size_t nextClockStep_ = 0; // the clock step script is in time order
    VideoDamager damager_;
    struct DamageStage {
        std::optional<int64_t> nextMs; // when it next acts: damages, or closes its window; none when done
        bool windowOpen = false;       // every picture is damaged until the window closes
    };
    std::vector<DamageStage> damageStages_; // by damage script entry
};

} // namespace simcam
