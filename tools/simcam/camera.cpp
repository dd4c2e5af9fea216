/*
 * Simulates a camera's media output. A Camera owns a video track, an optional audio track and an
 * optional event track; each paces its own payloads off nextDueUs_ and stamps them into RTP
 * through its RtpStream. Camera::produce first applies the fault, clock-step and damage scripts,
 * measured from startUs_. It then lets each track produce what is due and hands the packets to the
 * caller with the track index, dropping them or adding broken packets when a fault asks. Video
 * pictures come from a VideoSource that draws and encodes each due picture once, so cameras
 * sharing one through VideoSources send the same stream. Camera::nextDueUs gives the earliest time
 * at which produce has work to do.
 */
#include "tools/simcam/camera.h"

#include "tools/simcam/packetizers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>
#include <utility>

namespace simcam {

int64_t wallClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Paces the video at one frame per periodUs_ from the epoch and fetches each due picture from a
// possibly shared source. It keeps the receivers' reference chain whole by dropping pictures until
// a key picture whenever a gap appears.
class VideoTrack : public MediaTrack {
public:
    // periodUs_ is 1e6/fps rounded: 40000 at 25 fps, 5000000 at 0.2 fps. reorders_ is set whenever
    // B-frames are configured, because the encoder then holds pictures back.
    VideoTrack(const CameraConfig& config, std::shared_ptr<VideoSource> source, VideoDamager& damager,
               uint32_t ssrc, uint32_t timestampBase, int64_t epochUs)
        : MediaTrack(rtpFormatOf(config.video), ssrc, timestampBase, epochUs), codec_(config.video),
          periodUs_(std::llround(1e6 / config.fps)), epochUs_(epochUs), reorders_(config.bFrames > 0),
          source_(std::move(source)), damager_(damager),
          packetizer_(makeVideoPacketizer(codec_, source_->headers(), config.parameterSetsInSdpOnly))
    {
    }

    std::string mediaName() const override { return "video"; }
    std::string fmtp() const override { return videoFmtp(codec_, source_->headers()); }
    void requestKeyFrame() override { needKey_ = true; }

