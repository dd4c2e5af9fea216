#include "platform/media/software_surface.h"

#include "platform/media/yuv_to_bgra.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>

namespace platform::media {

namespace {

AVPixelFormat libraryFormat(SurfaceFormat format)
{
    switch (format) {
    case SurfaceFormat::Yv12:
        return AV_PIX_FMT_YUV420P;
    case SurfaceFormat::Bgr24:
        return AV_PIX_FMT_BGR24;
    case SurfaceFormat::Bgra32:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

ui::Rect intersect(const ui::Rect& a, const ui::Rect& b)
{
    const ui::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return r.width() > 0 && r.height() > 0 ? r : ui::Rect{};
}

void silenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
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

SoftwareSurface::~SoftwareSurface()
{
    release();
}

bool SoftwareSurface::create(SurfaceFormat format, int32_t width, int32_t height)
{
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
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    key_ = {};
    width_ = height_ = 0;
}

bool SoftwareSurface::prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                              int32_t targetHeight, bool fullRange)
{
    const Key key{sourceWidth, sourceHeight, targetWidth, targetHeight, fullRange};
    if (scaler_ != nullptr && key == key_)
        return true;
    silenceLibraryLog();
    sws_freeContext(scaler_);
    key_ = {};
    scaler_ = sws_alloc_context();
    if (scaler_ == nullptr)
        return false;
    const bool yuv = format_ == SurfaceFormat::Yv12;
    av_opt_set_int(scaler_, "srcw", sourceWidth, 0);
    av_opt_set_int(scaler_, "srch", sourceHeight, 0);
    av_opt_set_int(scaler_, "src_format", libraryFormat(format_), 0);
    av_opt_set_int(scaler_, "dstw", targetWidth, 0);
    av_opt_set_int(scaler_, "dsth", targetHeight, 0);
    av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_BGRA, 0);
    // Two-tap bilinear interpolation both ways, as display hardware stretches: the wider filters of
    // SWS_BILINEAR cost three times as much when shrinking to a small tile. Packed RGB keeps its
    // chroma whole on its way through the library's YUV stages.
    av_opt_set_int(scaler_, "sws_flags",
                   SWS_FAST_BILINEAR | (yuv ? 0 : SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP), 0);
    // RGB samples are full range; YUV ones are video range unless the picture says otherwise.
    av_opt_set_int(scaler_, "src_range", !yuv || fullRange ? 1 : 0, 0);
    if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        return false;
    }
    key_ = key;
    return true;
}

bool SoftwareSurface::blit(const SurfacePicture& picture, ui::Rect source, const ui::FrameSurface& target,
                           ui::Rect destination)
{
    if (!isCreated() || !target || picture.plane[0] == nullptr)
        return false;
    const bool yuv = format_ == SurfaceFormat::Yv12;
    if (yuv && (picture.plane[1] == nullptr || picture.plane[2] == nullptr))
        return false;
    source = intersect(source, {0, 0, width_, height_});
    destination = intersect(destination, {0, 0, target.width, target.height});
    if (yuv) {
        // Chroma covers two by two pixels: start the part shown on a whole chroma sample.
        source.left &= ~1;
        source.top &= ~1;
    }
    if (source.width() < 1 || destination.width() < 1)
        return false;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    if (yuv) {
        planes[0] = picture.plane[0] + int64_t{source.top} * picture.stride[0] + source.left;
        for (int component = 1; component < 3; ++component)
            planes[component] = picture.plane[component] +
                                int64_t{source.top / 2} * picture.stride[component] + source.left / 2;
        for (int component = 0; component < 3; ++component)
            strides[component] = picture.stride[component];
    } else {
        const int32_t bytesPerPixel = format_ == SurfaceFormat::Bgr24 ? 3 : 4;
        planes[0] =
            picture.plane[0] + int64_t{source.top} * picture.stride[0] + int64_t{source.left} * bytesPerPixel;
        strides[0] = picture.stride[0];
    }
    uint8_t* const out =
        target.bits + int64_t{destination.top} * target.pitch + int64_t{destination.left} * 4;
    if (yuv && source.width() == destination.width() && source.height() == destination.height()) {
        const Yuv420Rows rows{
            {planes[0], planes[1], planes[2]}, {strides[0], strides[1], strides[2]}, picture.fullRange};
        if (convertYuv420ToBgra(rows, source.width(), source.height(), out, target.pitch))
            return true;
    }
    if (!prepare(source.width(), source.height(), destination.width(), destination.height(),
                 picture.fullRange))
        return false;
    uint8_t* const outPlanes[4] = {out};
    const int outStrides[4] = {target.pitch};
    return sws_scale(scaler_, planes, strides, 0, source.height(), outPlanes, outStrides) > 0;
}

} // namespace platform::media
