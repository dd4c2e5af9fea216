#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace video_test {

struct Colour {
    uint8_t b = 0, g = 0, r = 0;
};

// A picture of 32-bit pixels (bytes B, G, R, 0xff), top row first, rows of width x 4 bytes.
class BgraPicture {
public:
    BgraPicture(int width, int height, Colour fill = {});
    void set(int x, int y, Colour colour);
    void fillRect(int left, int top, int width, int height, Colour colour);
    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* bits() const { return pixels_.data(); }

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

// Encodes pictures with one of libavcodec's encoders ("mpeg4", "mjpeg", "h263p", "libx264"), one
// access unit per picture, stream headers in band before every key frame. Motion JPEG is encoded
// full range, the others video range. Near-lossless for pixel checks, or at a camera's usual
// quality for speed measurements; libx264 cuts each picture into the slices asked. With B-frames
// (libx264 and mpeg4) the units come out in decode order, pictures late: see encodeAll.
class TestVideoEncoder {
public:
    enum class Quality { NearLossless, Camera };

    // One access unit and the number (from 0) of the picture it carries.
    struct Unit {
        std::vector<uint8_t> bytes;
        int64_t picture = 0;
        bool key = false;
    };

    ~TestVideoEncoder();
    static std::unique_ptr<TestVideoEncoder> open(const std::string& encoder, int width, int height,
                                                  Quality quality = Quality::NearLossless, int slices = 1,
                                                  int bFrames = 0);
    // Without B-frames only: the unit of this picture.
    std::vector<uint8_t> encode(const BgraPicture& picture, bool keyFrame = false);
    // The units of all the pictures in decode order, with what the encoder held back at their end;
    // the encoder takes no more pictures after it.
    std::vector<Unit> encodeAll(const std::vector<BgraPicture>& pictures);

private:
    TestVideoEncoder() = default;
    bool send(const BgraPicture* picture, bool keyFrame);
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int64_t index_ = 0;
};

// The expected video-range Y, U, V of an RGB colour (BT.601).
struct Yuv {
    double y, u, v;
};
Yuv videoRangeYuv(Colour colour);

} // namespace video_test
