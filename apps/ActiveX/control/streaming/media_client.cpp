/*
 * Runs a camera stream for the control. A session thread drives the state (connecting, playing,
 * stopping, idle) and retries an absent camera on a cadence. A streaming thread runs the RTSP
 * event loop with the video, audio and event sinks, and a one-second health check restarts a
 * stream that stopped delivering pictures. Host calls change state_ under mainLock_ and wake the
 * session thread through sessionWake_. Connecting goes DESCRIBE, SETUP per track, PLAY, then opens
 * buffers, audio output and the video queue before streaming starts; the display side paints
 * decoded pictures under drawLock_.
 */
#include "apps/ActiveX/control/streaming/media_client.h"

#include "apps/ActiveX/control/recording/mp4_recorder.h"
#include "apps/ActiveX/control/streaming/client_requests.h"
#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/event_triggers.h"
#include "apps/ActiveX/control/streaming/live_audio_sink.h"
#include "apps/ActiveX/control/streaming/live_event_sink.h"
#include "apps/ActiveX/control/streaming/live_video_sink.h"
#include "apps/ActiveX/control/streaming/media_url.h"
#include "apps/ActiveX/control/streaming/video_frame_scan.h"
#include "apps/ActiveX/control/video/decoded_picture.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/painter.h"
#include "apps/ActiveX/control/video/picture_overlay.h"
#include "apps/ActiveX/control/video/video_render.h"
#include "libs/rtsp/event_loop.h"
#include "libs/rtsp/log.h"
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/session.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <optional>

namespace {

// The window handed to the clock's timing reset each time the client enters playing.
constexpr int32_t kTimingWindow = 60;
constexpr int32_t kHealthLimitSeconds = 10; // without video while playing
// How long reconnectLostStream waits for the session thread to reach idle before it starts again.
constexpr int32_t kStopWaitMs = 5000;       // health check: tear-down before reconnecting
// How long start() waits for a running tear-down to end before it takes the lock.
constexpr int32_t kStartWaitMs = 1000;      // start() during a tear-down
constexpr int32_t kTalkbackPauseMs = 1000;
// Interval of every busy wait on state_ and runWord_.
constexpr int32_t kPollMs = 10;
constexpr const wchar_t* kPlayFailedText =
    L"fail to play media session, max server connections may be reached";
constexpr const wchar_t* kNoAudioDeviceText = L"there's no audio output device in the system";
constexpr const wchar_t* kAudioOpenFailedText = L"fail to open audio output device";
constexpr const char* kUnusableUrlText = "the control cannot take this address";
constexpr const char* kUnusableDescriptionText = "the camera's stream description (SDP) is unusable";
constexpr const char* kNoReceivableStreamText = "the camera offers no stream of a codec the control receives";
// A probe of a camera that is away: a connection to its port, which a camera on the network accepts
// within milliseconds; one that is not there yet gets a fresh try.
constexpr int32_t kProbeConnectMs = 1000;

} // namespace

// Allocates with nothrow new, so a failed allocation yields null instead of throwing; the first
// argument is not used.
MediaClient* MediaClient::create(int32_t, MediaClientParts parts, MediaClientTimeouts timeouts,
                                 MediaClock::Source clockSource)
{
    // What the RTSP client has to say of a session (a keep-alive the camera refused, say) goes to
    // the control's debug output.
    rtsp::setLogHandler([](rtsp::LogLevel level, const char* text) {
        // Informational messages of the RTSP client are dropped; all other levels reach the debug
        // log.
        if (level != rtsp::LogLevel::Info)
            platform::debugLog("[RTSP] %s\n", text);
    });
    return new (std::nothrow) MediaClient(std::move(parts), timeouts, std::move(clockSource));
}

MediaClient::MediaClient(MediaClientParts parts, MediaClientTimeouts timeouts, MediaClock::Source clockSource)
    : parts_(std::move(parts)), timeouts_(timeouts), clock_(std::move(clockSource)),
      snapshots_(messages_, parts_.snapshotEnvironment),
      talkback_(messages_, parts_.microphoneUploader.get(), parts_.hostFedUploader.get(),
                parts_.captureDeviceCount)
{
    // The defaults fill any part the caller left empty, so the video queue factory, both recorders
    // and the trigger list exist after construction.
    if (!parts_.makeVideoQueue)
        parts_.makeVideoQueue = makeVideoRender;
    if (!parts_.mp4Recorder)
        parts_.mp4Recorder = std::make_unique<MP4Recorder>();
    if (!parts_.aviRecorder)
        parts_.aviRecorder = std::make_unique<Recorder>();
    if (!parts_.triggers)
        parts_.triggers = std::make_unique<EventTriggerList>();
    // Audio output is optional: without a factory audioOutput_ stays null, and sound is still
    // received and recorded.
    if (parts_.makeAudioOutput)
        audioOutput_ = parts_.makeAudioOutput(*this);
    // Areas are numbered 1 to 4 and stored at index area - 1. Each window reports its rectangle
    // changes back to the overlay of its own area, and its initial area is pushed once so the
    // overlay starts in step.
    for (int32_t area = 1; area <= 4; ++area) {
        motionWindows_[area - 1] =
            std::make_unique<MDWindow>([this, area](platform::ui::Rect rect, bool editing) {
                setMotionAreaOverlay(area, rect, editing);
            });
        setMotionAreaOverlay(area, motionWindows_[area - 1]->area(), false);
    }
    // The listener is attached only when the task exists; the destructor detaches and releases
    // them as a pair.
    requestTask_ = ReqServiceTask::create(1);
    requestListener_ = MCReqSrvcTaskMA::create(1, this);
    if (requestTask_) {
        requestTask_->setTimeouts(timeouts_.requestConnectMs, timeouts_.requestTotalMs);
        requestTask_->setListener(requestListener_);
    }
}

MediaClient::~MediaClient()
{
    // The decode thread draws through the painter and the draw lock: it ends first.
    if (videoQueue_)
        videoQueue_->stop();
    // No answer may reach the control once the client goes: the listener is cleared before the
    // task stops, and released only when the task's worker has let go of it.
    if (requestTask_) {
        requestTask_->setListener(nullptr);
        if (!requestTask_->stopAndDelete())
            return; // the worker may still hold the listener: both are left to it
    }
    // Reached only when the task stopped its worker or was never made.
    if (requestListener_)
        requestListener_->release();
}

