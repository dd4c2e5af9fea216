#pragma once

#include "apps/ActiveX/control/video/video_renderer.h"
#include "platform/media/software_surface.h"

#include <cstdint>
#include <vector>

// The renderers over display surfaces, tried before GDI. Each keeps a picture-sized surface and
// shows the picture by one scaling pass into the window's frame: a YV12 picture stays YUV there
// (the window converts it as it paints) where the processor allows, anything else is converted on
// the way. The surfaces scale but neither mirror nor rotate, so a flipped picture is mirrored in
// software first, in the surface's own memory.
class SurfaceVideoRenderer : public VideoRenderer {
public:
    using VideoRenderer::VideoRenderer;

    bool close() override;
    // The picture laid out in decoderFormat() at the opened size, read where it lies until present.
    bool draw(const uint8_t* picture) override;
    // The same for a picture whose planes lie elsewhere, such as in the decoder (YV12 surfaces).
    bool drawPlanes(const platform::media::SurfacePicture& picture);
    bool present(bool show) override;
    // The row pitch of the picture the surface takes; no surface memory to write into.
    uint8_t* lockSurface(int32_t& pitch) override;
    bool canScale() const override { return true; }
    bool canMirror() const override { return false; }
    bool canRotate() const override { return false; }
    bool recreate() override;

protected:
    bool openSurface(platform::media::SurfaceFormat format, int32_t width, int32_t height,
                     int32_t pixelFormat, int32_t decoderFormat, int32_t colourDepth, bool fullScreen);

private:
    // Copies the picture into the surface's memory and mirrors it there by the flip flags.
    bool mirrorIntoSurface(const platform::media::SurfacePicture& picture);

    platform::media::SoftwareSurface surface_;
    platform::media::SurfacePicture picture_; // what draw gave, until present
    std::vector<uint8_t> memory_;             // the surface's own copy, made only to mirror
};

// A YV12 surface: the decoder's planes are shown as they are.
class CVideoRenderYUV : public SurfaceVideoRenderer {
public:
    using SurfaceVideoRenderer::SurfaceVideoRenderer;
    // Takes any pixel format code.
    bool open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen) override;
};

// A surface in the display's RGB format: 24 or 32 bits; other depths fail the open.
class CVideoRenderRGB : public SurfaceVideoRenderer {
public:
    using SurfaceVideoRenderer::SurfaceVideoRenderer;
    // pixelFormat 1 or 2 only; the surface takes the display's depth whichever it is.
    bool open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen) override;
};

// The hardware overlay, which this platform does not have: it never opens, so the painter goes
// on to the YUV surface.
class CVideoRenderOverlay : public VideoRenderer {
public:
    using VideoRenderer::VideoRenderer;
    bool open(int32_t, int32_t, int32_t, bool) override { return false; }
    bool draw(const uint8_t*) override { return false; }
    bool present(bool) override { return false; }
    uint8_t* lockSurface(int32_t& pitch) override;
    bool canScale() const override { return false; }
    bool canMirror() const override { return false; }
    bool canRotate() const override { return false; }
    bool recreate() override { return false; }
};
