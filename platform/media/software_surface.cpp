/*
 * Draws a YV12, 24-bit or 32-bit packed picture into a window frame. A blit clips the source to
 * the surface and the destination to the frame, then moves the plane pointers to the source's
 * corner. When the two sizes differ, it scales in the picture's own format into a buffer that is
 * reused between calls, then converts to the frame's 32-bit B, G, R, A pixels; a 32-bit picture is
 * scaled straight into the frame instead. The YUV-frame blit hands the clipped picture to the
 * Yuv420Scaler. Neither blit draws anything until create has succeeded.
 */
#include "platform/media/software_surface.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <algorithm>

namespace platform::media {

namespace {

// Two-tap interpolation both ways, as display hardware stretches: averaging every source pixel
// costs several times as much when shrinking to a small tile.
constexpr libyuv::FilterMode kFilter = libyuv::kFilterBilinear;

// Any empty or inverted overlap becomes the default Rect. For example, {0,0,10,10} and
// {20,0,30,10} give left 20 and right 10, a width below 1, so the result is empty.
ui::Rect intersect(const ui::Rect& a, const ui::Rect& b)
{
    const ui::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return r.width() > 0 && r.height() > 0 ? r : ui::Rect{};
}

// Only called for packed formats: 3 bytes for Bgr24, 4 for Bgra32.
int32_t bytesPerPixel(SurfaceFormat format)
{
    return format == SurfaceFormat::Bgr24 ? 3 : 4;
}

// Converts width x height pixels of picture into out, libyuv's "ARGB" being B, G, R, A in memory.
bool convertToFrame(SurfaceFormat format, const SurfacePicture& picture, int32_t width, int32_t height,
                    uint8_t* out, int32_t pitch)
{
    switch (format) {
    case SurfaceFormat::Yv12: {
        const Yuv420Rows rows{{picture.plane[0], picture.plane[1], picture.plane[2]},
                              {picture.stride[0], picture.stride[1], picture.stride[2]},
                              picture.fullRange};
        // When convertYuv420ToBgra returns false, libyuv converts instead, using JPEG constants
        // for full-range samples and BT.601 constants for limited range.
        if (convertYuv420ToBgra(rows, 0, 0, width, height, out, pitch))
            return true;
        return libyuv::I420ToARGBMatrix(picture.plane[0], picture.stride[0], picture.plane[1],
                                        picture.stride[1], picture.plane[2], picture.stride[2], out, pitch,
                                        picture.fullRange ? &libyuv::kYuvJPEGConstants
                                                          : &libyuv::kYuvI601Constants,
                                        width, height) == 0;
    }
    case SurfaceFormat::Bgr24:
        return libyuv::RGB24ToARGB(picture.plane[0], picture.stride[0], out, pitch, width, height) == 0;
    case SurfaceFormat::Bgra32:
        return libyuv::ARGBCopy(picture.plane[0], picture.stride[0], out, pitch, width, height) == 0;
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

bool surfaceFormatForDepth(int32_t bitsPerPixel, SurfaceFormat& format)
{
    switch (bitsPerPixel) {
    case 24:
        format = SurfaceFormat::Bgr24;
        return true;
    case 32:
        format = SurfaceFormat::Bgra32;
        return true;
    default:
        return false;
    }
}

bool SoftwareSurface::create(SurfaceFormat format, int32_t width, int32_t height)
{
    // Releasing first means a failed create leaves the surface not created, rather than still
    // holding the old size.
    release();
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
        return false;
    format_ = format;
    width_ = width;
    height_ = height;
    return true;
}

void SoftwareSurface::release()
{
    width_ = height_ = 0;
    // The scaler and the scaled buffer are reset along with the size.
    scaler_ = {};
    scaled_ = {};
}

bool SoftwareSurface::scale(SurfacePicture& picture, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                            int32_t height)
{
    const bool yuv = format_ == SurfaceFormat::Yv12;
    // Chroma is half the size in each direction, rounded up. Width 5 and height 3 give luma of 15
    // bytes and chroma of 3 x 2 = 6 bytes per plane, so 27 bytes in all.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t lumaBytes = yuv ? width * height : width * height * bytesPerPixel(format_);
    const int32_t chromaBytes = yuv ? chromaWidth * ((height + 1) / 2) : 0;
    const size_t needed = static_cast<size_t>(lumaBytes) + 2 * static_cast<size_t>(chromaBytes);
    // The buffer only grows, so repeated blits at the same size or smaller do not allocate.
    if (scaled_.size() < needed)
        scaled_.resize(needed);
    uint8_t* const out = scaled_.data();
    SurfacePicture result;
    result.fullRange = picture.fullRange;
    result.plane[0] = out;
    int failed = 0;
    if (yuv) {
        // U, then V, follow the luma plane directly, each with chromaWidth bytes per row and no
        // padding.
        uint8_t* const blue = out + lumaBytes;
        uint8_t* const red = blue + chromaBytes;
        result.plane[1] = blue;
        result.plane[2] = red;
        result.stride[0] = width;
        result.stride[1] = result.stride[2] = chromaWidth;
        // failed holds libyuv's return code, where zero means success.
        failed = libyuv::I420Scale(picture.plane[0], picture.stride[0], picture.plane[1], picture.stride[1],
                                   picture.plane[2], picture.stride[2], sourceWidth, sourceHeight, out, width,
                                   blue, chromaWidth, red, chromaWidth, width, height, kFilter);
    } else {
        // Only Bgr24 reaches this branch, because blit scales Bgra32 directly and never calls
        // scale for it.
        result.stride[0] = width * bytesPerPixel(format_);
        failed = libyuv::RGBScale(picture.plane[0], picture.stride[0], sourceWidth, sourceHeight, out,
                                  result.stride[0], width, height, kFilter);
    }
    // The picture points at scaled_ even when scaling failed; blit then returns false without
    // converting.
    picture = result;
    return failed == 0;
}

ui::Rect SoftwareSurface::clipSource(ui::Rect source) const
{
    // The surface's own size stands for the picture's bounds.
    source = intersect(source, {0, 0, width_, height_});
    // Clearing bit 0 rounds the corner down. A source starting at (3, 5) starts at (2, 4) instead,
    // which widens the rectangle by one column and one row, since right and bottom stay where they
    // are.
    if (format_ == SurfaceFormat::Yv12) {
        // Chroma covers two by two pixels: start the part shown on a whole chroma sample.
        source.left &= ~1;
        source.top &= ~1;
    }
    return source;
}

SurfacePicture SoftwareSurface::partOf(const SurfacePicture& picture, const ui::Rect& source) const
{
    SurfacePicture part = picture;
    if (format_ == SurfaceFormat::Yv12) {
        part.plane[0] += int64_t{source.top} * picture.stride[0] + source.left;
        // Chroma rows and columns are halved: top 4 and left 6 start at chroma row 2, column 3.
        // Offsets are 64-bit so that top times stride cannot overflow.
        for (int component = 1; component < 3; ++component)
            part.plane[component] += int64_t{source.top / 2} * picture.stride[component] + source.left / 2;
    } else {
        part.plane[0] +=
            int64_t{source.top} * picture.stride[0] + int64_t{source.left} * bytesPerPixel(format_);
    }
    return part;
}

bool SoftwareSurface::blit(const SurfacePicture& picture, ui::Rect source, const ui::FrameSurface& target,
                           ui::Rect destination)
{
    // Without create, the surface has no bounds to clip the source against.
    if (!isCreated() || !target || picture.plane[0] == nullptr)
        return false;
    const bool yuv = format_ == SurfaceFormat::Yv12;
    if (yuv && (picture.plane[1] == nullptr || picture.plane[2] == nullptr))
        return false;
    source = clipSource(source);
    destination = intersect(destination, {0, 0, target.width, target.height});
    // Clipping returns the default Rect when either dimension is empty, so checking the width
    // alone covers both.
    if (source.width() < 1 || destination.width() < 1)
        return false;
    SurfacePicture part = partOf(picture, source);
    // The destination corner in the frame, whose pixels are 4 bytes each.
    uint8_t* const out =
        target.bits + int64_t{destination.top} * target.pitch + int64_t{destination.left} * 4;
    // When the sizes are equal, scaling is skipped and the clipped part is converted as it is.
    if (source.width() != destination.width() || source.height() != destination.height()) {
        if (format_ == SurfaceFormat::Bgra32) // already in the frame's format: scale straight into it
            return libyuv::ARGBScale(part.plane[0], part.stride[0], source.width(), source.height(), out,
                                     target.pitch, destination.width(), destination.height(), kFilter) == 0;
        // After scaling, part points into scaled_ at the destination's size, which is what the
        // conversion below reads.
        if (!scale(part, source.width(), source.height(), destination.width(), destination.height()))
            return false;
    }
    return convertToFrame(format_, part, destination.width(), destination.height(), out, target.pitch);
}

bool SoftwareSurface::blit(const SurfacePicture& picture, ui::Rect source, const ui::YuvFrameSurface& target)
{
    // Only a created YV12 surface, given all three planes, can fill a YUV frame.
    if (!isCreated() || format_ != SurfaceFormat::Yv12 || !target || picture.plane[0] == nullptr ||
        picture.plane[1] == nullptr || picture.plane[2] == nullptr)
        return false;
    source = clipSource(source);
    if (source.width() < 1 || source.height() < 1)
        return false;
    const SurfacePicture part = partOf(picture, source);
    const Yuv420Rows rows{{part.plane[0], part.plane[1], part.plane[2]},
                          {part.stride[0], part.stride[1], part.stride[2]},
                          part.fullRange};
    // The scaler stretches the clipped source over the whole frame, since this target has no
    // destination rectangle.
    return scaler_.scale(rows, source.width(), source.height(), target.planes, target.width, target.height);
}

} // namespace platform::media
