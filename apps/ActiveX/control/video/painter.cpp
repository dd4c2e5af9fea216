/*
 * Manages one viewer's renderer. open tries the kinds in a fixed order, each through
 * chooseRenderer, which builds and swaps in a new renderer only when the wanted class differs from
 * the current one. drawFrame reopens on a size change and draws through the current renderer,
 * while drawPlanes feeds YUV planes straight to the off-screen YUV surface. Zoom and pan are
 * applied as a source rectangle on the renderer, worked out from the zoom percent and the window
 * point, with mirroring taken into account. Every public method takes the painter's lock, which
 * nested calls re-enter.
 */
#include "apps/ActiveX/control/video/painter.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/gdi_video_renderer.h"
#include "apps/ActiveX/control/video/surface_renderers.h"

#include <algorithm>
#include <cmath>
#include <utility>

using platform::ui::Rect;

namespace {

// Where window pixel u of a destination span of extent pixels lies in the span, 0 to 1, taken
// at the pixel's centre and counted from the other end when the picture is mirrored that way.
double spanFraction(int32_t u, int32_t extent, bool mirrored)
{
    // Worked example: in a 100-pixel span, u 0 gives 0.005 (0.995 when mirrored) and u 99 gives
    // 0.995. A point outside the span clamps to the nearest edge pixel.
    const double fraction = (std::clamp(u, 0, extent - 1) + 0.5) / extent;
    return mirrored ? 1.0 - fraction : fraction;
}

} // namespace

Painter::Painter(WindowPort viewer, WindowPort fullScreen)
    : viewer_(std::move(viewer)), fullScreenWindow_(std::move(fullScreen))
{
}

Painter::~Painter()
{
    // The renderer is closed before unique_ptr destroys it.
    if (renderer_)
        renderer_->close();
}

std::unique_ptr<VideoRenderer> Painter::makeRenderer(RendererClass wanted)
{
    switch (wanted) {
    case RendererClass::Overlay:
        return std::make_unique<CVideoRenderOverlay>(viewer_, fullScreenWindow_);
    case RendererClass::OffscreenYuv:
        return std::make_unique<CVideoRenderYUV>(viewer_, fullScreenWindow_);
    case RendererClass::Rgb:
        return std::make_unique<CVideoRenderRGB>(viewer_, fullScreenWindow_);
    case RendererClass::Gdi:
        return std::make_unique<GDIVideoRenderer>(viewer_, fullScreenWindow_);
    case RendererClass::None:
        break;
    }
    // None makes no renderer, so chooseRenderer returns null and keeps the current one.
    return nullptr;
}

VideoRenderer* Painter::chooseRenderer(int32_t kind)
{
    ThreadSyncGuard guard(*this);
    RendererClass wanted;
    switch (kind) {
    case kRendererDirectDrawYuv:
        // The overlay wish decides which of two classes this one kind gets.
        wanted = overlayAllowed_ ? RendererClass::Overlay : RendererClass::OffscreenYuv;
        break;
    case kRendererDirectDrawRgb:
        wanted = RendererClass::Rgb;
        break;
    case kRendererGdi:
        wanted = RendererClass::Gdi;
        break;
    default:
        return nullptr;
    }
    // A renderer of the same class is kept with its state. For the YUV kind, a changed overlay
    // wish picks the other class and so replaces the renderer.
    if (renderer_ && rendererClass_ == wanted)
        return renderer_.get();
    std::unique_ptr<VideoRenderer> made = makeRenderer(wanted);
    if (!made)
        return nullptr;
    // The old renderer is closed only after the new one exists, so a failed make leaves it in
    // place.
    if (renderer_)
        renderer_->close();
    // A new renderer takes the painter's mirror flags and rotation, which outlive any single
    // renderer.
    made->setMirrorFlags(mirrorFlags_);
    made->setRotation(rotation_);
    renderer_ = std::move(made);
    rendererClass_ = wanted;
    return renderer_.get();
}

bool Painter::openKind(int32_t kind, int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    VideoRenderer* renderer = chooseRenderer(kind);
    if (renderer == nullptr || !renderer->open(width, height, pixelFormat, fullScreen))
        return false;
    // kind_ records the kind asked for, not the class, so the off-screen YUV surface still reports
    // kRendererDirectDrawYuv.
    kind_ = kind;
    return true;
}

int32_t Painter::rgbPixelFormat()
{
    // A 24-bit display gets packed 24-bit RGB; any other depth gets 32-bit.
    return getDisplayDepth() == 24 ? kPixelFormatRgb24 : kPixelFormatRgb32;
}

