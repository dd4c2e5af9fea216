/*
 * Opens the renderer for a packed 24- or 32-bit layout and keeps the picture size and whether
 * output goes to the full-screen window or the viewer. It works out where the picture lands: the
 * viewer's client area, or a rectangle centred on the monitor and scaled to fit it.
 * beginTargetFrame and beginTargetPictureFrame start a frame on that window; in full screen the
 * first also blackens the borders around the picture. open, close, toggleFullScreen and
 * fitToMonitor hold the thread-sync guard. convertFrame mirrors a decoded picture in place, plane
 * by plane.
 */
#include "apps/ActiveX/control/video/video_renderer.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "platform/ui/stretch_blit.h"

#include <algorithm>
#include <utility>

using platform::ui::Rect;

VideoRenderer::VideoRenderer(WindowPort viewer, WindowPort fullScreen)
    : viewer_(std::move(viewer)), fullScreenWindow_(std::move(fullScreen))
{
}

bool VideoRenderer::open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    // Only the two packed RGB formats are accepted, each choosing its decoder output layout and
    // bit depth; any other format fails before openAs changes anything.
    switch (pixelFormat) {
    case kPixelFormatRgb24:
        return openAs(width, height, pixelFormat, kOutputBgr24, 24, fullScreen);
    case kPixelFormatRgb32:
        return openAs(width, height, pixelFormat, kOutputBgra32, 32, fullScreen);
    default:
        return false;
    }
}

bool VideoRenderer::openAs(int32_t width, int32_t height, int32_t pixelFormat, int32_t decoderFormat,
                           int32_t colourDepth, bool fullScreen)
{
    ThreadSyncGuard guard(*this);
    // The size is checked before any field is written, so a refused size leaves the previous setup
    // in place.
    if (width < 1 || height < 1 || width > kMaxPictureDimension || height > kMaxPictureDimension)
        return false;
    decoderFormat_ = decoderFormat;
    colourDepth_ = colourDepth;
    pixelFormat_ = pixelFormat;
    width_ = width;
    height_ = height;
    // Full screen is taken only when a full-screen window exists, even if it was asked for.
    fullScreen_ = fullScreen && fullScreenWindow_ != nullptr;
    // The source rectangle is set only while still empty, so one set earlier survives a reopen
    // such as toggleFullScreen's.
    if (sourceRect_.right == 0 && sourceRect_.bottom == 0)
        sourceRect_ = {0, 0, width, height};
    return true;
}

platform::ui::FrameSurface VideoRenderer::beginTargetFrame()
{
    const WindowPort& window = targetWindow();
    if (window == nullptr)
        return {};
    const Rect client = window->clientRect();
    const platform::ui::FrameSurface surface = window->beginFrame(client.width(), client.height());
    // The four bands are filled so that none overlaps: above and below the picture across the full
    // width, then left and right between picture.top and picture.bottom.
    if (surface && fullScreen_) {
        constexpr uint32_t kBlack = 0xff000000u;
        const Rect picture = destinationRect();
        fillSurface(surface, {0, 0, surface.width, picture.top}, kBlack);
        fillSurface(surface, {0, picture.bottom, surface.width, surface.height}, kBlack);
        fillSurface(surface, {0, picture.top, picture.left, picture.bottom}, kBlack);
        fillSurface(surface, {picture.right, picture.top, surface.width, picture.bottom}, kBlack);
    }
    return surface;
}

platform::ui::YuvFrameSurface VideoRenderer::beginTargetPictureFrame(int32_t pictureWidth,
                                                                     int32_t pictureHeight, bool fullRange)
{
    const WindowPort& window = targetWindow();
    if (window == nullptr)
        return {};
    const Rect client = window->clientRect();
    const Rect destination = destinationRect();
    // The placement is the destination clipped to the window's client area.
    const Rect placement{std::max(destination.left, 0), std::max(destination.top, 0),
                         std::min(destination.right, client.right),
                         std::min(destination.bottom, client.bottom)};
    return window->beginPictureFrame(client.width(), client.height(), placement, pictureWidth, pictureHeight,
                                     fullRange);
}

bool VideoRenderer::close()
{
    ThreadSyncGuard guard(*this);
    if (const WindowPort& window = targetWindow())
        window->invalidate();
    return true;
}

int32_t VideoRenderer::getStride() const
{
    // Bytes per pixel come from the depth set by openAs: 3 for 24, 4 for 32.
    return packedRowStride(width_, colourDepth_ / 8);
}

