/*
 * Shows decoded pictures through a software surface. draw or drawPlanes only records plane
 * pointers (or, for a flipped picture, a mirrored copy in memory_), and present takes that record,
 * maps the source rectangle and blits it into the window's frame. openSurface must succeed before
 * drawing, and each present consumes the picture, whether it is shown or not. The YUV and RGB
 * renderers differ only in the surface and decoder formats they open with; the overlay renderer
 * never opens.
 */
#include "apps/ActiveX/control/video/surface_renderers.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

#include <cstring>
#include <utility>

using platform::media::SurfaceFormat;
using platform::media::SurfacePicture;

bool SurfaceVideoRenderer::openSurface(SurfaceFormat format, int32_t width, int32_t height,
                                       int32_t pixelFormat, int32_t decoderFormat, int32_t colourDepth,
                                       bool fullScreen)
{
    ThreadSyncGuard guard(*this);
    // The surface is created first and released again if either step fails, so a failed open
    // leaves no surface behind; picture_ is cleared so nothing drawn before the open is shown.
    if (!surface_.create(format, width, height) ||
        !openAs(width, height, pixelFormat, decoderFormat, colourDepth, fullScreen)) {
        surface_.release();
        return false;
    }
    fitToMonitor();
    picture_ = {};
    return true;
}

bool SurfaceVideoRenderer::close()
{
    ThreadSyncGuard guard(*this);
    surface_.release();
    picture_ = {};
    return VideoRenderer::close();
}

bool SurfaceVideoRenderer::recreate()
{
    ThreadSyncGuard guard(*this);
    // Read before close so that the reopen keeps the full-screen state.
    const bool fullScreen = isFullScreen();
    close();
    return open(getWidth(), getHeight(), getPixelFormat(), fullScreen);
}

uint8_t* SurfaceVideoRenderer::lockSurface(int32_t& pitch)
{
    const PictureLayout layout = pictureLayout(getDecoderFormat(), getWidth(), getHeight());
    // The pitch is the first plane's stride in the decoder layout at the opened size.
    pitch = layout.stride[0];
    return nullptr;
}

bool SurfaceVideoRenderer::draw(const uint8_t* picture)
{
    const PictureLayout layout = pictureLayout(getDecoderFormat(), getWidth(), getHeight());
    if (picture == nullptr || layout.planes == 0)
        return false;
    // The plane pointers point into the caller's buffer, which is read at present, so that buffer
    // must stay valid until then.
    SurfacePicture planes;
    for (int component = 0; component < layout.planes; ++component) {
        planes.plane[component] = picture + layout.offset[component];
        planes.stride[component] = layout.stride[component];
    }
    return drawPlanes(planes);
}

bool SurfaceVideoRenderer::drawPlanes(const SurfacePicture& picture)
{
    ThreadSyncGuard guard(*this);
    if (!surface_.isCreated() || picture.plane[0] == nullptr)
        return false;
    // Flipped pictures are copied now because the surface cannot mirror; otherwise only the
    // pointers are kept.
    if (getFlipFlags() != 0)
        return mirrorIntoSurface(picture);
    picture_ = picture;
    return true;
}

bool SurfaceVideoRenderer::mirrorIntoSurface(const SurfacePicture& picture)
{
    const int32_t format = getDecoderFormat();
    const PictureLayout layout = pictureLayout(format, getWidth(), getHeight());
    if (layout.planes == 0)
        return false;
    // Copied row by row, rowBytes each, so a source stride that differs from the layout's is
    // repacked before convertFrame mirrors memory_ in place.
    memory_.resize(static_cast<size_t>(layout.totalBytes));
    SurfacePicture copy;
    copy.fullRange = picture.fullRange;
    for (int component = 0; component < layout.planes; ++component) {
        const uint8_t* from = picture.plane[component];
        uint8_t* to = memory_.data() + layout.offset[component];
        if (from == nullptr)
            return false;
        for (int32_t row = 0; row < layout.rows[component]; ++row)
            std::memcpy(to + int64_t{row} * layout.stride[component],
                        from + int64_t{row} * picture.stride[component], layout.rowBytes[component]);
        copy.plane[component] = to;
        copy.stride[component] = layout.stride[component];
    }
    if (!convertFrame(memory_.data(), getWidth(), getHeight(), format, getFlipFlags()))
        return false;
    picture_ = copy;
    return true;
}

bool SurfaceVideoRenderer::present(bool show)
{
    ThreadSyncGuard guard(*this);
    // picture_ is emptied even when show is false, so a picture is shown at most once.
    const SurfacePicture picture = std::exchange(picture_, {});
    if (!show)
        return true;
    if (picture.plane[0] == nullptr || targetWindow() == nullptr)
        return false;
    // The source rectangle counts in the picture as it came; a mirrored copy holds that part
    // mirrored to the other side.
    platform::ui::Rect source = getSourceRect();
    // Only the mirrored copy lives in memory_: with width 640, a source of 0 to 320 mirrored left
    // to right becomes 320 to 640.
    if (picture.plane[0] == memory_.data()) {
        const int32_t flip = getFlipFlags();
        if (flip & kMirrorLeftRight)
            source = {getWidth() - source.right, source.top, getWidth() - source.left, source.bottom};
        if (flip & kMirrorUpsideDown)
            source = {source.left, getHeight() - source.bottom, source.right, getHeight() - source.top};
    }
    // A YV12 picture goes to the window still in YUV, scaled down to the size shown where it is
    // larger; the window scales it up where it is smaller and converts it as it paints: its pixels
    // are then written once, where they are shown.
    if (surface_.format() == SurfaceFormat::Yv12 && platform::media::convertsYuv420ToBgra()) {
        const platform::ui::YuvFrameSurface frame =
            beginTargetPictureFrame(source.width(), source.height(), picture.fullRange);
        if (!frame)
            return true; // a hidden or vanished window: nothing to show
        if (!surface_.blit(picture, source, frame))
            return false;
    } else {
        const platform::ui::FrameSurface frame = beginTargetFrame();
        if (!frame)
            return true;
        if (!surface_.blit(picture, source, frame, destinationRect()))
            return false;
    }
    targetWindow()->present();
    return true;
}

bool CVideoRenderYUV::open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    // 12 is the colour depth passed for YV12, its average bits per pixel.
    return openSurface(SurfaceFormat::Yv12, width, height, pixelFormat, kOutputYv12, 12, fullScreen);
}

bool CVideoRenderRGB::open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen)
{
    if (pixelFormat != kPixelFormatRgb24 && pixelFormat != kPixelFormatRgb32)
        return false;
    const WindowPort& viewer = viewerWindow();
    // Without a viewer window the depth is 0, and surfaceFormatForDepth decides whether that depth
    // opens.
    const int32_t depth = viewer != nullptr ? viewer->displayDepth() : 0;
    SurfaceFormat format;
    if (!platform::media::surfaceFormatForDepth(depth, format))
        return false;
    // Depth 24 takes packed BGR, and any other accepted depth takes BGRA.
    return openSurface(format, width, height, pixelFormat, depth == 24 ? kOutputBgr24 : kOutputBgra32, depth,
                       fullScreen);
}

uint8_t* CVideoRenderOverlay::lockSurface(int32_t& pitch)
{
    // Pitch 0 and no memory, in keeping with a renderer that never opens.
    pitch = 0;
    return nullptr;
}