bool Painter::open(int32_t width, int32_t height, int32_t pixelFormat, int32_t firstKind)
{
    ThreadSyncGuard guard(*this);
    // When already open, the size and format are not checked; drawFrame closes first when the size
    // changes.
    if (open_)
        return true;
    const bool fullScreen = fullScreen_;
    // kRendererNone as firstKind skips straight to the fallback chain.
    bool opened = firstKind != kRendererNone && openKind(firstKind, width, height, pixelFormat, fullScreen);
    // The order is firstKind, then the overlay when allowed, the off-screen YUV surface, the RGB
    // surface and GDI.
    if (!opened && overlayAllowed_)
        opened = openKind(kRendererDirectDrawYuv, width, height, kPixelFormatYuv, fullScreen);
    if (!opened) {
        // Clearing the wish for this one try makes chooseRenderer pick the off-screen YUV class;
        // the wish is restored right after.
        const bool overlayAllowed = std::exchange(overlayAllowed_, false);
        opened = openKind(kRendererDirectDrawYuv, width, height, kPixelFormatYuv, fullScreen);
        overlayAllowed_ = overlayAllowed;
    }
    if (!opened)
        opened = openKind(kRendererDirectDrawRgb, width, height, rgbPixelFormat(), fullScreen);
    if (!opened)
        opened = openKind(kRendererGdi, width, height, rgbPixelFormat(), fullScreen);
    if (!opened) {
        // When every try failed, the renderer is dropped so later calls see none.
        renderer_.reset();
        rendererClass_ = RendererClass::None;
        kind_ = kRendererNone;
        return false;
    }
    width_ = width;
    height_ = height;
    colourDepth_ = renderer_->getColourDepth();
    open_ = true;
    // Showing the whole picture resets the zoom and centres it on the new size.
    resetView();
    return true;
}

bool Painter::close()
{
    ThreadSyncGuard guard(*this);
    if (renderer_)
        renderer_->close();
    // renderer_ and rendererClass_ are kept, so the next open of the same class reuses the object.
    open_ = false;
    return true;
}

bool Painter::isOpen()
{
    ThreadSyncGuard guard(*this);
    return open_;
}

bool Painter::drawFrame(const uint8_t* picture, int32_t width, int32_t height, int32_t colourDepth,
                        int32_t pictureFormat)
{
    // Only 24- and 32-bit pictures of positive size are accepted, checked before the lock is
    // taken.
    if (width < 1 || height < 1 || (colourDepth != 24 && colourDepth != 32))
        return false;
    ThreadSyncGuard guard(*this);
    // A new size closes the renderer, and the open below then reopens it at that size.
    if (width != width_ || height != height_) {
        close();
        width_ = width;
        height_ = height;
        colourDepth_ = colourDepth;
    }
    // A closed painter reopens through the fallback chain alone, since firstKind is kRendererNone.
    if (!open_ &&
        !open(width, height, colourDepth == 24 ? kPixelFormatRgb24 : kPixelFormatRgb32, kRendererNone))
        return false;
    // A reopen may have chosen another layout than the one the picture was decoded in; reading
    // the picture as that layout would run past its end.
    if (renderer_->getDecoderFormat() != pictureFormat)
        return false;
    int32_t pitch = 0;
    // The pitch is not used; every draw is bracketed by lockSurface and present(true).
    renderer_->lockSurface(pitch);
    const bool drawn = renderer_->draw(picture);
    // present runs even when draw failed, and both must succeed for true.
    return renderer_->present(true) && drawn;
}

bool Painter::takesPlanes()
{
    ThreadSyncGuard guard(*this);
    // Only the off-screen YUV class takes planes, not the overlay, although both come from kind
    // kRendererDirectDrawYuv.
    return open_ && rendererClass_ == RendererClass::OffscreenYuv;
}

bool Painter::drawPlanes(const platform::media::SurfacePicture& planes, int32_t width, int32_t height)
{
    ThreadSyncGuard guard(*this);
    if (!takesPlanes() || width != width_ || height != height_)
        return false;
    // The static cast depends on takesPlanes having just confirmed the off-screen YUV class.
    auto& surface = static_cast<SurfaceVideoRenderer&>(*renderer_);
    const bool drawn = surface.drawPlanes(planes);
    return surface.present(true) && drawn;
}

