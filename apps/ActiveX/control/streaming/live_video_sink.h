#pragma once

#include "apps/ActiveX/control/streaming/h264_parameter_sets.h"
#include "apps/ActiveX/control/streaming/live_sink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class MediaRecorder;

// Receives the video of a session: stamps pictures with presentation times on the client's clock,
// counts them for the health check and, from the first key frame on, hands each picture to the
// recorder and the decode-and-pacing queue as one access unit.
// H.264 arrives one NAL unit per frame. The units of one picture (one RTP time stamp, up to the
// marker bit or the next time stamp) are gathered behind one another in the video buffer, each
// behind a 4-byte start code; the parameter sets are kept (first taken from the SDP when it carries
// them) and go in front of every IDR picture. A picture that lost a packet is dropped; one larger
// than the video buffer is dropped too and the next key frame awaited.
// MPEG-4 part 2 arrives a frame at a time; each picture (VOP) in it is handed on as a frame of its
// own, a frame interval after the one before, and the configuration from the SDP goes in front of
// every key frame that comes without one.
class LiveVideoSink final : public LiveSink {
public:
    // Room in front of a gathered H.264 picture for the parameter sets of an IDR picture.
    static constexpr size_t kParameterSetRoom = 2 * ParameterSetStore::kCapacity;
    // Room in front of an MPEG-4 frame for the configuration, its largest size.
    static constexpr size_t kMpeg4ConfigurationRoom = 256;

    LiveVideoSink(MediaClient& client, rtsp::StreamReceiver& source);

    void continuePlaying() override;
    void onFrame(const rtsp::FrameInfo& frame) override;

private:
    static constexpr int32_t kBPicture = 3;
    // What a picture is for the recorder and the queue.
    struct FrameRole {
        int32_t recorderType = 2; // 1 sync sample, 2 other, 3 a B-picture
        int32_t nonKey = 1;       // queue flag: 0 key frame
        int32_t startOffset = 0;
    };
    // The H.264 picture being gathered, from kParameterSetRoom on in the video buffer.
    struct H264Picture {
        bool open = false; // units arrived and no marker has ended it yet
        uint32_t rtpTimestamp = 0;
        int64_t mediaUs = 0; // the camera's time
        int64_t presentationUs = 0;
        size_t size = 0;        // bytes gathered, start codes included
        bool hasSlice = false;  // holds coded picture data
        bool idr = false;       // an IDR picture
        bool b = false;         // its first slice is a B slice
        bool damaged = false;   // a packet of it was lost
        bool tooLarge = false;  // a unit did not fit into the video buffer
        bool afterLoss = false; // packets were lost just before it began
    };

    // The camera's time of a picture's first frame for the recorder.
    int64_t recordingTime(const rtsp::FrameInfo& frame);
    void onPicture(const rtsp::FrameInfo& frame);
    void onMpeg4Frame(uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                      uint32_t rtpTimestamp);
    void handOnMpeg4Picture(uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs);
    FrameRole classify(const uint8_t* data, size_t size);
    void onH264Unit(const rtsp::FrameInfo& frame);
    void startH264Picture(const rtsp::FrameInfo& frame);
    void addH264Unit(const uint8_t* unit, size_t size, bool cut);
    void finishH264Picture();
    // The recorder takes the camera's time of the frame (synchronised by RTCP), so that recorded
    // durations follow the camera and not the arrival of packets; the queue takes the play-out time.
    // Until the first sender report the pictures for the recorder are held.
    void handOn(const uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                const FrameRole& role);
    void record(MediaRecorder* recorder, const uint8_t* data, size_t size, int64_t mediaUs,
                const FrameRole& role);

    // Nothing is handed on until a key frame: at the start, and after a picture was dropped that
    // the following pictures need.
    bool awaitingKeyFrame_ = true;
    bool keyFrameLost_ = false; // the key frame awaited was lost, not yet come at the start
    // When the stream's first picture on the camera's clock came (the client's clock).
    std::optional<int64_t> reportedAtUs_;
    bool spsSeen_ = false;
    ParameterSets sets_;
    H264Picture picture_;
    std::vector<uint8_t> mpeg4Configuration_;
    // The RTP time stamp of the last MPEG-4 frame, the pictures it held and the interval measured.
    // The interval is measured on the time stamps: the media time jumps onto the camera's clock at
    // the stream's first sender report, and a frame's pictures would follow that jump.
    uint32_t lastMpeg4Timestamp_ = 0;
    int64_t lastMpeg4Pictures_ = 0;
    int64_t mpeg4IntervalUs_ = 40000;
    // The recorder last told how far the camera reorders, and what it was told.
    MediaRecorder* toldRecorder_ = nullptr;
    int32_t toldDepth_ = -1;
};
