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
    std::vector<uint8_t>& bytes;
    size_t position = 0;
    size_t size = 0;
};

unsigned DLL_CALLCONV readFrom(void* buffer, unsigned itemSize, unsigned count, fi_handle handle)
{
    auto& stream = *static_cast<MemoryStream*>(handle);
    if (itemSize == 0)
        return 0;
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
    return bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
}

} // namespace

SnapshotImage::~SnapshotImage()
{
    if (bitmap_ != nullptr)
        FreeImage_Unload(bitmap_);
    sws_freeContext(scaler_);
}

bool SnapshotImage::assign(int32_t width, int32_t height, int32_t colourDepth, const uint8_t* picture,
                           int64_t bytes, int32_t format)
{
    raw_.clear();
    bitmapCurrent_ = false;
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

FIBITMAP* SnapshotImage::bitmap()
{
    if (raw_.empty())
        return nullptr;
    if (bitmapCurrent_)
        return bitmap_;
    if (bitmap_ != nullptr && (static_cast<int32_t>(FreeImage_GetWidth(bitmap_)) != width_ ||
                               static_cast<int32_t>(FreeImage_GetHeight(bitmap_)) != height_ ||
                               static_cast<int32_t>(FreeImage_GetBPP(bitmap_)) != colourDepth_)) {
        FreeImage_Unload(bitmap_);
        bitmap_ = nullptr;
    }
    if (bitmap_ == nullptr)
        bitmap_ = FreeImage_Allocate(width_, height_, colourDepth_);
    if (bitmap_ == nullptr)
        return nullptr;

    const PictureLayout layout = pictureLayout(format_, width_, height_);
    const AVPixelFormat source =
        format_ == kOutputYv12 ? AV_PIX_FMT_YUV420P : packedPixelFormat(packedBytesPerPixel(format_));
    scaler_ =
        sws_getCachedContext(scaler_, width_, height_, source, width_, height_,
                             packedPixelFormat(colourDepth_ / 8), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
        return nullptr;
    // Planes in component order: Y (or the packed pixels), U, V.
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < layout.planes; ++plane) {
        planes[plane] = raw_.data() + layout.offset[plane];
        strides[plane] = layout.stride[plane];
    }
    // The bitmap's rows run bottom to top: the top row goes to its last scan line.
    uint8_t* top = FreeImage_GetScanLine(bitmap_, height_ - 1);
    const int pitch = -static_cast<int>(FreeImage_GetPitch(bitmap_));
    if (sws_scale(scaler_, planes, strides, 0, height_, &top, &pitch) != height_)
        return nullptr;
    bitmapCurrent_ = true;
    return bitmap_;
}

FIBITMAP* SnapshotImage::jpegBitmap(bool& clone)
{
    FIBITMAP* image = bitmap();
    clone = image != nullptr && FreeImage_GetBPP(image) != 24;
    return clone ? FreeImage_ConvertTo24Bits(image) : image;
}

bool SnapshotImage::encodeToMemory(int32_t format, const uint8_t*& data, int32_t& size)
{
    data = nullptr;
    size = 0;
    if (format != kSnapshotJpeg && format != kSnapshotBmp)
        return false;
    bool clone = false;
    FIBITMAP* image = format == kSnapshotJpeg ? jpegBitmap(clone) : bitmap();
    if (image == nullptr)
        return false;
    FreeImageIO io{readFrom, writeTo, seekIn, tellIn};
    MemoryStream stream{encoded_};
    const BOOL saved = FreeImage_SaveToHandle(format == kSnapshotJpeg ? FIF_JPEG : FIF_BMP, image, &io,
                                              &stream, format == kSnapshotJpeg ? JPEG_DEFAULT : BMP_DEFAULT);
    if (clone)
        FreeImage_Unload(image);
    if (!saved || stream.size == 0)
        return false;
    data = encoded_.data();
    size = static_cast<int32_t>(stream.size);
    return true;
}

bool SnapshotImage::saveJpeg(const std::string& path)
{
    bool clone = false;
    FIBITMAP* image = jpegBitmap(clone);
    if (image == nullptr)
        return false;
    const BOOL saved = FreeImage_Save(FIF_JPEG, image, path.c_str(), JPEG_DEFAULT);
    if (clone)
        FreeImage_Unload(image);
    return saved == TRUE;
}
