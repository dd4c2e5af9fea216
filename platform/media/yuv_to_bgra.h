#pragma once

#include <cstdint>
#include <vector>

// The YUV surface's work with AVX2: 4:2:0 pictures (BT.601) scaled in their own format, and
// converted to the frame's B, G, R, 0xff pixels.
namespace platform::media {

struct Yuv420Rows {
    const uint8_t* plane[3] = {}; // Y, U, V; chroma rows and columns cover two pixels each
    int32_t stride[3] = {};
    bool fullRange = false;    // samples use 0..255 instead of 16..235
    bool overreadable = false; // 32 bytes past any sample of a row may be read
};

// Writable 4:2:0 planes (Y, U, V) whose rows have room for their samples rounded up to 32.
struct Yuv420Planes {
    uint8_t* plane[3] = {};
    int32_t stride[3] = {};
};

// True where the processor has what the conversion and the scaler need.
bool convertsYuv420ToBgra();

// Converts the width x height pixels of picture from (left, top) into out, where pixel (left, top)
// goes (pitch bytes from one row to the next). Any corner will do: a part may start in the middle
// of a chroma sample. False, with nothing written, where the processor lacks AVX2.
bool convertYuv420ToBgra(const Yuv420Rows& picture, int32_t left, int32_t top, int32_t width, int32_t height,
                         uint8_t* out, int32_t pitch);

// Scales a 4:2:0 picture bilinearly (two taps each way, as display hardware stretches), one output
// row at a time. Allocates only when a size changes. Not for concurrent use.
class Yuv420Scaler {
public:
    // Scales width x height pixels of picture to outWidth x outHeight pixels in out. False, with
    // nothing written, where the processor lacks AVX2.
    bool scale(const Yuv420Rows& picture, int32_t width, int32_t height, const Yuv420Planes& out,
               int32_t outWidth, int32_t outHeight);

private:
    // One plane's tables and rows: for each output column the source column it starts from and
    // the two weights as bytes; the blended source row.
    class Plane {
    public:
        void prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);
        // Writes output row y of the plane to out (whole blocks of 32 samples when scaled across).
        void scaleRow(const uint8_t* plane, int32_t stride, int32_t y, uint8_t* out);

    private:
        int32_t sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
        std::vector<int32_t> first_;
        std::vector<int32_t> weights_;
        std::vector<uint8_t> blended_;
    };
    Plane planes_[3];
};

} // namespace platform::media
