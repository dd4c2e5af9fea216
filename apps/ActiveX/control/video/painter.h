#pragma once

#include "apps/ActiveX/control/video/video_renderer.h"
#include "platform/media/software_surface.h"
#include "shared/thread_sync.h"

#include <cstdint>
#include <memory>

// Which kind of renderer is open.
enum RendererKind : int32_t {
    kRendererNone = 0,
    kRendererDirectDrawYuv = 1, // the overlay when allowed, else the off-screen YUV surface
    kRendererDirectDrawRgb = 2,
    kRendererGdi = 3,
};

// The display manager of one viewer: chooses its renderer by trying the kinds in a fixed order
// until one opens, reopens it when the picture size changes, draws each picture through it, and
// keeps the display state that outlives a renderer: digital zoom and pan, mirror flags, rotation
// and the wish for the overlay. Drawing comes from the decode thread, everything else from the
// host's thread; all of it under the painter's (recursive) lock.
class Painter : public ThreadSync {
public:
    // fullScreen may be null: no full screen then.
    Painter(WindowPort viewer, WindowPort fullScreen);
    ~Painter() override;

    // Opens a renderer for the picture size: firstKind (with pixelFormat) when not 0, then the
    // overlay (when allowed), the off-screen YUV surface, the RGB surface and GDI. Nothing happens
    // when already open. Each successful open shows the whole picture.
    bool open(int32_t width, int32_t height, int32_t pixelFormat, int32_t firstKind);
    // Closes the open renderer; it stays chosen.
    bool close();
    bool isOpen();
    // Draws one picture laid out in pictureFormat (a DecoderOutputFormat); reopens first when the
    // size changed, colourDepth (24 or 32) picking the pixel format of the reopen. A picture in
    // another layout than the renderer takes is not drawn. False when the picture could not be
    // shown: the caller then recreates the renderer.
    bool drawFrame(const uint8_t* picture, int32_t width, int32_t height, int32_t colourDepth,
                   int32_t pictureFormat);
    // Whether drawPlanes can show pictures now: the YUV surface is open.
    bool takesPlanes();
    // Draws a YV12 picture of the open size from planes wherever they lie (the decoder's own).
    // False when the YUV surface is not open at that size or the picture could not be shown.
    bool drawPlanes(const platform::media::SurfacePicture& planes, int32_t width, int32_t height);
    // Row pitch in bytes of the open renderer's surface; 0 when not open.
    int32_t getFrameBuffer();
    // Makes the renderer of kind current (keeping it when it is already of that class) and
    // returns it; null for an unknown kind or one that cannot be made here.
    VideoRenderer* chooseRenderer(int32_t kind);
    int32_t getRendererKind();
    // The open renderer's DecoderOutputFormat; 0 without a renderer.
    int32_t getDecoderFormat();

    void redraw();
    // Forgets the picture the windows show: they show none until the next is drawn.
    void clearPicture();
    bool recreateRenderer();
    // Full screen is the painter's own state: set before any renderer is open, the next renderer
    // opens in full screen. Toggling fails only without a full-screen window.
    bool isFullScreen();
    bool toggleFullScreen();

    void setMirrorFlags(int32_t flags);
    int32_t getMirrorFlags();
    void setRotation(int32_t degrees);
    int32_t getRotation();
    void setOverlayAllowed(bool allowed);
    bool isOverlayAllowed();
    // Bits per pixel of the display that shows the viewer window.
    int32_t getDisplayDepth();

    // Zoom in percent: minimum 100; the maximum is 100 until raised here. A limit below the
    // minimum is refused; otherwise the maximum becomes the largest multiple of the minimum not
    // above it, and a zoom above the new maximum goes back to the whole picture.
    bool setZoomLimit(int32_t percent);
    int32_t getZoomLimit();
    int32_t getZoom();
    bool setZoom(int32_t percent);
    bool setZoomCentre(int32_t x, int32_t y);
    int32_t getZoomCentreX();
    int32_t getZoomCentreY();
    // Shows the whole picture at the minimum zoom.
    bool resetView();
    // Zooms to zoom percent (a value below the minimum is a step of that many minimums) keeping
    // the picture pixel under the window point (x, y) where it is.
    bool zoomAt(int32_t zoom, int32_t x, int32_t y);
    // Moves the part shown by (dx, dy) picture pixels as seen on screen, within the picture.
    bool pan(int32_t dx, int32_t dy);

private:
    enum class RendererClass { None, Overlay, OffscreenYuv, Rgb, Gdi };

    std::unique_ptr<VideoRenderer> makeRenderer(RendererClass wanted);
    bool openKind(int32_t kind, int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen);
    int32_t rgbPixelFormat();

    WindowPort viewer_;
    WindowPort fullScreenWindow_;
    std::unique_ptr<VideoRenderer> renderer_;
    RendererClass rendererClass_ = RendererClass::None;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t colourDepth_ = 0;
    int32_t mirrorFlags_ = 0;
    int32_t rotation_ = 0;
    int32_t zoomMin_ = 100;
    int32_t zoomMax_ = 100;
    int32_t zoom_ = 100;
    int32_t zoomCentreX_ = 0;
    int32_t zoomCentreY_ = 0;
    int32_t kind_ = kRendererNone;
    bool open_ = false;
    bool fullScreen_ = false;
    bool overlayAllowed_ = false;
};
