#pragma once

#include "apps/ActiveX/control/streaming/client_messages.h"
#include "apps/ActiveX/control/streaming/client_ports.h"
#include "apps/ActiveX/control/streaming/client_talkback.h"
#include "apps/ActiveX/control/streaming/connect_failure_notice.h"
#include "apps/ActiveX/control/streaming/control_host.h"
#include "apps/ActiveX/control/streaming/event_queue.h"
#include "apps/ActiveX/control/streaming/h264_parameter_sets.h"
#include "apps/ActiveX/control/streaming/held_recording.h"
#include "apps/ActiveX/control/streaming/jitter_estimator.h"
#include "apps/ActiveX/control/streaming/media_client_state.h"
#include "apps/ActiveX/control/streaming/media_clock.h"
#include "apps/ActiveX/control/streaming/reconnect_cadence.h"
#include "apps/ActiveX/control/streaming/recording_clock.h"
#include "apps/ActiveX/control/streaming/recording_hold.h"
#include "apps/ActiveX/control/streaming/reorder_depth.h"
#include "apps/ActiveX/control/streaming/report_shift.h"
#include "apps/ActiveX/control/streaming/stream_timing.h"
#include "apps/ActiveX/control/video/client_snapshots.h"
#include "apps/ActiveX/control/video/motion_area_window.h"
#include "platform/base/thread.h"
#include "platform/ui/video_window.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DecodedPicture;
class Painter;

class QWidget;

namespace rtsp {
class EventLoop;
class RtspClient;
class Session;
class Track;
} // namespace rtsp

class LiveVideoSink;
class LiveAudioSink;
class LiveEventSink;
class MCReqSrvcTaskMA;
class ReqServiceTask;

// Bounds of the client's waits on the camera and on its own threads.
struct MediaClientTimeouts {
    int32_t connectMs = 5000;         // each TCP connect to the camera
    int32_t replyMs = 10000;          // each RTSP request until its reply
    int32_t teardownMs = 3000;        // TEARDOWN until its reply
    int32_t streamingJoinMs = 5000;   // the streaming thread's end after a stop
    int32_t shutdownMs = 60000;       // the session thread's end after shutdown()
    int32_t requestConnectMs = 10000; // each camera request's connect
    int32_t requestTotalMs = 30000;   // each camera request until its whole answer
};

// The streaming engine behind one viewer: the RTSP session with one camera, its session thread
// (connect and tear-down), its streaming thread (the event loop with the receiving sinks) and the
// health check that reconnects. Runs without any window: the control is reached through
// ControlHost.
class MediaClient {
public:
    static constexpr int32_t kVideoBufferSize = 819200;
    static constexpr int32_t kAudioBufferSize = 4096;
    static constexpr int32_t kEventBufferSize = 4096;
    // With ForceMulticast every subsession asks for the next even client port from here.
    static constexpr uint16_t kFirstMulticastPort = 18888;

    // The argument is ignored. Null when memory runs out.
    static MediaClient* create(int32_t unused, MediaClientParts parts = {}, MediaClientTimeouts timeouts = {},
                               MediaClock::Source clockSource = {});
    virtual ~MediaClient();
    // Stops, ends the session thread and deletes the client. A client whose thread does not end
    // within its bound is left allocated for that thread rather than deleted under it.
    virtual bool shutdown();

    // The control whose window, timers and status the client uses; null detaches.
    void attachHost(ControlHost* host) { host_ = host; }
    ControlHost* controlHost() const { return host_; }

    bool start();
    // The host's stop: a recording held over a lost stream is not resumed.
    bool stop();
    // Refuses connecting (returns 3) while stopping.
    int32_t setState(int32_t state);
    int32_t getState() const { return state_; }
    int32_t previousState() const { return previousState_; }
    bool isPlaying() const { return playing_; }

