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

// Encodes test pictures with libavcodec: libx264 (baseline, no delay), mpeg4, mjpeg (baseline,
// 4:2:0, standard Huffman tables) or h263p, one coded frame out for every picture in.
class VideoEncoder {
public:
    static constexpr int kMaxSlices = 32;

    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // fps: pictures a second, below 1 for a camera slower than a picture a second; a key picture
    // starts every second's worth of pictures (every picture below 1). slices: H264 pictures are cut
    // into that many slices (1 to kMaxSlices), each its own NAL unit; other codecs take 1.
    static std::unique_ptr<VideoEncoder> open(VideoCodec codec, int width, int height, double fps, int slices,
                                              std::string& error);

    // Encodes the picture; false when the encoder gave nothing. The frame stays valid until the
    // next call.
    bool encode(const TestPicture& picture, int64_t frameIndex, bool forceKeyFrame);
    const std::vector<uint8_t>& frame() const { return frame_; }
    bool keyFrame() const { return keyFrame_; }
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
};

} // namespace simcam
