#include "apps/ActiveX/control/video/gdi_video_renderer.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

using platform::ui::Rect;

bool GDIVideoRenderer::open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    if (pixelFormat != kPixelFormatRgb24 && pixelFormat != kPixelFormatRgb32)
        return false;
    ThreadSyncGuard guard(*this);
    if (!VideoRenderer::open(width, height, pixelFormat, fullScreen))
        return false;
    fitToMonitor();
    return true;
}

bool GDIVideoRenderer::draw(const uint8_t* picture)
{
    ThreadSyncGuard guard(*this);
    if (picture == nullptr || getWidth() < 1)
        return false;
    const WindowPort& window = targetWindow();
    if (window == nullptr)
        return false;
    const Rect client = window->clientRect();
    const platform::ui::FrameSurface surface = window->beginFrame(client.width(), client.height());
    if (!surface)
        return true; // a hidden or vanished window: nothing to show
    const Rect destination = destinationRect();
    if (isFullScreen()) {
        constexpr uint32_t kBlack = 0xff000000u;
        fillSurface(surface, {0, 0, surface.width, destination.top}, kBlack);
        fillSurface(surface, {0, destination.bottom, surface.width, surface.height}, kBlack);
        fillSurface(surface, {0, destination.top, destination.left, destination.bottom}, kBlack);
        fillSurface(surface, {destination.right, destination.top, surface.width, destination.bottom}, kBlack);
    }
    const int32_t flip = getFlipFlags();
    const platform::ui::PackedPicture packed{picture, getWidth(), getHeight(), getStride(),
                                             getColourDepth() / 8};
    if (blitter_.blit(packed, getSourceRect(), (flip & kMirrorLeftRight) != 0,
                      (flip & kMirrorUpsideDown) != 0, surface, destination))
        window->present();
    return true;
}

uint8_t* GDIVideoRenderer::lockSurface(int32_t& pitch)
{
    pitch = getStride();
    return nullptr;
}

bool GDIVideoRenderer::recreate()
{
    fitToMonitor();
    return true;
}