    // The loop catches up over every missed period. frameIndex_ counts every due frame, sent or
    // not, so frame n is always due at epoch + (n-1) * periodUs_.
    void produce(int64_t nowUs, bool send, const PacketOut& out) override
    {
        while (nextDueUs_ <= nowUs) {
            const int64_t dueUs = nextDueUs_;
            nextDueUs_ += periodUs_;
            ++frameIndex_;
            // Clearing the run marker makes the next sent frame start a new sending run.
            if (!send) {
                sendingSinceFrame_.reset();
                continue;
            }
            // sendingSinceFrame_ records the first frame of this sending run; pictures captured
            // before it count as held.
            if (!sendingSinceFrame_) {
                sendingSinceFrame_ = frameIndex_;
                // What the encoder held meanwhile is left out: the stream starts again at a key picture.
                needKey_ = needKey_ || reorders_;
            }
            // Only the latest due frame is encoded when the loop fell behind.
            if (nextDueUs_ <= nowUs)
                continue;
            // The request names the run's first frame, so the source asks nothing new if a key
            // picture captured since then is already in the encoder.
            if (needKey_)
                source_->requestKeyFrame(*sendingSinceFrame_);
            // The first frame of every whole second of the stream is marked; of a camera slower than a
            // picture a second, the frames due on a whole second.
            const int64_t intoSecondUs = (dueUs - epochUs_) % 1000000;
            // At 25 fps only the frame due 0 µs into each second is marked (0 < 40000); the one at
            // 40000 µs is not. At 0.2 fps every due time falls on a whole second, so every frame
            // is marked.
            const bool marked = periodUs_ <= 1000000 ? intoSecondUs < periodUs_ : intoSecondUs == 0;
            const std::optional<VideoSource::Picture> picture =
                source_->pictureAt(dueUs, frameIndex_, marked);
            if (!picture)
                continue;
            // The receivers' reference chain starts at a key picture and has no gap: a picture of
            // the shared stream this camera did not send waits for the next key picture, and so
            // does one the encoder held while the camera sent nothing.
            const bool held = picture->frameIndex < *sendingSinceFrame_;
            // A skipped sequence number means the shared source encoded a picture this camera
            // never sent, e.g. last sent 7 and now 9. Any such non-key picture is dropped and a
            // key picture requested.
            if (held || (!picture->key && (needKey_ || picture->sequence != lastSequence_ + 1))) {
                needKey_ = true;
                source_->requestKeyFrame(*sendingSinceFrame_);
                continue;
            }
            needKey_ = false;
            lastSequence_ = picture->sequence;
            // Stamped with its capture time, which goes back for a B-picture.
            const int64_t capturedUs = epochUs_ + (picture->frameIndex - 1) * periodUs_;
            const uint32_t timestamp = rtp_.timestampAt(capturedUs);
            // A lost picture is still packetized, so rtp_.lose sees every payload in place of
            // send.
            const VideoDamager::Outcome sent =
                damager_.apply(picture->data, picture->key, picture->frameIndex);
            packetizer_->packetize(sent.picture, picture->key,
                                   [&](std::span<const uint8_t> payload, bool marker) {
                                       if (sent.lost)
                                           rtp_.lose(payload);
                                       else
                                           rtp_.send(payload, marker, timestamp, out);
                                   });
            // Counts lost pictures too, since this runs whether or not the damager lost it.
            ++framesSent_;
        }
    }

private:
    VideoCodec codec_;
    int64_t periodUs_;
    int64_t epochUs_;
    // True whenever B-frames are configured; forces a key picture at the start of each sending
    // run.
    bool reorders_;
    std::shared_ptr<VideoSource> source_;
    // The Camera's damager, shared by reference.
    VideoDamager& damager_;
    std::unique_ptr<Packetizer> packetizer_;
    // Starts at 0 and is incremented before use, so the first due frame is 1.
    int64_t frameIndex_ = 0;
    std::optional<int64_t> sendingSinceFrame_; // the frame due when the camera last began sending
    // Starts true, so the first picture sent is always a key picture.
    bool needKey_ = true;
    uint64_t lastSequence_ = 0;
};

// Sends 20 ms audio payloads timed by their sample count on the sound's clock. The stream converts
// that sound time to camera time using soundClockPpm.
class AudioTrack : public MediaTrack {
public:
    AudioTrack(const CameraConfig& config, std::unique_ptr<AudioEncoder> encoder, uint32_t ssrc,
               uint32_t timestampBase, int64_t epochUs)
        : MediaTrack(rtpFormatOf(*config.audio), ssrc, timestampBase, epochUs, config.soundClockPpm),
          encoder_(std::move(encoder)), sent_(config.audioSent)
    {
        // Only G.722 gets an fmtp, e.g. "bitrate=64000"; for the other codecs it stays empty and
        // the SDP has no a=fmtp line.
        if (*config.audio == AudioCodec::G722)
            fmtp_ = "bitrate=" + std::to_string(config.g722Bitrate);
    }

    std::string mediaName() const override { return "audio"; }
    std::string fmtp() const override { return fmtp_; }

    // Every payload holds 20 ms of samples on the sound's own clock, stamped by their count, and
    // leaves when its first sample is produced.
    void produce(int64_t nowUs, bool send, const PacketOut& out) override
    {
        constexpr int64_t kPeriodUs = 20000;
        while (nextDueUs_ <= nowUs) {
            // Payload n covers sound time n*20000 µs. The next payload is due at the camera time
            // of this payload's end, which is where the next one's first sample falls.
            const int64_t soundUs = payloadsProduced_++ * kPeriodUs;
            nextDueUs_ = rtp_.monotonicTimeOf(soundUs + kPeriodUs);
            // The encoder advances even while not sending, so the sound keeps its own time. A
            // payload the encoder does not give is skipped, but the count still moves on.
            if (!encoder_->next(payload_) || !send)
                continue;
            // The timestamp comes from the sample count, so consecutive payloads are stamped
            // without gaps.
            rtp_.send(payload_, false, rtp_.timestampOf(soundUs), out);
            ++framesSent_;
            // The callback sees only payloads actually sent.
            if (sent_)
                sent_(payload_);
        }
    }

private:
    int64_t payloadsProduced_ = 0;
    std::unique_ptr<AudioEncoder> encoder_;
    std::vector<uint8_t> payload_;
    std::string fmtp_;
    std::function<void(std::span<const uint8_t>)> sent_;
};

} // namespace

