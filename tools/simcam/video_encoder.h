#pragma once

#include "tools/simcam/codecs.h"
#include "tools/simcam/test_picture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace simcam {

// Encodes test pictures with libavcodec: libx264, mpeg4, mjpeg (baseline, 4:2:0, standard Huffman
// tables) or h263p. Without B-pictures one coded frame comes out for every picture in (H264:
// constrained baseline); with them (H264: main profile; MPEG-4: B-VOPs, not packed) the coded frames
// come out in decode order, each up to twice as many pictures late as there are B-pictures in a row.
class VideoEncoder {
public:
    static constexpr int kMaxSlices = 32;
    static constexpr int kMaxBFrames = 3;

    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // fps: pictures a second, below 1 for a camera slower than a picture a second; a key picture
    // starts every second's worth of pictures (every picture below 1). slices: H264 pictures are cut
    // into that many slices (1 to kMaxSlices), each its own NAL unit; other codecs take 1. bFrames:
    // consecutive B-pictures (0 to kMaxBFrames) for H264 and MP4V-ES, 0 for the others.
    static std::unique_ptr<VideoEncoder> open(VideoCodec codec, int width, int height, double fps, int slices,
                                              int bFrames, std::string& error);
    static bool takesBFrames(VideoCodec codec)
    {
        return codec == VideoCodec::H264 || codec == VideoCodec::Mpeg4;
    }

    // Encodes the picture; false when the encoder gave nothing. The frame stays valid until the
    // next call.
    bool encode(const TestPicture& picture, int64_t frameIndex, bool forceKeyFrame);
    const std::vector<uint8_t>& frame() const { return frame_; }
    bool keyFrame() const { return keyFrame_; }
    // The frame index of the picture the frame carries: an earlier one than the last encoded when
    // the encoder reorders.
    int64_t frameIndex() const { return frameIndex_; }
    // The stream headers (H264: Annex B SPS and PPS; MPEG-4: the VOL configuration).
    const std::vector<uint8_t>& headers() const { return headers_; }

private:
    VideoEncoder() = default;

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> headers_;
    bool keyFrame_ = false;
    int64_t frameIndex_ = 0;
};

} // namespace simcam
