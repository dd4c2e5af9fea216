#pragma once

#include <cstdint>

// The picture layouts that the decoder writes and the renderers are opened with.

// What the decoder writes into the caller's buffer. Any other value keeps the decoder's own
// pixel format.
enum DecoderOutputFormat : int32_t {
    kOutputYuyv = 1,   // packed YUYV 4:2:2
    kOutputBgr24 = 3,  // packed B, G, R; rows padded to a multiple of 4 bytes
    kOutputBgra32 = 4, // packed B, G, R, A
    kOutputYv12 = 8,   // planar 4:2:0 in the order Y, V, U
    kOutputI420 = 99,  // planar 4:2:0 in the order Y, U, V
};

// The format a renderer is opened with.
enum PixelFormatCode : int32_t {
    kPixelFormatNone = 0,
    kPixelFormatRgb24 = 1,
    kPixelFormatRgb32 = 2,
    kPixelFormatYuv = 3,
};

// Pictures larger than this in either direction are refused everywhere, so that buffer sizes
// computed from a size that came from the network stay far from overflow.
constexpr int32_t kMaxPictureDimension = 8192;

// Where each plane of a picture lies in one contiguous buffer. Planes are indexed by component
// (0 Y or the packed pixels, 1 U, 2 V) whatever their order in memory.
struct PictureLayout {
    int32_t planes = 0; // 0: format or size not usable
    int64_t offset[3] = {};
    int32_t stride[3] = {};   // bytes from one row to the next
    int32_t rowBytes[3] = {}; // bytes of picture data in one row
    int32_t rows[3] = {};
    int64_t totalBytes = 0;
};

// Row stride of a packed picture: rows padded to a multiple of 4 bytes. Used by the decoder,
// the renderers, the overlay and snapshots alike.
int32_t packedRowStride(int32_t width, int32_t bytesPerPixel);

// Bytes per pixel of a packed format (3 or 4), 0 for any other.
int32_t packedBytesPerPixel(int32_t format);

// The layout of a width x height picture in one of the formats above; planes 0 for another
// format, a size below 1 or above kMaxPictureDimension.
PictureLayout pictureLayout(int32_t format, int32_t width, int32_t height);