// Sends queued records at once and scripted records when due; one record per packet.
class EventTrack : public MediaTrack {
public:
    // The first script pass starts at the epoch.
    EventTrack(const CameraConfig& config, uint32_t ssrc, uint32_t timestampBase, int64_t epochUs)
        : MediaTrack(eventRtpFormat(), ssrc, timestampBase, epochUs), script_(config.eventScript),
          periodMs_(config.eventScriptPeriodMs), scriptStartUs_(epochUs)
    {
    }

    std::string mediaName() const override { return "event"; }

    void queue(const EventRecord& record)
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(record);
    }

    // Queued records are sent at once; records taken while not sending are discarded. Script
    // entries fire in vector order, and each due entry fires even when the call is late.
    void produce(int64_t nowUs, bool send, const PacketOut& out) override
    {
        {
            std::lock_guard lock(mutex_);
            // Swapping keeps the lock for only as long as queue() callers on other threads must
            // wait; sending_ is used outside it.
            sending_.swap(queued_);
            queued_.clear();
        }
        for (const EventRecord& record : sending_)
            if (send)
                sendRecord(record, nowUs, out);
        sending_.clear();

        // An entry whose atMs is smaller than the one before it fires right after that one,
        // because only the current index is checked.
        while (!script_.empty()) {
            const ScriptedEvent& next = script_[scriptIndex_];
            const int64_t dueUs = scriptStartUs_ + next.atMs * 1000;
            if (dueUs > nowUs)
                break;
            if (send) {
                EventRecord record = next.record;
                const int64_t wallUs = wallClockUs();
                // Each scripted record carries the wall time of its sending, split into whole
                // seconds and the remaining microseconds.
                record.Timestamp = static_cast<int32_t>(wallUs / 1000000);
                record.Microseconds = static_cast<int32_t>(wallUs % 1000000);
                sendRecord(record, nowUs, out);
            }
            if (++scriptIndex_ == script_.size()) {
                scriptIndex_ = 0;
                // The next pass starts the period later, but at least 1 ms after the last entry.
                // With period 10000 and last atMs 8000 it starts 10000 ms later; with period 0 it
                // starts 8001 ms later.
                scriptStartUs_ += std::max<int64_t>(periodMs_, next.atMs + 1) * 1000;
            }
        }
        // Records queued on demand wait at most one polling interval.
        constexpr int64_t kPollUs = 50000;
        // The track is due again at the next poll or the next script entry, whichever comes first.
        nextDueUs_ = nowUs + kPollUs;
        if (!script_.empty())
            nextDueUs_ = std::min(nextDueUs_, scriptStartUs_ + script_[scriptIndex_].atMs * 1000);
    }

private:
    // The record's raw bytes are the payload, one record per packet with the marker set, stamped
    // at the time it is sent.
    void sendRecord(const EventRecord& record, int64_t nowUs, const PacketOut& out)
    {
        rtp_.send({reinterpret_cast<const uint8_t*>(&record), sizeof record}, true, rtp_.timestampAt(nowUs),
                  out);
        ++framesSent_;
    }

    // Guards queued_ only; every other field is touched by produce alone.
    std::mutex mutex_;
    std::vector<EventRecord> queued_;
    std::vector<EventRecord> sending_;
    std::vector<ScriptedEvent> script_;
    int64_t periodMs_;
    int64_t scriptStartUs_;
    size_t scriptIndex_ = 0;
};