bool MediaClient::shutdown()
{
    // Stops first so that the state heads for idle, which the session thread needs before it
    // leaves on run word 2.
    stop();
    int32_t running = 1;
    // Only a running thread (1) is moved to 2; the session thread answers with 3 as it leaves its
    // loop.
    runWord_.compare_exchange_strong(running, 2);
    wakeSession();
    bool ended = true;
    if (sessionThread_) {
        const int64_t deadline = platform::tickMs() + timeouts_.shutdownMs;
        // Waits, bounded by shutdownMs, for the session thread to leave run word 2.
        while (runWord_ == 2 && platform::tickMs() < deadline)
            platform::sleepMs(kPollMs);
        // A thread that has left 2 is joined for up to shutdownMs; one still at 2 after the
        // deadline is only looked at, with no wait.
        ended = sessionThread_->joinFor(runWord_ == 2 ? 0 : timeouts_.shutdownMs);
        if (!ended) {
            // Run word 4 makes the session loop break at its next look, whatever the state.
            runWord_ = 4;
            wakeSession();
        }
    }
    // A thread still running uses the client: it is left to that thread.
    if (ended && !abandonedThreads_)
        delete this;
    // Reports success in every case; a client not deleted here stays alive for the thread still
    // using it.
    return true;
}

MediaRecorder* MediaClient::currentRecorder() const
{
    // Format 1 gives the MP4 recorder, 2 parts_.aviRecorder; any other value means no recording.
    switch (mediaFileFormat_) {
    case 1:
        return parts_.mp4Recorder.get();
    case 2:
        return parts_.aviRecorder.get();
    default:
        return nullptr;
    }
}

// Polls every kPollMs. Returns true as soon as the state matches, even with a timeout of 0, and
// false once the deadline passes in another state.
bool MediaClient::waitForState(int32_t state, int32_t timeoutMs) const
{
    const int64_t deadline = platform::tickMs() + timeoutMs;
    while (state_ != state) {
        if (platform::tickMs() >= deadline)
            return false;
        platform::sleepMs(kPollMs);
    }
    return true;
}

bool MediaClient::start()
{
    const int64_t deadline = platform::tickMs() + kStartWaitMs;
    // During a tear-down a connect request would only be remembered in startRequested_; waiting up
    // to one second lets the start take effect directly in most cases.
    while (state_ == kClientStopping && platform::tickMs() < deadline)
        platform::sleepMs(kPollMs);
    std::lock_guard lock(mainLock_);
    // Already connecting or playing: nothing changes, and success is reported.
    if (state_ == kClientConnecting || state_ == kClientPlaying)
        return true;
    startRequested_ = true;
    setState(kClientConnecting); // while stopping the request is remembered instead
    // The session thread is made once and reused; only a thread that has finished is joined and
    // replaced, with run word 1.
    if (!sessionThread_ || sessionThread_->finished()) {
        if (sessionThread_)
            sessionThread_->joinFor(0);
        sessionThread_ = std::make_unique<platform::Thread>();
        runWord_ = 1;
        if (!sessionThread_->start("mc-session", [this] { sessionMain(); })) {
            runWord_ = 0;
            // Thread creation failed: the state goes straight to idle without setState, so
            // previousState_ keeps its value.
            state_ = kClientIdle;
            return false;
        }
    }
    // The one-second health timer runs only when the host has a window.
    if (ControlHost* host = host_; host && host->hasWindow())
        host->setTimer(ControlHost::kHealthTimerId, 1000);
    return true;
}

bool MediaClient::stop()
{
    // One hold of the lock: a connect failing meanwhile cannot ask for retries behind the stop.
    std::lock_guard lock(mainLock_);
    // After the host's stop no reconnect is tried, and any recording held for a reconnect is given
    // up.
    reconnectWanted_ = false;
    heldRecording_.drop();
    // An empty summary clears the problem text; a repaint follows only if the text changed.
    setConnectProblem({});
    // A loss of pictures under way ends with the host's stop: the next stream may show another camera.
    if (videoQueue_)
        videoQueue_->forgetPictureLoss();
    return stopStream();
}

bool MediaClient::stopStream()
{
    // Nested under stop()'s hold of mainLock_; setState below takes the same lock once more on
    // this thread.
    std::lock_guard lock(mainLock_);
    // The health timer goes first, so no health tick restarts the stream while it stops.
    if (ControlHost* host = host_)
        host->killTimer(ControlHost::kHealthTimerId);
    // Stopping or idle already: a repeated stop changes nothing and still returns true.
    if (state_ != kClientStopping && state_ != kClientIdle) {
        // A connect waiting on a camera that does not answer ends at once; a playing session
        // still gets its TEARDOWN (bounded by teardownMs).
        if (state_ == kClientConnecting && connection_ && connection_->client)
            connection_->client->abort();
        // A pending start is forgotten, so tearDown does not connect again right after.
        startRequested_ = false;
        setState(kClientStopping);
        playing_ = false;
    }
    return true;
}

int32_t MediaClient::setState(int32_t state)
{
    std::lock_guard lock(mainLock_);
    // A connect asked for during a tear-down is refused with kClientStopping; start() has already
    // set startRequested_, so tearDown connects once it is idle.
    if (state == kClientConnecting && state_ == kClientStopping)
        return kClientStopping;
    // Only stable states are remembered. E.g. idle, connecting, stopping, idle after a failed
    // connect leaves previousState_ idle, so handStatusPair hands nothing; idle, connecting,
    // playing leaves it idle and the change is handed.
    if (state_ == kClientIdle || state_ == kClientPlaying)
        previousState_ = state_.load();
    state_ = state;
    // Every state change wakes the session thread.
    wakeSession();
    return state;
}

void MediaClient::wakeSession()
{
    // Taking the lock orders the change before the waiter's next look at it.
    {
        std::lock_guard lock(sessionWakeLock_);
    }
    sessionWake_.notify_all();
}

std::wstring MediaClient::setUrl(const wchar_t* text)
{
    // Texts shorter than 8 characters change nothing; the current URL is returned.
    if (text != nullptr && std::wcslen(text) >= 8) {
        std::unique_lock lock(textLock_);
        bool refused = false;
        // An unchanged URL is not parsed again; only the auto start below can follow.
        if (url_ != text) {
            std::optional<MediaUrlParts> parts = parseMediaUrl(text);
            refused = !parts;
            if (parts) {
                hostName_ = std::move(parts->host);
                rtspPort_ = parts->port;
            } else {
                // Kept as asked for, without a host: a start must not reach the camera before it.
                hostName_.clear();
            }
            url_ = text;
        }
        lock.unlock();
        // A refused address stops any running stream, so the old camera does not keep playing
        // under the new text.
        if (refused)
            stop();
        // With auto start on, any accepted or refused text starts a stream that is not playing;
        // connectSteps then fails early on an empty host.
        if (!playing_ && autoStart_)
            start();
    }
    return url();
}