    // MediaURL: "scheme://host[:port][path]". Returns the URL in force. A text of 8 characters or
    // more that is no such URL names no camera: the stream of the URL before it stops, and every
    // start fails as a camera that cannot be reached, told as such, until a URL is taken.
    std::wstring setUrl(const wchar_t* text);
    std::wstring url() const;
    std::wstring host() const;
    int32_t rtspPort() const { return rtspPort_; }
    void setRtspPort(int32_t port) { rtspPort_ = port; }
    void setHttpPort(int32_t port) { httpPort_ = port; }
    void setUserName(const wchar_t* name);
    void setPassword(const wchar_t* password);
    // 1 RTP over UDP, 2 RTP inside the RTSP connection, 3 RTSP tunnelled over HTTP.
    void setTransportType(int32_t type) { transportType_ = type; }
    int32_t transportType() const { return transportType_; }
    void setForceMulticast(bool on) { forceMulticast_ = on; }
    void setAutoStart(bool on) { autoStart_ = on; }
    void setEnableReconnect(bool on) { enableReconnect_ = on; }
    // JitterBufTime: 0 or less (no delay), or 150 to 500 ms; the stream's presentation delay changes
    // at once. False, and nothing changes, for another value.
    bool setJitterBufTime(int32_t ms);
    int32_t jitterBufTime() const { return jitterBufTimeMs_; }
    // Bit 0 switches the audio output's noise gate.
    void setAxC(int32_t value);
    void setMediaInfoEnabled(bool on) { mediaInfoEnabled_ = on; }
    // The host also wants events as OnNewEventFrame.
    void setEnableGetEvent(bool on) { enableGetEvent_ = on; }
    bool enableGetEvent() const { return enableGetEvent_; }

    // The health check, once a second on the control's worker: true when it stopped or
    // restarted the stream.
    bool onTimer();
    // Why the camera could not be played, in a few words for the tile, while the client tries
    // again; empty once it plays or the host stops it. Any thread.
    std::wstring connectProblem() const;
    // While the stream plays, its pictures are lost: the tile shows none and says so. Any thread.
    bool pictureMissing() const { return pictureMissing_; }

    // RequestService: queues an HTTP POST of path with body to the camera's HTTP port, with the
    // user name and password, and returns its uid (1 after every stop, then counting up); the
    // answer reaches the control as OnRequestResponsed. 0, and nothing sent, for a body of more
    // than 255 bytes.
    int32_t requestService(const wchar_t* path, const wchar_t* body);

    int32_t videoCodecId() const { return videoCodecId_; }
    int32_t audioCodecId() const { return audioCodecId_; }
    int32_t ulawFlag() const { return ulaw_; }
    int32_t frameRate() const { return frameRate_; }
    int32_t estimatedJitterMs() const { return jitter_.estimatedMs(); }
    // Pictures the video sink dropped whole since the client was made: a packet of theirs was
    // lost, or they were larger than the video buffer.
    int32_t droppedVideoPictures() const { return droppedVideoPictures_; }
    // The recorder media file format 1 (MP4) or 2 (AVI) selects; null without one.
    MediaRecorder* currentRecorder() const;

    EventQueue& eventQueue() { return eventQueue_; }
    EventTriggers& triggers() { return *parts_.triggers; }
    ClientMessages& messages() { return messages_; }
    const MediaClock& clock() const { return clock_; }
    // The current image, the snapshot folder and prefix.
    ClientSnapshots& snapshots() { return snapshots_; }
    // A JPEG file of the current image (SaveCurrentImage): name, or the default name when empty;
    // the disk must keep the free-space limit.
    bool takeSnapshot(const std::wstring& name);
    // Talk-back: codec, source, stop and the host's frames.
    ClientTalkback& talkback() { return talkback_; }
    // AudioTransmitStart: talk-back to the camera's HTTP port.
    bool startAudioTransmit();

    // Recording (client_recording.cpp). Each uses the current recorder and fails without one.
    // Starts a manual recording; needs the stream playing and the recorder's folder.
    bool startRecord();
    // A scheduled recording: weekday bits 0..6, start time, duration in seconds.
    bool startScheduledRecord(int32_t weekdays, int32_t startHour, int32_t startMinute,
                              int32_t durationSeconds);
    bool stopRecord();
    bool isRecording() const;
    // 0 no split, 1 by duration (seconds), 2 by size (MB); other types do nothing (0).
    int32_t setRecLimit(int32_t type, int32_t value);
    // A non-empty name replaces the generated name of the next files.
    void setRecordFileName(const std::wstring& name);
    std::wstring recordFolder() const;
    void setRecordFolder(const std::wstring& folder);
    std::wstring recordPrefix() const;
    void setRecordPrefix(const std::wstring& prefix);
    // MediaFileFormat: 1 MP4, 2 AVI. A switch carries the settings and a running recording (of
    // the same kind) over to the other recorder. Returns the format in force.
    int32_t setRecordFormat(int32_t format);
    int32_t recordFormat() const { return mediaFileFormat_; }
    // The free space (MB) recordings and snapshots leave on their drive.
    bool setFreeSpaceLimit(int32_t megabytes);
    int32_t freeSpaceLimit() const { return freeSpaceLimitMb_; }
    bool setFreeSpaceRecycle(bool on);
    // The oldest finished file of each recorder that has one.
    std::vector<std::wstring> popFinishedFiles();
    // Runs a recording operation; when it succeeds and the control's status word changed, the
    // control fires OnStatusChange at once.
    bool notifyingStatus(const std::function<bool()>& operation);

