#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp4::testing {

struct EncodedFrame {
    std::vector<uint8_t> data;
    bool key = false;
    int64_t pts = 0; // the picture's number in presentation order
    int64_t dts = 0; // the encoder's decoding time, in pictures; below pts where pictures are reordered
};

struct EncoderSettings {
    std::string encoder; // libavcodec encoder name: "mpeg4", "mjpeg", "libx264"
    int width = 320;
    int height = 240;
    int frames = 50;
    int framesPerSecond = 25;
    int keyInterval = 25;
    int64_t bitRate = 500000;
    int bFrames = 0; // B-pictures between two others (libx264 and mpeg4)
};

// A moving, noisy test picture encoded frame by frame, in decode order, without B-frames unless
// asked for; H.264 as Annex B with the parameter sets in front of every key frame. Empty when the
// encoder fails.
std::vector<EncodedFrame> encodeVideo(const EncoderSettings& settings);

} // namespace mp4::testing
