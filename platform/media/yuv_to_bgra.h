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

// The room a row of that many samples takes in Yuv420Planes: whole blocks of 32.
constexpr int32_t yuv420RowRoom(int32_t samples)
{
    return (samples + 31) & ~31;
}

// True where the processor has what the conversion and the scaler need.
bool convertsYuv420ToBgra();

// Converts the width x height pixels of picture from (left, top) into out, where pixel (left, top)
// goes (pitch bytes from one row to the next). Any corner will do: a part may start in the middle
// of a chroma sample. False, with nothing written, where the processor lacks AVX2.
bool convertYuv420ToBgra(const Yuv420Rows& picture, int32_t left, int32_t top, int32_t width, int32_t height,
                         uint8_t* out, int32_t pitch);

// Scales a 4:2:0 picture bilinearly (two taps each way, as display hardware stretches), one output
// row at a time: into planes of the new size, or converted on the way to B, G, R, 0xff pixels, so
// that a picture shown larger than it is is read at its own size and its pixels written once.
// Allocates only when a size changes. Not for concurrent use.
class Yuv420Scaler {
public:
    // Scales width x height pixels of picture to outWidth x outHeight pixels in out. False, with
    // nothing written, where the processor lacks AVX2.
    bool scale(const Yuv420Rows& picture, int32_t width, int32_t height, const Yuv420Planes& out,
               int32_t outWidth, int32_t outHeight);

    // Sets the sizes convert works with: pictures of width x height shown at outWidth x outHeight.
    void prepare(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight);
    // As convertYuv420ToBgra for the prepared picture scaled to its size shown, with the part
    // counted in that size (inside it). False, with nothing written, where the processor lacks
    // AVX2 or nothing is prepared.
    bool convert(const Yuv420Rows& picture, int32_t left, int32_t top, int32_t width, int32_t height,
                 uint8_t* out, int32_t pitch);

private:
    // One plane's tables and rows: for each output column the source column it starts from and
    // the two weights as bytes; where every eight output columns, or every four, lie within
    // sixteen source columns (scaled up, or down by less than about 4.6), the same by windows of
    // sixteen source columns for byte shuffles; the blended source row.
    class Plane {
    public:
        void prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);
        int32_t width() const { return width_; }
        // Writes output row y of the plane to out (indexed by output column): at least columns from
        // to to, in whole blocks of 32 samples when scaled across.
        void scaleRow(const uint8_t* plane, int32_t stride, int32_t y, int32_t from, int32_t to,
                      uint8_t* out);

    private:
        int32_t sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
        std::vector<int32_t> first_;
        std::vector<int32_t> weights_;
        int32_t windows_ = 0;                // per group of eight output columns; 0: gathers
        std::vector<int32_t> windowFirst_;   // where each window starts
        std::vector<uint8_t> groupPairs_[2]; // per column, the two samples' places in each window
        std::vector<uint8_t> groupWeights_;
        std::vector<uint8_t> blended_;
    };
    Plane planes_[3];
    std::vector<uint8_t> rows_[3]; // one output row of each plane, for convert
};

} // namespace platform::media