    // Display and statistics (client_display.cpp).
    // Zoom by steps at a window point; false without a painter, a stream or a window.
    bool zoom(int32_t step, int32_t x, int32_t y);
    bool pan(int32_t dx, int32_t dy);
    bool resetZoom();
    bool isZoomed();
    // The zoom is below its limit: the picture can be zoomed in further.
    bool canZoomIn();
    bool setZoomInLimit(int32_t percent);
    int32_t zoomInLimit();
    // Degrees; taken only while playing.
    void setRotation(int32_t degrees);
    int32_t rotation();
    // Mirror flags: 1 horizontal, 2 vertical.
    void setMirrorFlags(int32_t flags);
    int32_t mirrorFlags();
    void setEnableOverlay(bool on);
    bool enableOverlay();
    // The pixel of the decode-and-pacing queue's last picture as up to three bytes B, G, R (first
    // byte lowest); -1 without a queue or a picture, or outside it.
    int32_t getPixel(int32_t x, int32_t y);
    // The decode-and-pacing queue's mean lateness in milliseconds; 0 without a queue.
    int32_t expectedRenderDelay();
    // Once a second, before the health check: the pictures drawn per second since the last call
    // (0 at the first call); the video frame and byte counters become counts per second too.
    double updateStatistics();
    // "width||height||renderer kind||pictures per second".
    std::wstring videoRenderInfo();

    // Display. The viewer window the pictures are drawn into: creates the painter on it (the
    // full-screen window may be null); null detaches and deletes the painter.
    void attachViewer(std::shared_ptr<platform::ui::VideoWindowPort> viewer,
                      std::shared_ptr<platform::ui::VideoWindowPort> fullScreen = nullptr);
    // Bits per pixel of the viewer window's display; 0 without a viewer.
    int32_t viewerColourDepth() const;
    // With ForceGDI the GDI renderer is tried first.
    void setForceGdi(bool on) { forceGdi_ = on; }
    // While set nothing is decoded or drawn.
    void setBackground(bool on) { background_ = on; }
    bool background() const { return background_; }
    // Draw every n-th picture; n is kept within 1..5.
    void setRenderFpsFactor(int32_t factor);
    int32_t renderFpsFactor() const { return renderFpsFactor_; }
    // DecodingMode: 0 all frames, 1 key frames only, 2 adaptive by the measured processing time,
    // 3 adaptive with argument as the minimum interval in milliseconds.
    void setDecodingMode(int32_t mode, int32_t argument);
    int32_t decodingMode() const { return decodingMode_; }
    int32_t decodingArgument() const { return decodingArgument_; }
    // The host also wants each picture as OnNewVideoFrame before it is drawn.
    void setEnableGetVideo(bool on) { enableGetVideo_ = on; }
    bool enableGetVideo() const { return enableGetVideo_; }

    // Sound. The audio output; null when the client was built without one.
    AudioOutput* audioOutput() const { return audioOutput_.get(); }
    // The host also wants each played audio block as OnNewAudioFrame.
    void setEnableGetAudio(bool on) { enableGetAudio_ = on; }
    bool enableGetAudio() const { return enableGetAudio_; }
    // Audio blocks are paced once their play-out times are on the client's clock (the audio is
    // synchronised to the camera) and a presentation delay is set.
    bool audioPacingActive() const;
    // OnNewAudioFrame: a block about to be played. Audio playback thread.
    void fireNewAudioFrame(const WaveHeader& header);
    // Sound for a recorder that records, with its time as the audio sink stamped it (on the
    // camera's clock or not yet) and its arrival: held with the pictures while they wait for the
    // sender reports, written at once otherwise. Any thread.
    void recordSound(MediaRecorder* recorder, const uint8_t* data, int32_t size, int64_t timeUs,
                     bool onCameraClock, int64_t arrivalUs);