std::wstring MediaClient::url() const
{
    std::lock_guard lock(textLock_);
    return url_;
}

std::wstring MediaClient::host() const
{
    std::lock_guard lock(textLock_);
    return hostName_;
}

void MediaClient::setUserName(const wchar_t* name)
{
    std::lock_guard lock(textLock_);
    // A null name is stored as empty, and so is a null password below.
    userName_ = name != nullptr ? name : L"";
}

void MediaClient::setPassword(const wchar_t* password)
{
    std::lock_guard lock(textLock_);
    password_ = password != nullptr ? password : L"";
}

int32_t MediaClient::currentStatusWord() const
{
    // Gives 0 without a window; read before a connect or tear-down and handed as the old half of
    // the status pair.
    ControlHost* host = host_;
    return host != nullptr && host->hasWindow() ? host->statusWord() : 0;
}

void MediaClient::handStatusPair(int32_t oldStatus)
{
    // Equal to the last stable state means no visible change, so the host is not told.
    if (state_ == previousState_)
        return;
    if (ControlHost* host = host_)
        host->setStatusPair(host->statusWord(), oldStatus);
}

void MediaClient::clearCounters()
{
    // Reset after every health tick reads them, and on entry into playing, so they count one
    // second at most.
    audioFrames_ = 0;
    audioBytes_ = 0;
    videoFrames_ = 0;
    videoBytes_ = 0;
}

// Session thread.

void MediaClient::sessionMain()
{
    // Each pass reads the run word and state once and does one step: connect, tear down, retry or
    // wait. Run 0 or 4 ends at once; run 2 ends only once the state is idle, so a playing stream
    // is torn down first.
    for (;;) {
        const int32_t run = runWord_;
        const int32_t state = state_;
        if (run == 0 || run == 4 || (run == 2 && state == kClientIdle))
            break;
        if (state == kClientConnecting)
            connect();
        else if (state == kClientStopping)
            tearDown();
        else if (state == kClientIdle && enableReconnect_ && reconnectWanted_)
            retryWhenDue(run);
        else
            waitForSessionChange(run, state);
    }
    // Only a shutdown's 2 becomes 3, which shutdown() waits for; a 4 stays as it is.
    int32_t ending = 2;
    runWord_.compare_exchange_strong(ending, 3);
}

void MediaClient::waitForSessionChange(int32_t run, int32_t state)
{
    // Idle or playing, the session thread has nothing to do until the state or its run word
    // changes; it looks again now and then all the same.
    std::unique_lock lock(sessionWakeLock_);
    // Returns when the predicate holds or after one second; the loop then reads the run word and
    // state afresh.
    sessionWake_.wait_for(lock, std::chrono::seconds(1), [&] { return runWord_ != run || state_ != state; });
}

void MediaClient::retryWhenDue(int32_t run)
{
    // The cadence gives the time of the next try and whether a probe comes first; it is told
    // whether a recording is held for the reconnect.
    const ReconnectCadence::Next next = reconnectCadence_.next(heldRecording_.isHeld());
    {
        std::unique_lock lock(sessionWakeLock_);
        // A due time already past gives a zero wait, e.g. an atMs 1000 ms behind tickMs waits 0
        // instead of a negative span.
        const auto wait = std::chrono::milliseconds(std::max<int64_t>(next.atMs - platform::tickMs(), 0));
        // Any change that makes the try pointless ends the wait early, and the session loop
        // decides afresh.
        if (sessionWake_.wait_for(lock, wait, [&] {
                return runWord_ != run || state_ != kClientIdle || !reconnectWanted_ || !enableReconnect_;
            }))
            return;
    }
    // The probe is stamped before it runs; a camera that does not accept the connection leaves the
    // state idle for the next cadence step.
    if (next.probe) {
        reconnectCadence_.probed(platform::tickMs());
        if (!cameraListens())
            return;
    }
    {
        // Checked and started under the lock the host's Stop takes: a Stop never finds the
        // stream started again behind it.
        std::lock_guard lock(mainLock_);
        if (state_ != kClientIdle || !reconnectWanted_ || !enableReconnect_)
            return;
        // Without a window nothing could play: no more tries until the host starts the stream.
        ControlHost* host = host_;
        // Called on the session thread itself, start() finds that thread running and only sets the
        // state to connecting, which the loop acts on in its next pass.
        if (!host || !host->hasWindow() || !start()) {
            reconnectWanted_ = false;
            return;
        }
    }
    // The host hears of each reconnect started, with the transport and multicast choice in use.
    if (ControlHost* host = host_)
        host->fireReconnect(transportType_, forceMulticast_);
}

bool MediaClient::cameraListens() const
{
    // Transport 3 probes through the HTTP port as its tunnel; every other transport passes 0.
    const uint16_t tunnelPort = transportType_ == 3 ? static_cast<uint16_t>(httpPort_.load()) : 0;
    return rtsp::acceptsConnections(platform::utf8::fromWide(url()), tunnelPort, kProbeConnectMs);
}

void MediaClient::connect()
{
    // The status word is read before any change, to be paired with the new one once playing.
    const int32_t rememberedStatus = currentStatusWord();
    // The try is stamped first, so the cadence counts from its start, also when it fails.
    reconnectCadence_.tried(platform::tickMs());
    failure_.reset();
    // Steps that succeed are not enough: a stop during the last step leaves a state other than
    // playing, which takes the failure path too.
    if (!connectSteps(rememberedStatus) || state_ != kClientPlaying) {
        std::lock_guard lock(mainLock_);
        // Only a connect still in the connecting state failed by the camera; a host's stop has
        // already moved the state to stopping.
        if (state_ == kClientConnecting) {
            // Failed by the camera, not stopped by the host: tried again when the cadence says.
            if (!failure_ && connection_ && connection_->client)
                noteFailure({});
            const ConnectFailure failure = failure_.value_or(ConnectFailure{});
            reconnectCadence_.failed(failure);
            reconnectWanted_ = true;
            // The tracker returns text only when a warning is due, so repeated failures of one URL
            // may post nothing.
            if (auto text = connectFailures_.failed(url(), failure))
                messages_.post(kMessageWarning, std::move(*text));
            setConnectProblem(connectFailureSummary(failure));
        }
        if (state_ != kClientPlaying)
            setState(kClientStopping); // a failed connect always runs the stop branch next
    }
}

