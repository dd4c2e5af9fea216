#pragma once

#include "apps/ActiveX/control/video/client_snapshots.h"
#include "shared/event_record.h"
#include "shared/thread_sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class MediaClient;

// The objects a streaming client owns and feeds, as the client sees them. Each is implemented by
// its own module (decode-and-pacing queue, audio output, recorders, painter, event triggers,
// talk-back); a client built without one simply does not use it.

// The decode-and-pacing queue (CVideoRender).
class VideoFrameQueue {
public:
    virtual ~VideoFrameQueue() = default;
    // Starts decoding for a new stream; false when the window's colour depth does not suit.
    virtual bool init() = 0;
    virtual void stop() = 0;
    // Streaming thread, one access unit per call (see MediaRecorder::writeVideo). presentationUs:
    // when it is due on the client's clock; mediaUs: the camera's time of its picture, which goes
    // back where the camera reorders its pictures. nonKey: 0 key frame, otherwise not; startOffset:
    // where an MPEG-4 picture header starts, 0 otherwise. The queue copies what it keeps.
    virtual void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int64_t mediaUs,
                           int32_t nonKey, int32_t startOffset) = 0;
    // Streaming thread: a picture came that cannot be decoded, for packets of it, or of the key
    // frame it needs, were lost on the way.
    virtual void pictureLost() {}
    // The host stopped the stream: a loss of pictures under way is not told on into the next one.
    virtual void forgetPictureLoss() {}
    virtual int32_t decodedWidth() const = 0;
    virtual int32_t decodedHeight() const = 0;
    // Pictures that reached the draw decision since the stream started.
    virtual uint32_t drawnCount() const { return 0; }
    // How late pictures are drawn on average, in milliseconds (negative: late).
    virtual int32_t expectedRenderDelay() const { return 0; }
    // The pixel at (x, y) of the last decoded picture as up to three bytes B, G, R, first byte
    // lowest; -1 outside the picture or before the first one. Any thread.
    virtual int32_t pixelAt(int32_t, int32_t) const { return -1; }
};

// The audio output device (CSoundDevice).
class AudioOutput {
public:
    static constexpr int32_t kOpened = 0;
    static constexpr int32_t kNoDevice = 2;
    static constexpr int32_t kOpenFailed = 3;

    virtual ~AudioOutput() = default;
    virtual bool configureEchoCanceller() = 0;
    virtual int32_t open(int32_t channels, int32_t sampleRate) = 0;
    virtual void close() = 0;
    // Streaming thread, one coded frame (20 ms for the speech codecs, a whole payload otherwise).
    // seconds and microseconds: its time as the stream stamped it, on the camera's clock once the
    // sound's own sender report came (onCameraClock), else from its arrival; for the recorder.
    virtual void putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                               int32_t microseconds, bool onCameraClock, bool recorded) = 0;
    // The control's Mute (sound on is its inverse), bit 0 of AxC (the noise gate over played
    // blocks) and GetExpectedAudioPlayDelay (milliseconds). An output without them stays silent.
    virtual void setSoundOn(bool) {}
    virtual bool soundOn() const { return false; }
    virtual void setAxC(bool) {}
    virtual int32_t expectedPlayDelayMs() const { return 0; }
};

// How a recording starts or continues: the first event of its file and, for a timed (event)
// recording, its length in seconds and interval.
struct RecordingStart {
    std::optional<EventRecord> firstEvent;
    int32_t durationSeconds = 0;
    int32_t interval = 0;
    // The file is made, and named, at the next key frame: a stream that plays again after an
    // outage may send its first picture long after PLAY.
    bool atKeyFrame = false;
};

// A recorder's settings, handed across when the host switches the media file format.
struct RecorderSettings {
    int32_t audioType = 0;
    int32_t sampleRate = 8000;
    int32_t channels = 0;
    int32_t videoCodec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourDepth = 24;
    std::wstring folder = L"./video";
    std::wstring prefix;
    std::wstring requestedName;
    bool audioOff = false;
    double frameRate = 0;
    int32_t splitRules = 1; // 1 by size, 2 by duration, 4 by video frames
    int32_t splitSizeMb = 2000;
    int32_t splitSeconds = 0;
    int32_t splitFrames = 0;
    int32_t reserveMb = 100;
    bool recycle = false;
};