    // The four motion windows watch the control's window (null: stop watching). GUI thread.
    void attachMotionWindows(QWidget* window);
    // The area edited with the mouse (CfgMDArea): 1 to 4, any other value none.
    void setMotionConfigArea(int32_t area);
    int32_t motionConfigArea() const { return motionConfigArea_; }
    // Motion area 1 to 4 in picture pixels (SetMDArea); false for another area. Set while no
    // stream plays, it is kept as given and fitted into the next stream's first picture.
    bool setMotionArea(int32_t area, int32_t x, int32_t y, int32_t width, int32_t height);
    // x, y, right, bottom in picture pixels; nothing for an area outside 1 to 4.
    std::optional<platform::ui::Rect> motionArea(int32_t area) const;
    // Decode thread, at each new picture size: the grid of the four motion windows.
    void setMotionGrid(int32_t width, int32_t height);
    // Whether the last picture drawn showed motion areas.
    bool motionAreasShown() const { return motionAreasShown_; }
    // Full screen: the painter draws into the full-screen window. Toggling fails without a painter
    // or a full-screen window.
    bool toggleFullScreen();
    bool isFullScreen() const;
    // Taken by every change of the display and by the draw step.
    std::recursive_mutex& drawLock() { return drawLock_; }

    // The decode-and-pacing thread's view.
    // Reopens the painter for a new picture size; reports the row pitch of its surface.
    bool openPainter(int32_t width, int32_t height, int32_t colourDepth, int32_t& rowPitch);
    // The DecoderOutputFormat the open renderer takes; 0 without one.
    int32_t getPixelFormat();
    // Pictures are paced once the video is on the camera's clock and a presentation delay is set.
    bool pacingActive() const;
    void setCurrentImage(const uint8_t* picture, int64_t bytes, int32_t width, int32_t height,
                         int32_t colourDepth, int32_t format);
    // The same without a copy: the picture is laid out in format when the image is read.
    void setCurrentImage(std::shared_ptr<const StillPicture> picture, int32_t width, int32_t height,
                         int32_t colourDepth, int32_t format);
    // The draw step: stamps the motion areas and the recording mark into the picture, offers it to
    // the host and draws it through the painter. A YV12 picture that needs none of that is shown
    // from the decoder's planes without a copy.
    void overlayFrame(DecodedPicture& picture, int32_t width, int32_t height, int32_t bitsPerPixel);
    // The viewer shows no picture until the next is drawn.
    void clearPicture();
    // The decode thread found the stream's pictures lost, or back; the tile is repainted.
    void setPictureMissing(bool missing);

private:
    friend class LiveSink;
    friend class LiveVideoSink;
    friend class LiveAudioSink;
    friend class LiveEventSink;
    friend struct MediaClientProbe; // tests drive the sinks without a session

    // One run of the streaming thread. Left allocated when the thread has to be abandoned.
    struct StreamingRun {
        std::atomic<uint8_t> watch{0}; // 0 run, 255 leave
        // Counted down once a held recording goes on: the pictures are taken in from then on, so
        // the stream's first key frame begins the resumed file.
        std::latch recordingResumed{1};
        platform::Thread thread;
    };
    // What one connect sets up; the session's objects are used by the session thread and, while
    // playing, by the streaming thread, never both at once.
    struct Connection {
        std::unique_ptr<rtsp::EventLoop> loop;
        std::unique_ptr<rtsp::RtspClient> client;
        std::unique_ptr<rtsp::Session> session; // destroyed before the client and the loop
        rtsp::Track* video = nullptr;
        rtsp::Track* audio = nullptr;
        rtsp::Track* event = nullptr;
    };

    MediaClient(MediaClientParts parts, MediaClientTimeouts timeouts, MediaClock::Source clockSource);

