#pragma once

#include <cstdint>

// The picture-size conversion of the YUV surface, from 4:2:0 YUV (BT.601) to the frame's B, G, R,
// 0xff pixels, with AVX2: a fifth faster than the general converter, which also scales.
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

} // namespace platform::media