bool VideoRenderer::toggleFullScreen()
{
    ThreadSyncGuard guard(*this);
    if (fullScreenWindow_ == nullptr)
        return false;
    const bool wasFullScreen = fullScreen_;
    // The window being left is invalidated while fullScreen_ still names it; open then reuses the
    // stored size and format with the flag inverted.
    close();
    return open(width_, height_, pixelFormat_, !wasFullScreen);
}

void VideoRenderer::fitToMonitor()
{
    ThreadSyncGuard guard(*this);
    const platform::ui::Rect monitor =
        viewer_ != nullptr ? viewer_->monitor().geometry : platform::ui::Rect{};
    monitorWidth_ = monitor.width();
    monitorHeight_ = monitor.height();
    // Without monitor geometry or a picture size, the full-screen size is the picture's own.
    if (monitorWidth_ < 1 || monitorHeight_ < 1 || width_ < 1 || height_ < 1) {
        fullScreenWidth_ = width_;
        fullScreenHeight_ = height_;
        return;
    }
    // Scale by the smaller of the two ratios; the other side is rounded, halves up.
    const int64_t w = width_, h = height_, mw = monitorWidth_, mh = monitorHeight_;
    // Cross-products compare the ratios without division, in 64 bits. For example, 640x480 on
    // 1920x1200: 921600 > 768000, so the height becomes 1200 and the width (1536000 + 480) / 960 =
    // 1600.
    if (mw * h <= mh * w) {
        fullScreenWidth_ = monitorWidth_;
        fullScreenHeight_ = static_cast<int32_t>((2 * h * mw + w) / (2 * w));
    } else {
        fullScreenHeight_ = monitorHeight_;
        fullScreenWidth_ = static_cast<int32_t>((2 * w * mh + h) / (2 * h));
    }
}

void VideoRenderer::markDirty()
{
    dirty_ = true;
}

const WindowPort& VideoRenderer::targetWindow() const
{
    return fullScreen_ ? fullScreenWindow_ : viewer_;
}

Rect VideoRenderer::destinationRect() const
{
    if (fullScreen_) {
        // Integer halving centres the picture, e.g. (1920 - 1600) / 2 = 160; an odd remainder
        // leaves the spare pixel right or below.
        const int32_t left = (monitorWidth_ - fullScreenWidth_) / 2;
        const int32_t top = (monitorHeight_ - fullScreenHeight_) / 2;
        return {left, top, left + fullScreenWidth_, top + fullScreenHeight_};
    }
    return viewer_ != nullptr ? viewer_->clientRect() : Rect{};
}

int32_t VideoRenderer::getFlipFlags() const
{
    const int32_t both = kMirrorLeftRight | kMirrorUpsideDown;
    // A 180-degree turn equals mirroring both ways, so it toggles both flags; any other rotation
    // leaves them as they are.
    return rotation_ == 180 ? mirrorFlags_ ^ both : mirrorFlags_;
}

bool convertFrame(uint8_t* picture, int32_t width, int32_t height, int32_t format, int32_t flipFlags)
{
    if (picture == nullptr || width < 1 || height < 1 || width > kMaxPictureDimension ||
        height > kMaxPictureDimension)
        return false;
    if (format == kOutputYuyv)
        return true;
    const PictureLayout layout = pictureLayout(format, width, height);
    if (layout.planes == 0)
        return false;
    // Packed layouts swap whole pixels; planar layouts swap single bytes within each plane.
    const int32_t pixelBytes = layout.planes == 1 ? packedBytesPerPixel(format) : 1;
    for (int plane = 0; plane < layout.planes; ++plane) {
        uint8_t* first = picture + layout.offset[plane];
        const int32_t stride = layout.stride[plane];
        const int32_t rows = layout.rows[plane];
        if (flipFlags & kMirrorLeftRight) {
            // Pixels per row come from rowBytes, not stride, so padding at row ends stays in
            // place.
            const int32_t pixels = layout.rowBytes[plane] / pixelBytes;
            for (int32_t row = 0; row < rows; ++row) {
                uint8_t* line = first + static_cast<int64_t>(row) * stride;
                for (int32_t left = 0, right = pixels - 1; left < right; ++left, --right)
                    std::swap_ranges(line + left * pixelBytes, line + (left + 1) * pixelBytes,
                                     line + right * pixelBytes);
            }
        }
        if (flipFlags & kMirrorUpsideDown) {
            for (int32_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(first + static_cast<int64_t>(top) * stride,
                                 first + static_cast<int64_t>(top) * stride + layout.rowBytes[plane],
                                 first + static_cast<int64_t>(bottom) * stride);
        }
    }
    return true;
}