    void sessionMain();
    void wakeSession();
    void waitForSessionChange(int32_t run, int32_t state);
    // After a failed connect or a lost stream: the next try when the cadence says (once a probe
    // finds the camera listening, when the cadence asks for one), announced with OnReconnect.
    void retryWhenDue(int32_t run);
    // The probe of a camera that was away: whether it takes a connection on its port again.
    bool cameraListens() const;
    void connect();
    bool connectSteps(int32_t rememberedStatus);
    // The camera refused or failed the step under way: the RTSP client's answer and reason.
    void noteFailure(std::string reason);
    void setConnectProblem(std::wstring summary);
    // False when no stream could be set up.
    bool setUpTracks();
    void useTrack(rtsp::Track& track, uint16_t clientPort);
    void useMpeg4Configuration(rtsp::Track& track, MediaRecorder* recorder);
    bool enterPlaying(int32_t rememberedStatus);
    // The receive buffers and the audio output for the streams chosen; false without memory.
    bool openReception();
    void tearDown();
    bool stopStreamingThread();
    void streamingMain(StreamingRun& run);
    void abandonSessionObjects();
    void handStatusPair(int32_t oldStatus);
    int32_t currentStatusWord() const;
    bool stopRequested() const { return state_ == kClientStopping; }
    void clearCounters();
    // Stops the stream; the health check's stop keeps a recording held for the next PLAY.
    bool stopStream();
    // The health check's stop of a lost stream, and the reconnect when that is enabled.
    void reconnectLostStream();
    void restartPendingRecord();
    void stopRecordAndNotify();
    bool startRecording(const RecordingStart& start);
    EventRecord manualRecord(int32_t type) const;
    void restartTalkback();
    // Motion area (1 to 4) in picture pixels and whether it is being edited: an edited area is
    // drawn into every picture shown. The motion windows tell every change.
    void setMotionAreaOverlay(int32_t area, platform::ui::Rect pictureRect, bool editing);
    bool waitForState(int32_t state, int32_t timeoutMs) const;

    // The receiving sinks' view (streaming thread).
    // The connection carrying the stream closed: the next health check takes the stream for lost.
    void noteConnectionLost() { connectionLost_ = true; }
    int64_t toPresentationTime(JitterStream stream, bool rtcpSynchronised, int64_t mediaTime);
    StreamReception& reception(JitterStream stream)
    {
        return stream == JitterStream::Video ? video_ : audio_;
    }

    MediaClientParts parts_;
    const MediaClientTimeouts timeouts_;
    MediaClock clock_;
    std::mutex clockLock_; // the first synchronisation of the stream timing
    StreamTiming timing_;
    StreamReception audio_;
    StreamReception video_;
    std::atomic<int32_t> eventSynchronised_{0};
    JitterEstimator jitter_;
    // What the recorder gets before the video's first sender report.
    RecordingHold recordingHold_;
    // How each stream's first sender report moved its times onto the camera's clock; sound that
    // gets no report of its own takes the video's way.
    ReportShift videoReportShift_;
    ReportShift audioReportShift_;
    // The pictures' camera time as the recorder gets it: later sender reports' re-mappings taken in
    // gradually.
    RecordingClock videoRecordingClock_{RecordingClock::kPictureSlewDivisor};
    RecordingClock audioRecordingClock_{RecordingClock::kSoundSlewDivisor};
    // How far the camera sends its pictures out of their order, learnt over every session.
    ReorderDepth reorderDepth_;

    // Per-second counters, cleared by the health check.
    std::atomic<int32_t> audioFrames_{0};
    std::atomic<int32_t> audioBytes_{0};
    std::atomic<int32_t> videoFrames_{0};
    std::atomic<int32_t> videoBytes_{0};
    std::atomic<int32_t> droppedVideoPictures_{0};

    std::unique_ptr<uint8_t[]> audioBuffer_;
    std::unique_ptr<uint8_t[]> eventBuffer_;
    std::unique_ptr<uint8_t[]> videoBuffer_;
    std::unique_ptr<VideoFrameQueue> videoQueue_;
    std::unique_ptr<AudioOutput> audioOutput_;
    // The output opened a device for this run: the sound is played (and recorded through it).
    std::atomic<bool> audioPlaying_{false};
    EventQueue eventQueue_;
    ClientMessages messages_;
    ClientSnapshots snapshots_;
    ClientTalkback talkback_;

    std::atomic<ControlHost*> host_{nullptr};

    mutable std::mutex textLock_; // URL, host, user name, password
    std::wstring url_;
    std::wstring hostName_;
    std::wstring userName_;
    std::wstring password_;
    std::atomic<int32_t> rtspPort_{554};
    std::atomic<int32_t> httpPort_{80};
    std::atomic<int32_t> transportType_{1};
    std::atomic<bool> forceMulticast_{false};
    std::atomic<bool> enableGetEvent_{false};
    std::atomic<bool> autoStart_{false};
    std::atomic<bool> enableReconnect_{true};
    std::atomic<bool> mediaInfoEnabled_{false};
    std::atomic<int32_t> axc_{0};
    std::atomic<int32_t> jitterBufTimeMs_{150};
    std::atomic<int32_t> mediaFileFormat_{2};

