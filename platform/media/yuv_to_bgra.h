#pragma once

#include <cstdint>
#include <vector>

// The conversions of the YUV surface, from 4:2:0 YUV (BT.601) to the frame's B, G, R, 0xff
// pixels, with AVX2: at the picture's own size, and scaled on the way.
namespace platform::media {

struct Yuv420Rows {
    const uint8_t* plane[3] = {}; // Y, U, V; chroma rows and columns cover two pixels each
    int32_t stride[3] = {};
    bool fullRange = false; // samples use 0..255 instead of 16..235
};

// True where the processor has what convertYuv420ToBgra needs.
bool convertsYuv420ToBgra();

// Converts width x height pixels into out (pitch bytes from one row to the next). False, with
// nothing written, where the processor lacks AVX2.
bool convertYuv420ToBgra(const Yuv420Rows& picture, int32_t width, int32_t height, uint8_t* out,
                         int32_t pitch);

// Shows a 4:2:0 picture at another size: scales it bilinearly (two taps each way, as display
// hardware stretches) and converts it one output row at a time, so that no picture-sized buffer
// lies in between. Allocates only when a size changes. Not for concurrent use.
class ScalingYuv420ToBgra {
public:
    // Converts width x height pixels of picture into outWidth x outHeight pixels of out. False,
    // with nothing written, where the processor lacks AVX2.
    bool convert(const Yuv420Rows& picture, int32_t width, int32_t height, uint8_t* out, int32_t pitch,
                 int32_t outWidth, int32_t outHeight);

private:
    // One plane's tables and rows: for each output column the source column it starts from and
    // the two weights as bytes; the blended source row and the resampled output row.
    class Plane {
    public:
        void prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);
        // Output row y of the plane.
        const uint8_t* row(const uint8_t* plane, int32_t stride, int32_t y);

    private:
        int32_t sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
        std::vector<int32_t> first_;
        std::vector<int32_t> weights_;
        std::vector<uint8_t> blended_;
        std::vector<uint8_t> row_;
    };
    Plane planes_[3];
};

} // namespace platform::media
