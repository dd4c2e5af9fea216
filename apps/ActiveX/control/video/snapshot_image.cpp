/*
 * Holds a copy of one decoded picture and turns it on demand into FreeImage bitmaps for JPEG or
 * BMP output. assign copies the bytes and marks both bitmaps stale. bitmap() reuses or reallocates
 * the bitmap of the requested depth and converts the copy into it with a cached swscale context.
 * encodeToMemory and saveJpeg hand that bitmap to FreeImage, the former through the MemoryStream
 * callbacks that write into encoded_.
 */
#include "apps/ActiveX/control/video/snapshot_image.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

#include <FreeImage.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// FreeImage's handle I/O over a growing byte vector: writes land at the cursor, the size is the
// largest position reached.
struct MemoryStream {
    // This is encoded_, which keeps its length between encodings; size, not bytes.size(), marks
    // where the current encoding ends.
    std::vector<uint8_t>& bytes;
    size_t position = 0;
    size_t size = 0;
};

unsigned DLL_CALLCONV readFrom(void* buffer, unsigned itemSize, unsigned count, fi_handle handle)
{
    auto& stream = *static_cast<MemoryStream*>(handle);
    if (itemSize == 0)
        return 0;
    // Whole items only, up to the written size; a position past the size reads nothing.
    const size_t items =
        std::min<size_t>(count, (stream.size - std::min(stream.position, stream.size)) / itemSize);
    std::memcpy(buffer, stream.bytes.data() + stream.position, items * itemSize);
    stream.position += items * itemSize;
    return static_cast<unsigned>(items);
}

unsigned DLL_CALLCONV writeTo(void* buffer, unsigned itemSize, unsigned count, fi_handle handle)
{
    auto& stream = *static_cast<MemoryStream*>(handle);
    const size_t bytes = size_t{itemSize} * count;
    if (bytes > std::numeric_limits<int32_t>::max() - stream.position)
        return 0;
    const size_t end = stream.position + bytes;
    // Grows to at least double the current length, so repeated small writes do not resize each
    // time.
    if (stream.bytes.size() < end)
        stream.bytes.resize(std::max(end, stream.bytes.size() * 2));
    std::memcpy(stream.bytes.data() + stream.position, buffer, bytes);
    stream.position = end;
    stream.size = std::max(stream.size, end);
    return count;
}

int DLL_CALLCONV seekIn(fi_handle handle, long offset, int origin)
{
    auto& stream = *static_cast<MemoryStream*>(handle);
    // An unknown origin gives -1; a position past the size is allowed, and only later writes
    // extend the data.
    const long base = origin == SEEK_SET   ? 0
                      : origin == SEEK_CUR ? static_cast<long>(stream.position)
                      : origin == SEEK_END ? static_cast<long>(stream.size)
                                           : -1;
    if (base < 0 || base + offset < 0)
        return -1;
    stream.position = static_cast<size_t>(base + offset);
    return 0;
}

long DLL_CALLCONV tellIn(fi_handle handle)
{
    return static_cast<long>(static_cast<MemoryStream*>(handle)->position);
}

// The library's pixel layout of a packed format or of the bitmap's depth: B, G, R(, A) in memory.
AVPixelFormat packedPixelFormat(int32_t bytesPerPixel)
{
    // Any value but 3 takes the four-byte layout, so a bitsPerPixel / 8 of 4 maps to BGRA.
    return bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
}

} // namespace

SnapshotImage::~SnapshotImage()
{
    for (Bitmap& made : bitmaps_) {
        if (made.bitmap != nullptr)
            FreeImage_Unload(made.bitmap);
        sws_freeContext(made.scaler);
    }
}

bool SnapshotImage::assign(int32_t width, int32_t height, int32_t colourDepth, const uint8_t* picture,
                           int64_t bytes, int32_t format)
{
    // Cleared and marked stale first, so a failed assign leaves no picture and no bitmap handed
    // out as current.
    raw_.clear();
    for (Bitmap& made : bitmaps_)
        made.current = false;
    const bool known = format == kOutputBgr24 || format == kOutputBgra32 || format == kOutputYv12;
    const PictureLayout layout = pictureLayout(format, width, height);
    if (!known || (colourDepth != 24 && colourDepth != 32) || layout.planes == 0 || picture == nullptr ||
        bytes < layout.totalBytes)
        return false;
    raw_.assign(picture, picture + layout.totalBytes); // keeps the memory of the previous picture
    width_ = width;
    height_ = height;
    colourDepth_ = colourDepth;
    format_ = format;
    return true;
}