    // Chosen by the session thread before the streaming thread starts.
    std::atomic<int32_t> videoCodecId_{0};
    std::atomic<int32_t> audioCodecId_{0};
    std::atomic<int32_t> ulaw_{0};
    int32_t audioChannels_ = 0;
    int32_t audioSampleRate_ = 0;
    ParameterSets sdpParameterSets_;
    // The MPEG-4 part 2 configuration (VOS, VO and VOL headers) the SDP announced.
    std::vector<uint8_t> sdpMpeg4Configuration_;

    std::recursive_mutex mainLock_; // start, stop and the session thread's transitions
    std::atomic<bool> playing_{false};
    std::atomic<bool> startRequested_{false};
    std::atomic<int32_t> previousState_{kClientIdle};
    std::atomic<int32_t> state_{kClientIdle};
    // 0 not started or end now, 1 run, 2 end when idle, 3 ended, 4 given up.
    std::atomic<int32_t> runWord_{0};
    std::unique_ptr<platform::Thread> sessionThread_;
    std::mutex sessionWakeLock_; // with sessionWake_: the session thread waits for a change
    std::condition_variable sessionWake_;
    HeldRecording heldRecording_;
    // The stream failed or was lost and the host has not stopped it since.
    std::atomic<bool> reconnectWanted_{false};
    ReconnectCadence reconnectCadence_; // session thread
    std::atomic<int32_t> freeSpaceLimitMb_{100};
    // Statistics (one-second worker).
    int64_t statisticsTickMs_ = 0;
    uint32_t statisticsDrawn_ = 0;
    std::atomic<double> drawingRate_{0};
    std::atomic<int32_t> rendererKind_{0};
    std::atomic<int32_t> rotation_{0};
    std::atomic<int32_t> mirrorFlags_{0};
    std::atomic<bool> enableOverlay_{false};
    std::atomic<bool> playFailureReported_{false};
    ConnectFailureNotice connectFailures_;  // session thread
    std::optional<ConnectFailure> failure_; // of the connect under way; session thread
    mutable std::mutex connectProblemLock_;
    std::wstring connectProblem_;
    std::atomic<bool> pictureMissing_{false};
    std::atomic<bool> abandonedThreads_{false};

    // Camera requests: the task's worker hands answers to the listener.
    ReqServiceTask* requestTask_ = nullptr;
    MCReqSrvcTaskMA* requestListener_ = nullptr;
    std::atomic<int32_t> nextRequestUid_{0};

    std::atomic<int32_t> healthCounter_{0};
    std::atomic<bool> connectionLost_{false};
    std::atomic<int32_t> frameRate_{0};

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<StreamingRun> streaming_;
    // What an abandoned streaming thread may still use; kept for as long as the client lives.
    struct Abandoned {
        std::unique_ptr<StreamingRun> streaming;
        std::unique_ptr<Connection> connection;
        std::unique_ptr<uint8_t[]> buffers[3];
    };
    std::vector<Abandoned> abandoned_;

    // Display.
    struct MotionAreaOverlay {
        platform::ui::Rect rect;
        bool editing = false;
    };
    mutable std::recursive_mutex drawLock_; // painter, viewer, motion areas
    std::shared_ptr<platform::ui::VideoWindowPort> viewer_;
    std::unique_ptr<Painter> painter_;
    int32_t viewerMonitorId_ = -1;
    MotionAreaOverlay motionAreas_[4];
    std::atomic<bool> motionAreasShown_{false};
    std::array<std::unique_ptr<MDWindow>, 4> motionWindows_;
    std::atomic<int32_t> motionConfigArea_{0};
    std::atomic<bool> forceGdi_{false};
    std::atomic<bool> background_{false};
    std::atomic<bool> enableGetVideo_{false};
    std::atomic<bool> enableGetAudio_{false};
    std::atomic<int32_t> renderFpsFactor_{1};
    std::atomic<int32_t> decodingMode_{0};
    std::atomic<int32_t> decodingArgument_{0};
};