VideoSource::VideoSource(const CameraConfig& config, std::unique_ptr<VideoEncoder> encoder)
    : picture_(config.width, config.height), encoder_(std::move(encoder)), syncMarks_(config.syncMarks)
{
}

// Builds the shared_ptr with new because the constructor is private, which std::make_shared cannot
// reach.
std::shared_ptr<VideoSource> VideoSource::open(const CameraConfig& config, std::string& error)
{
    auto encoder = VideoEncoder::open(config.video, config.width, config.height, config.fps, config.slices,
                                      config.bFrames, error);
    if (!encoder)
        return nullptr;
    return std::shared_ptr<VideoSource>(new VideoSource(config, std::move(encoder)));
}

// A picture is drawn and encoded only at the first call for a dueUs. Later calls with the same
// dueUs reuse that result, and their frameIndex and marked are ignored. keyWanted_ is consumed
// here. keyOnItsWay_ records the frame asked to be key and is cleared once the encoder gives a key
// picture of that frame or a later one.
std::optional<VideoSource::Picture> VideoSource::pictureAt(int64_t dueUs, int64_t frameIndex, bool marked)
{
    if (dueUs != lastDueUs_) {
        lastDueUs_ = dueUs;
        picture_.draw(frameIndex, wallClockUs() / 1000, syncMarks_, marked);
        if (keyWanted_)
            keyOnItsWay_ = frameIndex;
        lastEncoded_ = encoder_->encode(picture_, frameIndex, std::exchange(keyWanted_, false));
        if (lastEncoded_) {
            ++sequence_;
            if (keyOnItsWay_ && encoder_->keyFrame() && encoder_->frameIndex() >= *keyOnItsWay_)
                keyOnItsWay_.reset();
        }
    }
    if (!lastEncoded_)
        return std::nullopt;
    return Picture{encoder_->frame(), encoder_->keyFrame(), sequence_, encoder_->frameIndex()};
}

// With a key picture pending for frame 12, a request for capturedSince 10 adds nothing, while one
// for 14 asks for a new key picture.
void VideoSource::requestKeyFrame(int64_t capturedSince)
{
    if (!keyOnItsWay_ || *keyOnItsWay_ < capturedSince)
        keyWanted_ = true;
}

// Cameras whose codec, size, rate, slices, B-frames and marks all match share one source. A failed
// open is not stored, so a later call tries again.
std::shared_ptr<VideoSource> VideoSources::sourceFor(const CameraConfig& config, std::string& error)
{
    for (const Entry& entry : entries_)
        if (entry.codec == config.video && entry.width == config.width && entry.height == config.height &&
            entry.fps == config.fps && entry.slices == config.slices && entry.bFrames == config.bFrames &&
            entry.syncMarks == config.syncMarks)
            return entry.source;
    std::shared_ptr<VideoSource> source = VideoSource::open(config, error);
    if (source)
        entries_.push_back({config.video, config.width, config.height, config.fps, config.slices,
                            config.bFrames, config.syncMarks, source});
    return source;
}

// nextDueUs_ starts at the epoch, so the first produce at or after it emits output.
MediaTrack::MediaTrack(const RtpFormat& format, uint32_t ssrc, uint32_t timestampBase, int64_t epochUs,
                       int clockPpm)
    : rtp_(format, ssrc, timestampBase, epochUs, clockPpm), nextDueUs_(epochUs)
{
}

// Matches the whole name, ignoring case, e.g. "Stop-Sending" gives StopSending. The array index is
// cast to Fault, so kNames must stay in the enum's order.
std::optional<Fault> parseFault(std::string_view name)
{
    static constexpr const char* kNames[kFaultCount] = {
        "refuse-play",          "stop-sending",  "stall-answers", "jump-timestamps",
        "malformed-packets",    "short-packets", "path-missing",  "refuse-udp",
        "jump-timestamps-back", "refuse-login",  "refuse-tcp",    "lose-video",
        "lose-audio"};
    for (size_t i = 0; i < kFaultCount; ++i)
        if (name.size() == strlen(kNames[i]) && strncasecmp(name.data(), kNames[i], name.size()) == 0)
            return static_cast<Fault>(i);
    return std::nullopt;
}

