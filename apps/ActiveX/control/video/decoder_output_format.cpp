/*
 * Computes where each plane of a picture lies in one contiguous buffer for the decoder's output
 * formats. pictureLayout fills the per-plane rows, strides and offsets, using packedBytesPerPixel
 * and packedRowStride for BGR and BGRA, then sums stride × rows into totalBytes.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"

int32_t packedRowStride(int32_t width, int32_t bytesPerPixel)
{
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 at 3 bytes
    // gives 15, rounded to 16. The 64-bit product avoids overflow before the cast.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3});
}

int32_t packedBytesPerPixel(int32_t format)
{
    switch (format) {
    case kOutputBgr24:
        return 3;
    case kOutputBgra32:
        return 4;
    default:
        return 0;
    }
}

PictureLayout pictureLayout(int32_t format, int32_t width, int32_t height)
{
    PictureLayout layout;
    if (width < 1 || height < 1 || width > kMaxPictureDimension || height > kMaxPictureDimension)
        return layout;
    switch (format) {
    case kOutputBgr24:
    case kOutputBgra32:
    case kOutputYuyv: {
        const int32_t rowBytes =
            format == kOutputYuyv ? (width + 1) / 2 * 4 : width * packedBytesPerPixel(format);
        layout.planes = 1;
        layout.rowBytes[0] = rowBytes;
        layout.stride[0] =
            format == kOutputYuyv ? rowBytes : packedRowStride(width, packedBytesPerPixel(format));
        layout.rows[0] = height;
        break;
    }
    case kOutputYv12:
    case kOutputI420: {
        // Chroma planes are half size rounded up: a 5 × 3 picture has 15 luma bytes and 3 × 2 = 6
        // bytes in each chroma plane.
        const int32_t chromaWidth = (width + 1) / 2;
        const int32_t chromaHeight = (height + 1) / 2;
        const int64_t lumaBytes = static_cast<int64_t>(width) * height;
        const int64_t chromaBytes = static_cast<int64_t>(chromaWidth) * chromaHeight;
        layout.planes = 3;
        layout.rowBytes[0] = layout.stride[0] = width;
        layout.rows[0] = height;
        for (int plane = 1; plane < 3; ++plane) {
            layout.rowBytes[plane] = layout.stride[plane] = chromaWidth;
            layout.rows[plane] = chromaHeight;
        }
        const bool vFirst = format == kOutputYv12;
        // Offsets are indexed by component, so YV12 puts V right after Y and U after V, while I420
        // does the reverse: offsets 15 and 21 in the 5 × 3 example.
        layout.offset[vFirst ? 2 : 1] = lumaBytes;
        layout.offset[vFirst ? 1 : 2] = lumaBytes + chromaBytes;
        break;
    }
    default:
        return layout;
    }
    // The 5 × 3 example totals 15 + 6 + 6 = 27; BGR24 at 5 × 3 gives 16 × 3 = 48.
    for (int plane = 0; plane < layout.planes; ++plane)
        layout.totalBytes += static_cast<int64_t>(layout.stride[plane]) * layout.rows[plane];
    return layout;
}
