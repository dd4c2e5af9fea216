#pragma once

#include "apps/ActiveX/control/video/client_snapshots.h"
#include "shared/event_record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    // Streaming thread, one access unit per call (see MediaRecorder::writeVideo). nonKey: 0 key
    // frame, otherwise not; startOffset: where an MPEG-4 picture header starts, 0 otherwise. The
    // queue copies what it keeps.
    virtual void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int32_t nonKey,
                           int32_t startOffset) = 0;
    virtual int32_t decodedWidth() const = 0;
    virtual int32_t decodedHeight() const = 0;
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
    virtual void putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                               int32_t microseconds, bool recorded) = 0;
};

// A recorder (AVI or MP4). Frame type: 1 key frame (sync sample), 2 other.
class MediaRecorder {
public:
    virtual ~MediaRecorder() = default;
    virtual bool isRecording() = 0;
    virtual int32_t audioType() = 0;
    virtual void setAudioType(int32_t type) = 0;
    virtual void setSampleRate(int32_t rate) = 0;
    virtual void setChannels(int32_t channels) = 0;
    virtual void setFrameRate(int32_t framesPerSecond) = 0;
    virtual bool openFile(bool lock, int32_t eventDuration, int32_t interval) = 0;
    // Streaming thread. One call carries one access unit, the same one the decode-and-pacing queue
    // gets: one whole picture. For H.264 that is the NAL units of one picture, each behind a 4-byte
    // start code 00 00 00 01, with the SPS and PPS ahead of the slices of an IDR picture (frame
    // type 1); other pictures carry no parameter sets. The recorder copies what it keeps.
    virtual void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                            int32_t microseconds) = 0;
    virtual void writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds) = 0;
    virtual void writeEvent(const EventRecord& record, int32_t size, int32_t seconds, int32_t microseconds,
                            bool lock) = 0;
    // The size of the pictures decoded now, told with every picture. A recorder whose current file
    // already holds frames of another size continues in a new file as at a split (its timing and
    // kept event carried over), so that no file changes its picture size.
    virtual void setPictureSize(int32_t /*width*/, int32_t /*height*/, int32_t /*colourDepth*/) {}
};

// The painter's part in a session's life.
class ViewPainter {
public:
    virtual ~ViewPainter() = default;
    virtual void resetView() = 0;
    // Closes the renderer (it stays chosen).
    virtual void close() = 0;
};

// The control's event triggers.
class EventTriggers {
public:
    virtual ~EventTriggers() = default;
    // The trigger a camera record matches, or null.
    virtual const EventRecord* match(const EventRecord& record) = 0;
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
    std::unique_ptr<AudioOutput> audioOutput;
    std::unique_ptr<MediaRecorder> mp4Recorder; // media file format 1
    std::unique_ptr<MediaRecorder> aviRecorder; // media file format 2
    std::unique_ptr<ViewPainter> painter;
    std::unique_ptr<EventTriggers> triggers;
    std::unique_ptr<TalkbackUploader> microphoneUploader; // AudioTransmitType 0
    std::unique_ptr<TalkbackUploader> hostFedUploader;    // any other AudioTransmitType
    // Playback devices of the computer; the platform's count when empty.
    std::function<int()> audioDeviceCount;
    // Capture devices (microphones) of the computer; the platform's count when empty.
    std::function<int()> captureDeviceCount;
    // The clock and free space snapshots read.
    SnapshotEnvironment snapshotEnvironment;
};