void MediaClient::noteFailure(std::string reason)
{
    // Needs connection_ and its client; keeps the client's last status, whether it answered and
    // whether it logged in, with the reason text.
    const rtsp::RtspClient& client = *connection_->client;
    failure_ = ConnectFailure{client.lastStatus(), client.answered(), client.loggedIn(), std::move(reason)};
}

void MediaClient::setConnectProblem(std::wstring summary)
{
    {
        std::lock_guard lock(connectProblemLock_);
        // Only a changed text is stored, and the host is called after the lock is released.
        if (summary == connectProblem_)
            return;
        connectProblem_ = std::move(summary);
    }
    if (ControlHost* host = host_)
        host->repaint();
}

void MediaClient::setPictureMissing(bool missing)
{
    // exchange returns the old value: no repaint when the flag did not change.
    if (pictureMissing_.exchange(missing) == missing)
        return;
    if (ControlHost* host = host_)
        host->repaint();
}

std::wstring MediaClient::connectProblem() const
{
    std::lock_guard lock(connectProblemLock_);
    return connectProblem_;
}

bool MediaClient::connectSteps(int32_t rememberedStatus)
{
    // The start request is used up here; a start after this point is remembered anew.
    startRequested_ = false;
    // Per-session reception, report-shift and recording-clock state is cleared, so this session's
    // first sender reports count from scratch.
    audio_.clear();
    video_.clear();
    eventSynchronised_ = 0;
    recordingHold_.clear();
    videoReportShift_.clear();
    audioReportShift_.clear();
    videoRecordingClock_.clear();
    audioRecordingClock_.clear();

    std::string url, user, password;
    bool namesCamera = false;
    {
        std::lock_guard lock(textLock_);
        namesCamera = !hostName_.empty(); // see setUrl
        url = platform::utf8::fromWide(url_);
        user = platform::utf8::fromWide(userName_);
        password = platform::utf8::fromWide(password_);
    }

    auto connection = std::make_unique<Connection>();
    connection->loop = std::make_unique<rtsp::EventLoop>();
    rtsp::ClientOptions options;
    options.connectTimeoutMs = timeouts_.connectMs;
    options.replyTimeoutMs = timeouts_.replyMs;
    options.teardownTimeoutMs = timeouts_.teardownMs;
    // Transport 3 tunnels RTSP through the HTTP port and names an application.
    if (transportType_ == 3) {
        options.applicationName = "Pavexa";
        options.tunnelPort = static_cast<uint16_t>(httpPort_.load());
    }
    connection->client = std::make_unique<rtsp::RtspClient>(*connection->loop, options);
    {
        std::lock_guard lock(mainLock_); // stop() reaches the client from another thread
        connection_ = std::move(connection);
    }
    // Checked after every step that can block, so a stop ends the connect at the next boundary;
    // failing without noteFailure lets connect() tell a stop from a camera failure.
    if (stopRequested())
        return false;

    // An empty host means setUrl refused the address.
    if (!namesCamera) {
        noteFailure(kUnusableUrlText); // the RTSP client, which takes some of these, is not asked
        return false;
    }
    // Credentials always go with DESCRIBE; they are empty unless set.
    const std::optional<std::string> sdp = connection_->client->describe(url, user, password);
    if (stopRequested())
        return false;
    if (!sdp) {
        noteFailure(connection_->client->lastError());
        return false;
    }
    // The session is built from the SDP together with the client's base URL.
    connection_->session = rtsp::Session::create(*sdp, connection_->client->baseUrl());
    if (!connection_->session) {
        noteFailure(kUnusableDescriptionText);
        return false;
    }

    // A stop during the SETUPs counts as a stop even when some track was set up.
    const bool setUp = setUpTracks();
    if (stopRequested())
        return false;
    if (!setUp)
        return false;

    if (!connection_->client->play(*connection_->session)) {
        noteFailure({}); // told by a message of its own
        // exchange posts the warning once, however many retries fail, until a PLAY succeeds again.
        if (!playFailureReported_.exchange(true))
            messages_.post(kMessageWarning, kPlayFailedText);
        return false;
    }
    playFailureReported_ = false;
    connectFailures_.connected();
    return enterPlaying(rememberedStatus);
}

bool MediaClient::setUpTracks()
{
    // Codec and format fields are reset, so a track absent from this SDP keeps no value from the
    // last session.
    videoCodecId_ = audioCodecId_ = ulaw_ = 0;
    audioChannels_ = audioSampleRate_ = 0;
    sdpParameterSets_ = {};
    sdpMpeg4Configuration_.clear();
    // Multicast ports go by track position: the first track gets kFirstMulticastPort, the third
    // kFirstMulticastPort + 4 even when the second is not used; without forced multicast 0 is
    // passed.
    uint16_t clientPort = kFirstMulticastPort;
    rtsp::Session& session = *connection_->session;
    for (size_t i = 0; i < session.trackCount() && !stopRequested(); ++i) {
        rtsp::Track& track = session.track(i);
        const uint16_t port = forceMulticast_ ? clientPort : 0;
        clientPort += 2; // counted for every subsession, used or not
        useTrack(track, port);
    }
    // A stream refused alone leaves the others to play; with none set up there is nothing to play.
    const std::array<rtsp::Track*, 3> used{connection_->video, connection_->audio, connection_->event};
    // Success needs one chosen track whose SETUP was accepted.
    if (std::any_of(used.begin(), used.end(),
                    [](const rtsp::Track* track) { return track && track->isSetUp(); }))
        return true;
    // With tracks chosen but none set up, the client's last error explains it; with none chosen,
    // the codec text does.
    const bool chosen = std::any_of(used.begin(), used.end(), [](const rtsp::Track* track) { return track; });
    noteFailure(chosen ? connection_->client->lastError() : kNoReceivableStreamText);
    return false;
}

void MediaClient::useMpeg4Configuration(rtsp::Track& track, MediaRecorder* recorder)
{
    // Without a config parameter nothing is stored, and key frames are handed on as they arrive.
    const auto config = track.media().formatParameter("config");
    if (!config)
        return;
    // The configuration is made with the room kept in front of each MPEG-4 frame as its limit.
    sdpMpeg4Configuration_ = mpeg4ConfigurationFromSdp(*config, LiveVideoSink::kMpeg4ConfigurationRoom);
    // A recorder learns the picture size before any picture is decoded.
    const auto size = mpeg4PictureSize(sdpMpeg4Configuration_.data(), sdpMpeg4Configuration_.size());
    if (size && recorder)
        recorder->setPictureSize(size->width, size->height, recorder->settings().colourDepth);
}