int32_t Painter::getFrameBuffer()
{
    ThreadSyncGuard guard(*this);
    if (!open_ || !renderer_)
        return 0;
    int32_t pitch = 0;
    renderer_->lockSurface(pitch);
    // present(false) pairs with the lockSurface call, and only the pitch is returned.
    renderer_->present(false);
    return pitch;
}

int32_t Painter::getRendererKind()
{
    ThreadSyncGuard guard(*this);
    return renderer_ ? kind_ : kRendererNone;
}

int32_t Painter::getDecoderFormat()
{
    ThreadSyncGuard guard(*this);
    return renderer_ ? renderer_->getDecoderFormat() : 0;
}

void Painter::redraw()
{
    ThreadSyncGuard guard(*this);
    if (renderer_)
        renderer_->markDirty();
}

void Painter::clearPicture()
{
    ThreadSyncGuard guard(*this);
    // Each window that exists is invalidated; a null full-screen port is skipped.
    for (const WindowPort& window : {viewer_, fullScreenWindow_})
        if (window)
            window->invalidate();
}

bool Painter::recreateRenderer()
{
    ThreadSyncGuard guard(*this);
    return renderer_ && renderer_->recreate();
}

bool Painter::isFullScreen()
{
    ThreadSyncGuard guard(*this);
    return fullScreen_;
}

bool Painter::toggleFullScreen()
{
    ThreadSyncGuard guard(*this);
    if (fullScreenWindow_ == nullptr)
        return false;
    // The wish flips even when no renderer is open, and a renderer already in the wanted state is
    // left alone.
    fullScreen_ = !fullScreen_;
    // Without an open renderer the wish waits for the next open.
    if (open_ && renderer_ && renderer_->isFullScreen() != fullScreen_)
        renderer_->toggleFullScreen();
    return true;
}

void Painter::setMirrorFlags(int32_t flags)
{
    ThreadSyncGuard guard(*this);
    // Only the two mirror bits are kept; any other bits are dropped.
    mirrorFlags_ = flags & (kMirrorLeftRight | kMirrorUpsideDown);
    if (renderer_)
        renderer_->setMirrorFlags(mirrorFlags_);
}

int32_t Painter::getMirrorFlags()
{
    ThreadSyncGuard guard(*this);
    return mirrorFlags_;
}

void Painter::setRotation(int32_t degrees)
{
    ThreadSyncGuard guard(*this);
    rotation_ = degrees;
    if (renderer_)
        renderer_->setRotation(degrees);
}

int32_t Painter::getRotation()
{
    ThreadSyncGuard guard(*this);
    // While a renderer exists, its own rotation is reported.
    return renderer_ ? renderer_->getRotation() : rotation_;
}

void Painter::setOverlayAllowed(bool allowed)
{
    ThreadSyncGuard guard(*this);
    overlayAllowed_ = allowed;
}

bool Painter::isOverlayAllowed()
{
    ThreadSyncGuard guard(*this);
    return overlayAllowed_;
}

int32_t Painter::getDisplayDepth()
{
    // Without a viewer window, 32 bits is assumed, so the RGB tries use the 32-bit format.
    return viewer_ ? viewer_->displayDepth() : 32;
}

bool Painter::setZoomLimit(int32_t percent)
{
    ThreadSyncGuard guard(*this);
    if (percent < zoomMin_)
        return false;
    // Integer division rounds down to a multiple of the minimum: 350 gives 300.
    zoomMax_ = percent / zoomMin_ * zoomMin_;
    if (zoom_ > zoomMax_)
        resetView();
    return true;
}

int32_t Painter::getZoomLimit()
{
    ThreadSyncGuard guard(*this);
    return zoomMax_;
}

int32_t Painter::getZoom()
{
    ThreadSyncGuard guard(*this);
    return zoom_;
}

bool Painter::setZoom(int32_t percent)
{
    ThreadSyncGuard guard(*this);
    // Only the percent is stored; the source rectangle changes through zoomAt or resetView.
    if (percent < zoomMin_ || percent > zoomMax_)
        return false;
    zoom_ = percent;
    return true;
}

bool Painter::setZoomCentre(int32_t x, int32_t y)
{
    ThreadSyncGuard guard(*this);
    // The centre is only stored; nothing here bounds it by the picture size or moves the view.
    if (x < 0 || y < 0)
        return false;
    zoomCentreX_ = x;
    zoomCentreY_ = y;
    return true;
}

int32_t Painter::getZoomCentreX()
{
    ThreadSyncGuard guard(*this);
    return zoomCentreX_;
}

int32_t Painter::getZoomCentreY()
{
    ThreadSyncGuard guard(*this);
    return zoomCentreY_;
}