// A recorder (AVI or MP4), locked by its own recursive lock. Frame type: 1 key frame (sync
// sample), 2 other. The operations taking a lock flag take the lock themselves when it is true;
// a caller already holding it passes false.
class MediaRecorder : public ThreadSync {
public:
    virtual bool isRecording() = 0;
    virtual int32_t audioType() = 0;
    virtual void setAudioType(int32_t type) = 0;
    virtual void setSampleRate(int32_t rate) = 0;
    virtual void setChannels(int32_t channels) = 0;
    virtual void setVideoCodec(int32_t /*codec*/) {}
    virtual void setFrameRate(int32_t framesPerSecond) = 0;
    virtual bool openFile(bool lock, int32_t eventDuration, int32_t interval) = 0;
    virtual bool closeFile(bool /*lock*/) { return true; }
    // Streaming thread. One call carries one access unit, the same one the decode-and-pacing queue
    // gets: one whole picture; frame type 1 a key picture, 2 another, 3 a B-picture (one that may be
    // shown ahead of the picture sent before it). For H.264 that is the NAL units of one picture, each behind
    // a 4-byte start code 00 00 00 01, with the SPS and PPS ahead of the slices of an IDR picture (frame type
    // 1); other pictures carry no parameter sets. The recorder copies what it keeps. seconds and
    // microseconds: the camera's time of the picture; arrivalUs: when it arrived, on the client's monotonic
    // clock (MediaClock::now).
    virtual void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                            int32_t microseconds, int64_t arrivalUs) = 0;
    // Sound in the recorder's audio type, with the camera's time of its first sample and when it
    // arrived, as for a picture.
    virtual void writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds,
                            int64_t arrivalUs) = 0;
    virtual bool writeEvent(const EventRecord& record, int32_t size, int32_t seconds, int32_t microseconds,
                            bool lock) = 0;
    // Streaming thread: the camera sends a picture up to this many pictures before pictures shown
    // ahead of it (B-pictures), as its stream has shown so far.
    virtual void setReorderDepth(int32_t /*pictures*/) {}
    // The size of the pictures decoded now, told with every picture. A recorder whose current file
    // already holds frames of another size continues in a new file at the next key frame, as at a
    // split, so that no file changes its picture size.
    virtual void setPictureSize(int32_t /*width*/, int32_t /*height*/, int32_t /*colourDepth*/) {}

    // Opens a file and writes its first event in one lock scope.
    virtual bool startRecording(const RecordingStart& /*start*/) { return false; }
    // The start that carries the running recording on elsewhere (another recorder, a reconnected
    // stream): its first event and what is left of a timed recording. None while not recording,
    // and when a timed recording has no time left.
    virtual std::optional<RecordingStart> continuation() { return std::nullopt; }
    virtual RecorderSettings settings() { return {}; }
    virtual void copySettings(const RecorderSettings& /*settings*/) {}
    virtual std::wstring folder() { return {}; }
    // While recording, the file moves to the new folder at the next key frame.
    virtual void setFolder(const std::wstring& /*folder*/) {}
    virtual std::wstring prefix() { return {}; }
    virtual void setPrefix(const std::wstring& /*prefix*/) {}
    // A non-empty name replaces the generated names of the next files; empty clears it.
    virtual void setRequestedName(const std::wstring& /*name*/) {}
    // Rule 0 goes back to the size rule alone at 2000 MB; true only when a rule was turned on.
    virtual bool setSplitRule(int32_t /*rule*/, bool /*on*/) { return false; }
    virtual int32_t splitLimit(int32_t /*rule*/) { return 0; }
    virtual void setSplitLimit(int32_t /*rule*/, int32_t /*value*/) {}
    // MB that must stay free on the recording drive.
    virtual void setReserve(int32_t /*megabytes*/) {}
    virtual void setRecyclePermission(bool /*on*/) {}
    // The oldest closed file's path, or "" when there is none.
    virtual std::wstring popFinishedFile() { return {}; }
};

// The painter's part in a session's life.
class ViewPainter {
public:
    virtual ~ViewPainter() = default;
    virtual void resetView() = 0;
    // Closes the renderer (it stays chosen).
    virtual void close() = 0;
};

// The control's event triggers, identified by their index (the Channel field).
class EventTriggers {
public:
    virtual ~EventTriggers() = default;
    // A copy of the first enabled trigger a camera record matches.
    virtual std::optional<EventRecord> match(const EventRecord& record) = 0;
    virtual bool configName(int32_t index, std::string_view name) = 0;
    virtual bool configEnabled(int32_t index, bool enabled) = 0;
    virtual bool configActive(int32_t index, bool active) = 0;
    virtual bool configHardwareInputs(int32_t index, int32_t pin1, int32_t pin2, int32_t pin3,
                                      int32_t pin4) = 0;
    virtual bool configSoftwareInput(int32_t index, int32_t source, int32_t channel, int32_t status) = 0;
    virtual bool configBestEffort(int32_t index, int32_t duration, int32_t interval) = 0;
    virtual bool remove(int32_t index) = 0;
};

// A talk-back uploader: the one that captures the computer's microphone, or the one the host
// feeds with PCM frames (SetAudioTransmitData). It sends speech to the camera as RTP inside one
// endless HTTP POST.
class TalkbackUploader {
public:
    virtual ~TalkbackUploader() = default;
    // Opens the connection to host:port and sends the request head for path; codecIndex is the
    // TalkbackCodec (0 to 8).
    virtual bool connect(const std::string& host, int32_t port, const std::string& path,
                         int32_t codecIndex) = 0;
    virtual bool start() = 0;
    virtual bool disconnect() = 0;
    // One frame of 16-bit PCM (the host-fed uploader).
    virtual bool sendFrame(const uint8_t* pcm, int32_t bytes) = 0;
};

// What a client is built with. Everything but the video queue is optional.
struct MediaClientParts {
    // Makes the decode-and-pacing queue at the first PLAY; it needs the control's window, and a
    // connect without a window or without this maker ends before streaming.
    std::function<std::unique_ptr<VideoFrameQueue>(MediaClient&)> makeVideoQueue;
    // Makes the audio output with the client it plays for.
    std::function<std::unique_ptr<AudioOutput>(MediaClient&)> makeAudioOutput;
    std::unique_ptr<MediaRecorder> mp4Recorder; // media file format 1
    std::unique_ptr<MediaRecorder> aviRecorder; // media file format 2
    std::unique_ptr<ViewPainter> painter;
    std::unique_ptr<EventTriggers> triggers;
    std::unique_ptr<TalkbackUploader> microphoneUploader; // AudioTransmitType 0
    std::unique_ptr<TalkbackUploader> hostFedUploader;    // any other AudioTransmitType
    // Capture devices (microphones) of the computer; the platform's count when empty.
    std::function<int()> captureDeviceCount;
    // The clock and free space snapshots read.
    SnapshotEnvironment snapshotEnvironment;
};