void MediaClient::useTrack(rtsp::Track& track, uint16_t clientPort)
{
    MediaRecorder* recorder = currentRecorder();
    const bool isAudio = track.mediumName() == "audio";
    // Every audio track sets the recorder to linear PCM at the track's clock rate, before and
    // whether or not it is chosen.
    if (isAudio) {
        if (recorder) {
            recorder->setAudioType(kAudioL16);
            recorder->setSampleRate(static_cast<int32_t>(track.clockRate()));
        }
    }
    const std::optional<CodecChoice> choice = chooseCodec(track.media());
    if (!choice)
        return;
    // Picks the connection's slot for the stream kind the codec choice names.
    rtsp::Track** slot = choice->kind == StreamKind::Video   ? &connection_->video
                         : choice->kind == StreamKind::Audio ? &connection_->audio
                                                             : &connection_->event;
    if (*slot != nullptr)
        return; // the first subsession of each kind is the one received
    // G.722 runs its RTP clock at 8000 Hz over 16000 Hz sound, so the recorder takes 16000 and the
    // device rate is doubled below, e.g. 8000 becomes 16000.
    const bool g722 = isAudio && track.codecName() == "G722";
    if (g722 && recorder)
        recorder->setSampleRate(16000);
    switch (choice->kind) {
    case StreamKind::Video:
        videoCodecId_ = choice->codecId;
        if (recorder)
            recorder->setVideoCodec(choice->codecId);
        // SDP parameter sets seed the video sink's store, so an IDR picture can be prefixed before
        // the camera sends any sets in band.
        if (choice->codecId == kVideoH264)
            if (auto sets = track.media().formatParameter("sprop-parameter-sets"))
                sdpParameterSets_ = parameterSetsFromSdp(*sets);
        if (choice->codecId == kVideoMpeg4)
            useMpeg4Configuration(track, recorder);
        break;
    case StreamKind::Audio:
        audioCodecId_ = choice->codecId;
        ulaw_ = choice->ulaw;
        audioChannels_ = static_cast<int32_t>(track.channels());
        audioSampleRate_ = static_cast<int32_t>(track.clockRate()) * (g722 ? 2 : 1);
        if (recorder)
            recorder->setChannels(audioChannels_);
        break;
    case StreamKind::Event:
        break;
    }
    *slot = &track;
    // The receive buffer size comes from the codec choice.
    track.setReceiveBufferSize(choice->receiveBufferBytes);
    rtsp::SetupOptions setup;
    // Transport 1 receives on the counted client port, multicast when forced; every other
    // transport sets overTcp.
    if (transportType_ == 1) {
        setup.multicast = forceMulticast_;
        setup.clientPort = clientPort;
    } else {
        setup.overTcp = true;
    }
    // A refused SETUP is not fatal by itself: that stream simply delivers nothing.
    connection_->client->setup(*connection_->session, track, setup);
}

bool MediaClient::enterPlaying(int32_t rememberedStatus)
{
    clock_.resetTiming(timing_, kTimingWindow);
    // jitterBufTimeMs_ in ms becomes the delay in µs, with negatives as 0: e.g. 300 gives 300000.
    timing_.delay = int64_t{std::max(jitterBufTimeMs_.load(), 0)} * 1000;

    ControlHost* host = host_;
    {
        std::lock_guard lock(mainLock_);
        // The video queue is made once and kept across sessions; without a window or a factory the
        // connect fails.
        if (!videoQueue_) {
            // The decode-and-pacing queue paints into the control's window.
            if (!host || !host->hasWindow() || !parts_.makeVideoQueue)
                return false;
            videoQueue_ = parts_.makeVideoQueue(*this);
            if (!videoQueue_)
                return false;
        }
    }
    videoQueue_->init();
    if (parts_.painter)
        parts_.painter->resetView();
    {
        std::lock_guard draw(drawLock_);
        if (painter_)
            painter_->resetView();
    }

    // A failed allocation of the video or event buffer fails the connect.
    if (!openReception())
        return false;

    // Fresh health counters, so a count from the last session does not restart this one at once.
    clearCounters();
    healthCounter_ = 0;
    frameRate_ = 0;
    connectionLost_ = false;

    {
        std::lock_guard lock(mainLock_);
        // A stop can come between PLAY and here; under mainLock_ it lands either before this check
        // or after playing is set, where the session thread tears down.
        if (stopRequested())
            return false;
        streaming_ = std::make_unique<StreamingRun>();
        StreamingRun& run = *streaming_;
        // The streaming thread waits on recordingResumed before it makes its sinks, so the pending
        // recording restarts before any frame reaches a recorder.
        if (!run.thread.start("mc-streaming", [this, &run] { streamingMain(run); })) {
            streaming_.reset();
            return false;
        }
        setState(kClientPlaying);
        playing_ = true;
        reconnectWanted_ = false;
        setConnectProblem({});
        handStatusPair(rememberedStatus);
    }
    restartPendingRecord();
    streaming_->recordingResumed.count_down();
    restartTalkback();
    if (host)
        host->repaint();
    return true;
}

bool MediaClient::openReception()
{
    // Buffers are allocated once and kept across sessions; nothrow leaves a buffer null when
    // allocation fails.
    if (!videoBuffer_)
        videoBuffer_.reset(new (std::nothrow) uint8_t[kVideoBufferSize]);
    // The sound is received and recorded whether or not a device plays it.
    if (!audioBuffer_)
        audioBuffer_.reset(new (std::nothrow) uint8_t[kAudioBufferSize]);
    audioPlaying_ = false;
    if (AudioOutput* output = audioOutput_.get()) {
        output->configureEchoCanceller();
        // Without an audio track the output still opens, as one channel at 8000 Hz.
        const int32_t channels = connection_->audio ? audioChannels_ : 1;
        const int32_t rate = connection_->audio ? audioSampleRate_ : 8000;
        const int32_t opened = output->open(channels, rate);
        audioPlaying_ = opened == AudioOutput::kOpened;
        if (opened == AudioOutput::kNoDevice)
            messages_.post(kMessageNoAudioDevice, kNoAudioDeviceText);
        else if (opened == AudioOutput::kOpenFailed)
            messages_.post(kMessageWarning, kAudioOpenFailedText);
    }
    if (!eventBuffer_)
        eventBuffer_.reset(new (std::nothrow) uint8_t[kEventBufferSize]);
    // Only the video and event buffers are required; without the audio buffer the audio sink is
    // not made.
    return videoBuffer_ && eventBuffer_;
}