bool Painter::resetView()
{
    ThreadSyncGuard guard(*this);
    zoom_ = zoomMin_;
    // The centre is the middle of the picture: 640x480 gives (320, 240).
    zoomCentreX_ = width_ / 2;
    zoomCentreY_ = height_ / 2;
    if (renderer_) {
        renderer_->setSourceRect({0, 0, width_, height_});
        renderer_->markDirty();
    }
    return true;
}

bool Painter::zoomAt(int32_t zoom, int32_t x, int32_t y)
{
    ThreadSyncGuard guard(*this);
    if (!renderer_ || !open_)
        return false;
    // A value below the minimum is a step. Example: zoom_ 200 with zoom 1 gives 200 + 1*100 = 300,
    // and zoom -1 gives 100, which resets the view.
    if (zoom < zoomMin_)
        zoom = zoom_ + zoom * zoomMin_;
    // At the minimum zoom the whole picture is shown, with no rectangle to compute.
    if (zoom == zoomMin_)
        return resetView();
    const Rect destination = renderer_->destinationRect();
    const Rect source = renderer_->getSourceRect();
    if (destination.width() < 1 || destination.height() < 1 || source.width() < 1 || source.height() < 1)
        return false;
    // setZoom refuses values outside min..max, such as a step past the limit, and the view stays
    // as it was.
    if (!setZoom(zoom))
        return false;

    // The picture point under (x, y) through the picture as displayed, each axis by its own scale.
    const int32_t flip = renderer_->getFlipFlags();
    const double fx = spanFraction(x - destination.left, destination.width(), (flip & kMirrorLeftRight) != 0);
    const double fy =
        spanFraction(y - destination.top, destination.height(), (flip & kMirrorUpsideDown) != 0);
    // shown runs from zoomMax_ at the minimum zoom down towards zoomMin_ at the maximum. Example:
    // max 400 and zoom 300 give shown 200, so a 640-wide picture shows 640*200/400 = 320 pixels.
    const int64_t shown = zoomMax_ - zoom + zoomMin_; // of zoomMax_: the part of the picture shown
    const int32_t newWidth = std::max<int32_t>(1, static_cast<int32_t>(int64_t{width_} * shown / zoomMax_));
    const int32_t newHeight = std::max<int32_t>(1, static_cast<int32_t>(int64_t{height_} * shown / zoomMax_));
    // Keep that point at the same place of the window: move the rectangle by the share of the
    // size change that lies before it, then keep the rectangle within the picture.
    int32_t left = source.left + static_cast<int32_t>(std::lround(fx * (source.width() - newWidth)));
    int32_t top = source.top + static_cast<int32_t>(std::lround(fy * (source.height() - newHeight)));
    // Example: source 0..640, fx 0.5 and newWidth 320 give left 0 + round(0.5*320) = 160, so
    // picture x 320 stays mid-window. The clamp keeps the rectangle inside the picture.
    left = std::clamp(left, 0, width_ - newWidth);
    top = std::clamp(top, 0, height_ - newHeight);

    // The centre is the picture point under (x, y) in the old rectangle, not the middle of the new
    // one.
    zoomCentreX_ = source.left + static_cast<int32_t>(fx * source.width());
    zoomCentreY_ = source.top + static_cast<int32_t>(fy * source.height());
    renderer_->setSourceRect({left, top, left + newWidth, top + newHeight});
    renderer_->markDirty();
    return true;
}

bool Painter::pan(int32_t dx, int32_t dy)
{
    ThreadSyncGuard guard(*this);
    // At the minimum zoom the whole picture is shown, so there is nothing to pan.
    if (!renderer_ || zoom_ == zoomMin_)
        return false;
    const int32_t flip = renderer_->getFlipFlags();
    // Mirroring reverses the on-screen direction, so the picture offset is negated.
    if (flip & kMirrorLeftRight)
        dx = -dx;
    if (flip & kMirrorUpsideDown)
        dy = -dy;
    const Rect source = renderer_->getSourceRect();
    // The move is clamped so the rectangle stays inside the picture. Example: left 100 with dx
    // -150 moves only by -100.
    dx = std::clamp(dx, -source.left, width_ - source.right);
    dy = std::clamp(dy, -source.top, height_ - source.bottom);
    // A move clamped to nothing returns false and leaves the renderer unmarked.
    if (dx == 0 && dy == 0)
        return false;
    renderer_->setSourceRect({source.left + dx, source.top + dy, source.right + dx, source.bottom + dy});
    renderer_->markDirty();
    return true;
}
