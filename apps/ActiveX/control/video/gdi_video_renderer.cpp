/*
 * Draws packed RGB pictures into the target window by stretching them with the blitter straight
 * from the caller's buffer, mirrored by the renderer's flip flags. There is no surface to lock.
 * open checks the pixel format before it takes the lock and then fits the renderer to the monitor.
 */
#include "apps/ActiveX/control/video/gdi_video_renderer.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

bool GDIVideoRenderer::open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    // Only the two packed RGB layouts are accepted; any other format fails before the base class
    // opens anything.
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
    if (targetWindow() == nullptr)
        return false;
    const platform::ui::FrameSurface surface = beginTargetFrame();
    if (!surface)
        return true; // a hidden or vanished window: nothing to show
    const int32_t flip = getFlipFlags();
    const platform::ui::PackedPicture packed{picture, getWidth(), getHeight(), getStride(),
                                             getColourDepth() / 8};
    if (blitter_.blit(packed, getSourceRect(), (flip & kMirrorLeftRight) != 0,
                      (flip & kMirrorUpsideDown) != 0, surface, destinationRect()))
        targetWindow()->present();
    return true;
}

uint8_t* GDIVideoRenderer::lockSurface(int32_t& pitch)
{
    pitch = getStride();
    // There is no surface to write into, so callers get only the pitch, and draw reads the
    // caller's buffer.
    return nullptr;
}

bool GDIVideoRenderer::recreate()
{
    fitToMonitor();
    return true;
}