void MediaClient::restartTalkback()
{
    // The pause callback sleeps kTalkbackPauseMs for the talkback between its steps.
    talkback_.restart(platform::utf8::fromWide(host()), httpPort_,
                      [] { platform::sleepMs(kTalkbackPauseMs); });
}

bool MediaClient::startAudioTransmit()
{
    return talkback_.start(platform::utf8::fromWide(host()), httpPort_);
}

bool MediaClient::stopStreamingThread()
{
    if (!streaming_)
        return true;
    // The loop runs on this watch value; setting it and waking the loop makes run() return on the
    // streaming thread.
    streaming_->watch = 255;
    connection_->loop->wake();
    // A thread that does not end within streamingJoinMs is abandoned with all it may touch, and
    // false tells tearDown to send no TEARDOWN.
    if (streaming_->thread.joinFor(timeouts_.streamingJoinMs)) {
        streaming_.reset();
        return true;
    }
    abandonSessionObjects();
    return false;
}

void MediaClient::abandonSessionObjects()
{
    // The abandoned thread may still use the loop, the session, the buffers and the client itself:
    // they are kept aside, and the client is no longer deleted.
    std::lock_guard lock(mainLock_);
    abandonedThreads_ = true;
    // Each abandoned session takes its own entry with its run, connection and the three buffers;
    // openReception then allocates fresh buffers for the next session.
    Abandoned& abandoned = abandoned_.emplace_back();
    abandoned.streaming = std::move(streaming_);
    abandoned.connection = std::move(connection_);
    abandoned.buffers[0] = std::move(videoBuffer_);
    abandoned.buffers[1] = std::move(audioBuffer_);
    abandoned.buffers[2] = std::move(eventBuffer_);
}

void MediaClient::tearDown()
{
    // The recording ends first, before the frames stop.
    stopRecordAndNotify();
    const int32_t rememberedStatus = currentStatusWord();
    // connection_ is reset under mainLock_, since stopStream reaches its client from another
    // thread.
    if (stopStreamingThread() && connection_) {
        if (connection_->session)
            connection_->client->teardown(*connection_->session);
        std::lock_guard lock(mainLock_);
        connection_.reset();
    }
    audioPlaying_ = false;
    if (audioOutput_)
        audioOutput_->close();
    if (videoQueue_)
        videoQueue_->stop();
    // The group of pictures kept for the next recording is of this session.
    recordingHold_.clear();

    std::lock_guard lock(mainLock_);
    nextRequestUid_ = 0;
    // Idle first and then connecting when a start came meanwhile: the session loop connects in its
    // next pass.
    setState(kClientIdle);
    playing_ = false;
    handStatusPair(rememberedStatus);
    if (startRequested_)
        setState(kClientConnecting); // a start came during the tear-down: reconnect at once
    if (parts_.painter)
        parts_.painter->close();
    {
        std::lock_guard draw(drawLock_);
        if (painter_)
            painter_->close();
    }
    jitter_.clearReference();
}

// Streaming thread.

void MediaClient::streamingMain(StreamingRun& run)
{
    std::unique_ptr<LiveVideoSink> video;
    std::unique_ptr<LiveAudioSink> audio;
    std::unique_ptr<LiveEventSink> event;
    // Waits until enterPlaying restarted the pending recording, then makes one sink per chosen
    // track and sends each one's first request.
    run.recordingResumed.wait();
    // Read once: tearDown resets connection_ only after this thread was joined, and an abandoned
    // one is moved aside, not freed.
    Connection& connection = *connection_;
    if (connection.video) {
        video = std::make_unique<LiveVideoSink>(*this, connection.video->receiver());
        video->continuePlaying();
    }
    // The audio and event sinks need their buffers; the video buffer was checked by openReception.
    if (audioBuffer_ && connection.audio) {
        audio = std::make_unique<LiveAudioSink>(*this, connection.audio->receiver());
        audio->continuePlaying();
    }
    if (eventBuffer_ && connection.event) {
        event = std::make_unique<LiveEventSink>(*this, connection.event->receiver());
        event->continuePlaying();
    }
    platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
    // Every sink callback runs on this thread inside run(), until stopStreamingThread sets the
    // watch value.
    connection.loop->run(run.watch);
    // Outstanding requests are withdrawn before the sinks are destroyed when the function returns.
    for (LiveSink* sink : {static_cast<LiveSink*>(video.get()), static_cast<LiveSink*>(audio.get()),
                           static_cast<LiveSink*>(event.get())})
        if (sink)
            sink->stopPlaying();
}

int64_t MediaClient::toPresentationTime(JitterStream stream, bool rtcpSynchronised, int64_t mediaTime)
{
    StreamReception& own = reception(stream);
    // A stream's first RTCP-synchronised payload marks it synchronised and moves the timing delay
    // under clockLock_.
    if (!own.synchronised && rtcpSynchronised) {
        own.synchronised = 1;
        std::lock_guard lock(clockLock_);
        clock_.updateDelay(timing_, mediaTime);
    }
    // Before that, or with no timing base, the media time passes through unchanged.
    if (!own.synchronised || timing_.noBase)
        return mediaTime;
    jitter_.onPayload(stream, mediaTime, jitterBufTimeMs_, audio_, video_);
    own.lastMediaTime = mediaTime;
    own.lastArrival = clock_.now();
    clock_.updateDelay(timing_, mediaTime);
    return clock_.presentationTime(timing_, mediaTime);
}

// Camera requests (the control's window thread).

int32_t MediaClient::requestService(const wchar_t* path, const wchar_t* body)
{
    // Bodies longer than maxBodyLength UTF-8 bytes, or no task, give 0, which no request ever gets
    // as uid.
    const std::string narrowBody = platform::utf8::fromWide(body != nullptr ? body : L"");
    if (narrowBody.size() > static_cast<size_t>(ServiceRequest::maxBodyLength) || !requestTask_)
        return 0;
    // The next uid, back to 1 where counting on would overflow.
    int32_t previous = nextRequestUid_;
    int32_t uid = 0;
    // compare_exchange_weak reloads previous on failure, so concurrent callers get distinct uids;
    // e.g. after INT32_MAX the next uid is 1.
    do {
        uid = previous < INT32_MAX ? previous + 1 : 1;
    } while (!nextRequestUid_.compare_exchange_weak(previous, uid));
    MediaClientSrvcReq* request = MediaClientSrvcReq::create(uid);
    if (!request)
        return 0;
    {
        std::lock_guard lock(textLock_);
        request->setHost(hostName_.c_str());
        request->setUser(userName_.c_str());
        request->setPassword(password_.c_str());
    }
    request->setPort(httpPort_);
    request->setPath(path != nullptr ? path : L"");
    request->setBody(narrowBody.c_str());
    // A refused post releases the request here and gives 0.
    if (!requestTask_->post(request)) {
        request->release();
        return 0;
    }
    return uid;
}

