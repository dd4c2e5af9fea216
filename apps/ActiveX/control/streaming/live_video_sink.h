#pragma once

#include "apps/ActiveX/control/streaming/h264_parameter_sets.h"
#include "apps/ActiveX/control/streaming/live_sink.h"

#include <cstdint>

// Receives the video frames of a session: stamps them with presentation times on the client's
// clock, counts them for the health check and, from the first key frame on, hands them to the
// recorder and the decode-and-pacing queue. H.264 frames (one NAL unit each) get a start code in
// front; the parameter sets are kept (seeded from the SDP when it carries them) and go to the
// queue ahead of every IDR picture.
class LiveVideoSink final : public LiveSink {
public:
    LiveVideoSink(MediaClient& client, rtsp::StreamReceiver& source);

    void continuePlaying() override;
    void onFrame(const rtsp::FrameInfo& frame) override;

private:
    // What a frame is for the recorder and the queue.
    struct FrameRole {
        int32_t recorderType = 2; // 1 sync sample, 2 other
        int32_t nonKey = 1;       // queue flag: 0 key frame
        bool toQueue = true;
        bool idr = false;
        int32_t startOffset = 0;
    };

    FrameRole classify(const uint8_t* data, size_t size);
    FrameRole classifyH264(const uint8_t* data, size_t size);
    // The recorder takes the camera's time of the frame (synchronised by RTCP), so that recorded
    // durations follow the camera and not the arrival of packets; the queue takes the play-out time.
    void handOn(const uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                const FrameRole& role);

    bool firstKeyFrame_ = false;
    bool spsSeen_ = false;
    ParameterSets sets_;
};