std::optional<ClockStep> parseClockStep(std::string_view name)
{
    if (name.size() == 8 && strncasecmp(name.data(), "rtp-step", 8) == 0)
        return ClockStep::RtpTimestamps;
    if (name.size() == 10 && strncasecmp(name.data(), "clock-step", 10) == 0)
        return ClockStep::WholeClock;
    return std::nullopt;
}

// Each entry is a record made from the control defaults, with source, channel, status, name and
// first input pin set.
std::vector<ScriptedEvent> defaultEventScript()
{
    const auto make = [](EventSource source, int32_t channel, char status, const char* name, int32_t pin1) {
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        record.SWInputSource = static_cast<int32_t>(source);
        record.SWInputChannel = channel;
        record.SWInputStatus = status;
        record.HWInputsP1 = pin1;
        setEventName(record, name);
        return record;
    };
    return {
        {2000, make(EventSource::Motion, 0, '1', "Motion", 'x')},
        {4000, make(EventSource::Motion, 0, '0', "Motion", 'x')},
        {6000, make(EventSource::AlarmInputs, -1, 'x', "Door", '1')},
        {8000, make(EventSource::CameraBlind, 0, '1', "Blind", 'x')},
    };
}

// Tracks are added video first, then audio, then events. Index 0 being video is relied on by
// produce, requestKeyFrame and videoFramesSent, and the index is the SDP trackID. Each track gets
// a random SSRC and either the configured timestamp base or its own random one. A failed audio
// encoder makes the whole camera fail.
std::unique_ptr<Camera> Camera::create(const CameraConfig& config, int64_t startUs, std::string& error,
                                       VideoSources* sources)
{
    std::unique_ptr<Camera> camera(new Camera(config));
    camera->startUs_ = startUs;
    camera->faultStages_.assign(config.faultScript.size(), FaultStage::Waiting);
    for (const ScriptedDamage& damage : config.damageScript)
        camera->damageStages_.push_back({damage.atMs});
    // Sorting lets nextClockStep_ walk the steps in time order; the stable sort keeps steps of
    // equal time in configured order.
    std::stable_sort(camera->config_.clockStepScript.begin(), camera->config_.clockStepScript.end(),
                     [](const ScriptedClockStep& a, const ScriptedClockStep& b) { return a.atMs < b.atMs; });
    std::random_device random;
    const auto base = [&] { return config.timestampBase.value_or(static_cast<uint32_t>(random())); };

    std::shared_ptr<VideoSource> video =
        sources != nullptr ? sources->sourceFor(config, error) : VideoSource::open(config, error);
    if (!video)
        return nullptr;
    camera->tracks_.push_back(
        std::make_unique<VideoTrack>(config, std::move(video), camera->damager_, random(), base(), startUs));
    if (config.audio) {
        auto audio = AudioEncoder::open(*config.audio, config.g722Bitrate,
                                        config.syncMarks ? AudioSignal::MarkedNoise : AudioSignal::Tone,
                                        config.soundClockPpm, error);
        if (!audio)
            return nullptr;
        camera->tracks_.push_back(
            std::make_unique<AudioTrack>(config, std::move(audio), random(), base(), startUs));
        // Kept so produce can tell which track LoseAudio applies to.
        camera->audio_ = camera->tracks_.back().get();
    }
    if (config.events) {
        auto events = std::make_unique<EventTrack>(config, random(), base(), startUs);
        camera->events_ = events.get();
        camera->tracks_.push_back(std::move(events));
    }
    return camera;
}