// Health check (one-second worker).

bool MediaClient::onTimer()
{
    // videoFrames_ holds one second's pictures, since the counters clear after each tick; each
    // second with none adds one, and kHealthLimitSeconds of them or a lost connection restart the
    // stream.
    if (playing_) {
        const int32_t frames = videoFrames_;
        if (frames == 0)
            ++healthCounter_;
        if (connectionLost_ || healthCounter_ >= kHealthLimitSeconds) {
            reconnectLostStream();
            return true;
        }
        if (frames != 0) {
            healthCounter_ = 0;
            heldRecording_.picturesCame();
            // The frames counted in this second become the recorder's frame rate.
            if (MediaRecorder* recorder = currentRecorder())
                recorder->setFrameRate(frames);
            frameRate_ = frames;
        }
        ControlHost* host = host_;
        if (mediaInfoEnabled_ && host && host->hasWindow()) {
            std::lock_guard lock(mainLock_);
            // The last value is bytes per second over 128, i.e. kilobits per second: e.g. 64000
            // bytes gives 500.
            if (videoQueue_)
                host->fireMediaInfo(std::to_wstring(videoQueue_->decodedWidth()) + L"||" +
                                    std::to_wstring(videoQueue_->decodedHeight()) + L"||" +
                                    std::to_wstring(frames) + L"||" + std::to_wstring(videoBytes_ / 128));
        }
        clearCounters();
        return false;
    }
    // A stream that does not play is tried again by the session thread (ReconnectCadence).
    healthCounter_ = 0;
    return false;
}

void MediaClient::reconnectLostStream()
{
    MediaRecorder* recorder = currentRecorder();
    // A held recording is stamped with when pictures stopped: healthCounter_ seconds ago, e.g. 10
    // s before now at the limit.
    if (recorder && recorder->isRecording())
        heldRecording_.expect(platform::tickMs() - int64_t{healthCounter_} * 1000);
    healthCounter_ = 0;
    stopStream();
    if (enableReconnect_) {
        // The stop is carried out by the session thread; this health worker waits up to
        // kStopWaitMs for idle, then asks to connect.
        waitForState(kClientIdle, kStopWaitMs);
        start();
    }
}

// Display.

void MediaClient::attachViewer(std::shared_ptr<platform::ui::VideoWindowPort> viewer,
                               std::shared_ptr<platform::ui::VideoWindowPort> fullScreen)
{
    std::lock_guard draw(drawLock_);
    // The old painter goes before the viewer it draws into is replaced.
    painter_.reset();
    viewer_ = std::move(viewer);
    // -1 while no viewer; overlayFrame compares it with the viewer's monitor to tell a monitor
    // change from a move.
    viewerMonitorId_ = -1;
    if (!viewer_)
        return;
    viewerMonitorId_ = viewer_->monitor().id;
    painter_ = std::make_unique<Painter>(viewer_, std::move(fullScreen));
    painter_->setOverlayAllowed(enableOverlay_);
}

int32_t MediaClient::viewerColourDepth() const
{
    std::lock_guard draw(drawLock_);
    return viewer_ ? viewer_->displayDepth() : 0;
}

void MediaClient::setRenderFpsFactor(int32_t factor)
{
    // Values outside 1 to 5 are clamped, e.g. 0 gives 1 and 9 gives 5.
    renderFpsFactor_ = std::clamp(factor, 1, 5);
}

void MediaClient::setDecodingMode(int32_t mode, int32_t argument)
{
    decodingMode_ = mode;
    decodingArgument_ = argument;
}

void MediaClient::setMotionAreaOverlay(int32_t area, platform::ui::Rect pictureRect, bool editing)
{
    // Areas outside 1 to 4 are ignored, as in the other area methods.
    if (area < 1 || area > 4)
        return;
    std::lock_guard draw(drawLock_);
    motionAreas_[area - 1] = {pictureRect, editing};
}

bool MediaClient::toggleFullScreen()
{
    std::lock_guard draw(drawLock_);
    if (!painter_ || !painter_->toggleFullScreen())
        return false;
    if (ControlHost* host = host_)
        host->repaint();
    return true;
}

bool MediaClient::isFullScreen() const
{
    std::lock_guard draw(drawLock_);
    return painter_ && painter_->isFullScreen();
}

void MediaClient::attachMotionWindows(QWidget* window)
{
    for (const std::unique_ptr<MDWindow>& motionWindow : motionWindows_)
        motionWindow->attach(window);
}

void MediaClient::setMotionConfigArea(int32_t area)
{
    motionConfigArea_ = area;
    // Only the window of the given area edits; a value outside 1 to 4 turns editing off in all
    // four.
    for (int32_t index = 0; index < 4; ++index)
        motionWindows_[index]->setEditing(index + 1 == area);
}

bool MediaClient::setMotionArea(int32_t area, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (area < 1 || area > 4)
        return false;
    MDWindow& window = *motionWindows_[area - 1];
    // An area set while not playing is marked not applied.
    if (!playing_)
        window.setApplied(false);
    window.setArea(x, y, width, height);
    return true;
}

std::optional<platform::ui::Rect> MediaClient::motionArea(int32_t area) const
{
    if (area < 1 || area > 4)
        return std::nullopt;
    return motionWindows_[area - 1]->area();
}

void MediaClient::setMotionGrid(int32_t width, int32_t height)
{
    for (const std::unique_ptr<MDWindow>& window : motionWindows_)
        window->setGrid(width, height);
}

bool MediaClient::openPainter(int32_t width, int32_t height, int32_t colourDepth, int32_t& rowPitch)
{
    std::lock_guard draw(drawLock_);
    if (!painter_)
        return false;
    // Closed before every open, so a change of size or format starts from a fresh surface.
    painter_->close();
    // 24 bits picks RGB24, anything else RGB32; these formats apply only on the GDI path,
    // otherwise the painter takes YUV.
    const int32_t rgb = colourDepth == 24 ? kPixelFormatRgb24 : kPixelFormatRgb32;
    const bool opened = forceGdi_ ? painter_->open(width, height, rgb, kRendererGdi)
                                  : painter_->open(width, height, kPixelFormatYuv, kRendererNone);
    if (!opened)
        return false;
    // The row pitch of the frame buffer goes back through rowPitch.
    rowPitch = painter_->getFrameBuffer();
    return true;
}