FIBITMAP* SnapshotImage::bitmap(int32_t bitsPerPixel)
{
    if (raw_.empty())
        return nullptr;
    // Slot 0 is for 24 bits and slot 1 for anything else; at colour depth 24, JPEG and BMP share
    // slot 0.
    Bitmap& made = bitmaps_[bitsPerPixel == 24 ? 0 : 1];
    if (made.current)
        return made.bitmap;
    // A bitmap of the same size is kept and overwritten; one of another size is freed and
    // allocated again.
    if (made.bitmap != nullptr && (static_cast<int32_t>(FreeImage_GetWidth(made.bitmap)) != width_ ||
                                   static_cast<int32_t>(FreeImage_GetHeight(made.bitmap)) != height_)) {
        FreeImage_Unload(made.bitmap);
        made.bitmap = nullptr;
    }
    if (made.bitmap == nullptr)
        made.bitmap = FreeImage_Allocate(width_, height_, bitsPerPixel);
    if (made.bitmap == nullptr)
        return nullptr;

    const PictureLayout layout = pictureLayout(format_, width_, height_);
    const AVPixelFormat source =
        format_ == kOutputYv12 ? AV_PIX_FMT_YUV420P : packedPixelFormat(packedBytesPerPixel(format_));
    // The size is the same in and out, so only the pixel layout changes; the cached context is
    // reused while the parameters stay the same.
    made.scaler =
        sws_getCachedContext(made.scaler, width_, height_, source, width_, height_,
                             packedPixelFormat(bitsPerPixel / 8), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (made.scaler == nullptr)
        return nullptr;
    // Planes in component order: Y (or the packed pixels), U, V.
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < layout.planes; ++plane) {
        planes[plane] = raw_.data() + layout.offset[plane];
        strides[plane] = layout.stride[plane];
    }
    // The bitmap's rows run bottom to top: the top row goes to its last scan line.
    uint8_t* top = FreeImage_GetScanLine(made.bitmap, height_ - 1);
    // A negative pitch starting from the last scan line writes picture row 0 into scan line height
    // - 1, row 1 into height - 2, and so on.
    const int pitch = -static_cast<int>(FreeImage_GetPitch(made.bitmap));
    // A short conversion leaves current false, so the next call converts again.
    if (sws_scale(made.scaler, planes, strides, 0, height_, &top, &pitch) != height_)
        return nullptr;
    made.current = true;
    return made.bitmap;
}

bool SnapshotImage::encodeToMemory(int32_t format, const uint8_t*& data, int32_t& size)
{
    data = nullptr;
    size = 0;
    if (format != kSnapshotJpeg && format != kSnapshotBmp)
        return false;
    // A JPEG always has 24 bits.
    FIBITMAP* image = bitmap(format == kSnapshotJpeg ? 24 : colourDepth_);
    if (image == nullptr)
        return false;
    // The stream starts at size 0 each time but writes into the existing memory of encoded_, so
    // bytes after size may come from an earlier encoding.
    FreeImageIO io{readFrom, writeTo, seekIn, tellIn};
    MemoryStream stream{encoded_};
    const BOOL saved = FreeImage_SaveToHandle(format == kSnapshotJpeg ? FIF_JPEG : FIF_BMP, image, &io,
                                              &stream, format == kSnapshotJpeg ? JPEG_DEFAULT : BMP_DEFAULT);
    if (!saved || stream.size == 0)
        return false;
    data = encoded_.data();
    size = static_cast<int32_t>(stream.size);
    return true;
}

bool SnapshotImage::saveJpeg(const std::string& path)
{
    FIBITMAP* image = bitmap(24);
    return image != nullptr && FreeImage_Save(FIF_JPEG, image, path.c_str(), JPEG_DEFAULT) == TRUE;
}