// Builds a session header and then, for each track, an m= line, an rtpmap with channels only when
// above 0, an fmtp only when non-empty, and control trackID set to its index.
std::string Camera::sdp(const std::string& serverAddress) const
{
    std::string text = "v=0\r\no=- 1 1 IN IP4 " + serverAddress + "\r\ns=simcam " + config_.path +
                       "\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\na=range:npt=0-\r\n";
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const RtpFormat& format = tracks_[i]->rtp().format();
        const std::string type = std::to_string(format.payloadType);
        text += "m=" + tracks_[i]->mediaName() + " 0 RTP/AVP " + type + "\r\n";
        text += "a=rtpmap:" + type + " " + format.encodingName + "/" + std::to_string(format.clockRate);
        if (format.channels > 0)
            text += "/" + std::to_string(format.channels);
        text += "\r\n";
        if (const std::string fmtp = tracks_[i]->fmtp(); !fmtp.empty())
            text += "a=fmtp:" + type + " " + fmtp + "\r\n";
        text += "a=control:trackID=" + std::to_string(i) + "\r\n";
    }
    return text;
}

// The scripts run first, so a fault switched on at this time already applies to this call's
// packets. exchange(0) takes every step added by any thread since the last call, and the step goes
// to every track.
void Camera::produce(int64_t nowUs, bool playing,
                     const std::function<void(size_t, std::span<const uint8_t>, bool)>& out)
{
    applyFaultScript((nowUs - startUs_) / 1000);
    for (const ClockStep kind : {ClockStep::RtpTimestamps, ClockStep::WholeClock})
        if (const int64_t stepUs = pendingStepUs_[static_cast<size_t>(kind)].exchange(0))
            for (auto& track : tracks_)
                track->rtp().stepClock(kind, stepUs);

    const bool send = playing && !fault(Fault::StopSending);
    for (size_t i = 0; i < tracks_.size(); ++i) {
        // The video is the first track.
        const bool lost = (i == 0 && fault(Fault::LoseVideo)) ||
                          (tracks_[i].get() == audio_ && fault(Fault::LoseAudio));
        // Broken packets follow only a call in which the track produced something, once per call
        // rather than per frame, and never while its media is lost.
        bool produced = false;
        tracks_[i]->produce(nowUs, send, [&](std::span<const uint8_t> packet, bool rtcp) {
            produced = true;
            if (!lost)
                out(i, packet, rtcp);
        });
        if (!produced || lost)
            continue;
        static constexpr uint8_t kMalformed[16] = {0x40, 0xFF, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF};
        static constexpr uint8_t kShort[5] = {0x80, 0x60, 0x00, 0x01, 0x00};
        if (fault(Fault::MalformedPackets))
            out(i, kMalformed, false);
        if (fault(Fault::ShortPackets))
            out(i, kShort, false);
    }
}

// The minimum over the tracks' due times, the pending fault switches, the next clock step and the
// damage stages.
int64_t Camera::nextDueUs() const
{
    int64_t due = INT64_MAX;
    for (const auto& track : tracks_)
        due = std::min(due, track->nextDueUs());
    for (size_t i = 0; i < config_.faultScript.size(); ++i)
        if (const auto atMs = pendingFaultSwitchMs(i))
            due = std::min(due, startUs_ + *atMs * 1000);
    if (nextClockStep_ < config_.clockStepScript.size())
        due = std::min(due, startUs_ + config_.clockStepScript[nextClockStep_].atMs * 1000);
    for (const DamageStage& stage : damageStages_)
        if (stage.nextMs)
            due = std::min(due, startUs_ + *stage.nextMs * 1000);
    return due;
}

void Camera::requestKeyFrame()
{
    // The first track is always the video track.
    tracks_.front()->requestKeyFrame();
}

// Jumps happen only when the fault goes from off to on, so switching it on twice steps once. The
// step is queued and applied at the next produce.
void Camera::setFault(Fault which, bool on)
{
    constexpr int64_t kJumpUs = 10000000;
    if (which == Fault::JumpTimestamps && on && !fault(which))
        stepClock(ClockStep::RtpTimestamps, kJumpUs);
    if (which == Fault::JumpTimestampsBack && on && !fault(which))
        stepClock(ClockStep::RtpTimestamps, -kJumpUs);
    faults_[static_cast<size_t>(which)] = on;
}