int32_t MediaClient::getPixelFormat()
{
    std::lock_guard draw(drawLock_);
    return painter_ ? painter_->getDecoderFormat() : 0;
}

bool MediaClient::pacingActive() const
{
    // Video pacing needs a synchronised video stream and a positive jitter buffer time.
    return video_.synchronised && jitterBufTimeMs_ > 0;
}

bool MediaClient::audioPacingActive() const
{
    // Audio pacing also needs a timing base.
    return audio_.synchronised && !timing_.noBase && jitterBufTimeMs_ > 0;
}

void MediaClient::fireNewAudioFrame(const WaveHeader& header)
{
    if (ControlHost* host = host_)
        host->fireNewAudioFrame(header);
}

void MediaClient::recordSound(MediaRecorder* recorder, const uint8_t* data, int32_t size, int64_t timeUs,
                              bool onCameraClock, int64_t arrivalUs)
{
    // Sound stamped before its stream's first report, played first and recorded after it.
    if (const std::optional<int64_t> shiftUs = audioReportShift_.shiftUs(); !onCameraClock && shiftUs) {
        // E.g. a sound time of 2,000,000 µs off the clock with an audio shift of 500,000 µs
        // becomes 2,500,000 µs on the camera's clock.
        timeUs += *shiftUs;
        onCameraClock = true;
    }
    // Held with the pictures it comes with: for the next recording, or until the reports come.
    if (recordingHold_.holdAudio(data, size, timeUs, onCameraClock, arrivalUs))
        return;
    // Sound not held is written only to a running recording.
    if (!recorder || !recorder->isRecording())
        return;
    // Sound whose stream sends no reports of its own takes the video's way onto the camera's clock;
    // before the video's report, and while the sound's own is awaited, no picture is written: sound
    // that took the video's way then would stay off its pictures by the two streams' first delays.
    if (!onCameraClock) {
        const std::optional<int64_t> videoShiftUs = videoReportShift_.shiftUs();
        if (!videoShiftUs || recordingHold_.awaitingSound())
            return;
        timeUs += *videoShiftUs;
    }
    // Written as seconds and microseconds, e.g. 3,250,000 µs as 3 and 250000.
    recorder->writeAudio(data, size, static_cast<int32_t>(timeUs / 1000000),
                         static_cast<int32_t>(timeUs % 1000000), arrivalUs);
}

void MediaClient::setAxC(int32_t value)
{
    // Only bit 0 reaches the audio output.
    axc_ = value;
    if (audioOutput_)
        audioOutput_->setAxC((value & 1) != 0);
}

void MediaClient::setCurrentImage(const uint8_t* picture, int64_t bytes, int32_t width, int32_t height,
                                  int32_t colourDepth, int32_t format)
{
    // Only a picture the snapshot store takes raises the host's event.
    if (!snapshots_.offer(picture, bytes, width, height, colourDepth, format))
        return;
    if (ControlHost* host = host_)
        host->fireNewImage();
}

void MediaClient::setCurrentImage(std::shared_ptr<const StillPicture> picture, int32_t width, int32_t height,
                                  int32_t colourDepth, int32_t format)
{
    if (!snapshots_.offer(std::move(picture), width, height, colourDepth, format))
        return;
    if (ControlHost* host = host_)
        host->fireNewImage();
}

bool MediaClient::takeSnapshot(const std::wstring& name)
{
    return snapshots_.takeSnapshot(name, freeSpaceLimitMb_);
}

void MediaClient::overlayFrame(DecodedPicture& picture, int32_t width, int32_t height, int32_t bitsPerPixel)
{
    // Nothing is drawn while background_ is set.
    if (background_)
        return;
    // Reset before the areas are drawn, so it tells whether this picture showed any.
    motionAreasShown_ = false;
    std::lock_guard draw(drawLock_);
    if (!painter_)
        return;
    MediaRecorder* recorder = currentRecorder();
    const bool recording = recorder && recorder->isRecording();
    const int32_t pictureFormat = picture.format();
    const bool planar = pictureFormat == kOutputYv12;
    // The contiguous picture is made only when something is stamped into it, the host wants it
    // or the renderer cannot take the decoder's planes.
    uint8_t* bytes = nullptr;
    if (!planar || recording || enableGetVideo_ || !painter_->takesPlanes()) {
        bytes = picture.bytes();
        // A picture that cannot give contiguous bytes is skipped.
        if (bytes == nullptr)
            return;
    }
    if (!planar) {
        const int32_t bytesPerPixel = packedBytesPerPixel(pictureFormat);
        // A packed format of unknown pixel size (0) draws no areas.
        for (int32_t area = 1; area <= 4 && bytesPerPixel != 0; ++area) {
            if (!motionAreas_[area - 1].editing)
                continue;
            motionAreasShown_ = true;
            drawMotionArea(bytes, width, height, bytesPerPixel, motionAreas_[area - 1].rect, area);
        }
        if (recording)
            drawRecordMark(bytes, width, height, bytesPerPixel);
    } else if (recording) {
        // The YV12 mark is told whether the painter rotates by 180 degrees.
        drawRecordSquareYv12(bytes, width, height, painter_->getRotation() == 180);
    }
    // A viewer moved to another monitor needs a new renderer; one on the same monitor only
    // redraws.
    if (viewer_->takeMoved()) {
        const int32_t monitorId = viewer_->monitor().id;
        if (monitorId != viewerMonitorId_) {
            viewerMonitorId_ = monitorId;
            painter_->recreateRenderer();
        } else {
            painter_->redraw();
        }
    }
    // The host gets bytes flagged 1 for planar YV12 and 0 for packed.
    if (enableGetVideo_)
        if (ControlHost* host = host_)
            host->fireNewVideoFrame(bytes, width, height, bitsPerPixel, planar ? 1 : 0);
    const bool drawn = bytes != nullptr
                           ? painter_->drawFrame(bytes, width, height, bitsPerPixel, pictureFormat)
                           : painter_->drawPlanes(picture.planes(), width, height);
    // A failed draw rebuilds the renderer for the next picture.
    if (!drawn)
        painter_->recreateRenderer();
}
