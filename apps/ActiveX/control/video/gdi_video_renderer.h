#pragma once

#include "apps/ActiveX/control/video/video_renderer.h"
#include "platform/ui/stretch_blit.h"

// The renderer that always works: stretches the packed RGB picture (BGR24 or 32-bit) straight
// from the caller's buffer into the window with nearest-neighbour sampling, mirrored and
// rotated in the same step. The last step of the painter's chain.
class GDIVideoRenderer : public VideoRenderer {
public:
    using VideoRenderer::VideoRenderer;

    // pixelFormat 1 or 2 only.
    bool open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen) override;
    bool draw(const uint8_t* picture) override;
    bool present(bool) override { return true; }
    uint8_t* lockSurface(int32_t& pitch) override;
    bool canScale() const override { return true; }
    bool canMirror() const override { return true; }
    bool canRotate() const override { return true; }
    bool recreate() override;

private:
    platform::ui::StretchBlitter blitter_;
};