// Steps add up atomically: +10 s and then -10 s before the next produce sum to 0, and nothing is
// applied.
void Camera::stepClock(ClockStep kind, int64_t stepUs)
{
    pendingStepUs_[static_cast<size_t>(kind)] += stepUs;
}

// The lock keeps the two counts consistent with each other for describeCount.
void Camera::countDescribe(bool withCredentials)
{
    std::lock_guard lock(describesMutex_);
    ++describes_.total;
    describes_.withCredentials += withCredentials ? 1 : 0;
}

DescribeCount Camera::describeCount() const
{
    std::lock_guard lock(describesMutex_);
    return describes_;
}

bool Camera::sendEvent(const EventRecord& record)
{
    if (events_ == nullptr)
        return false;
    events_->queue(record);
    return true;
}

// Waiting gives atMs and On gives offMs. A fault that is On without offMs returns none and stays
// on; Done also returns none.
std::optional<int64_t> Camera::pendingFaultSwitchMs(size_t index) const
{
    const ScriptedFault& scripted = config_.faultScript[index];
    switch (faultStages_[index]) {
    case FaultStage::Waiting:
        return scripted.atMs;
    case FaultStage::On:
        return scripted.offMs;
    case FaultStage::Done:
        break;
    }
    return std::nullopt;
}

// A due Waiting entry switches on, then moves to On if it has offMs, else to Done. A due On entry
// switches off and moves to Done. Each entry changes at most one stage per call.
void Camera::applyFaultScript(int64_t elapsedMs)
{
    for (size_t i = 0; i < config_.faultScript.size(); ++i) {
        const auto atMs = pendingFaultSwitchMs(i);
        if (!atMs || *atMs > elapsedMs)
            continue;
        const bool on = faultStages_[i] == FaultStage::Waiting;
        setFault(config_.faultScript[i].fault, on);
        faultStages_[i] = on && config_.faultScript[i].offMs ? FaultStage::On : FaultStage::Done;
    }
    // Applies every step up to the elapsed time in order and stops at the first future one.
    for (; nextClockStep_ < config_.clockStepScript.size(); ++nextClockStep_) {
        const ScriptedClockStep& step = config_.clockStepScript[nextClockStep_];
        if (step.atMs > elapsedMs)
            break;
        stepClock(step.kind, step.stepUs);
    }
    applyDamageScript(elapsedMs);
}

// A damage with no everyMs and no offMs acts once at atMs. One with offMs and no everyMs opens a
// window at atMs: every call damages until the time reaches offMs. One with everyMs damages at
// atMs, atMs+everyMs and so on. With atMs 1000, everyMs 500 and offMs 2200 it damages at 1000,
// 1500 and 2000, then stops because 2500 ≥ 2200. A late call damages once and advances one step.
void Camera::applyDamageScript(int64_t elapsedMs)
{
    for (size_t i = 0; i < damageStages_.size(); ++i) {
        DamageStage& stage = damageStages_[i];
        const ScriptedDamage& damage = config_.damageScript[i];
        if (!stage.nextMs || (!stage.windowOpen && *stage.nextMs > elapsedMs))
            continue;
        // The closing check comes before damaging, so a call at or after offMs damages nothing.
        if (stage.windowOpen && elapsedMs >= *stage.nextMs) {
            stage = {};
            continue;
        }
        damageVideo(damage.kind); // in an open window: the picture due now
        if (stage.windowOpen)
            continue;
        if (damage.everyMs == 0 && damage.offMs) {
            stage = {damage.offMs, true};
            continue;
        }
        *stage.nextMs += damage.everyMs;
        if (damage.everyMs == 0 || (damage.offMs && *stage.nextMs >= *damage.offMs))
            stage.nextMs.reset();
    }
}

} // namespace simcam
