#pragma once

#include "platform/ui/video_window.h"
#include "shared/thread_sync.h"

#include <cstdint>
#include <memory>

using WindowPort = std::shared_ptr<platform::ui::VideoWindowPort>;

// Mirror flags: bit 0 mirrors left-right, bit 1 upside down.
enum MirrorFlag : int32_t {
    kMirrorLeftRight = 1,
    kMirrorUpsideDown = 2,
};

// The display surface of one viewer: opened for a picture size and a PixelFormatCode, it takes
// one decoded picture at a time and shows it in the viewer window or, in full screen, centred on
// the monitor with the picture's aspect ratio kept. It also keeps the display state that outlives
// a reopen: the source rectangle (the part of the picture shown, which is how digital zoom and
// pan work), mirror flags and rotation.
//
// The source rectangle is in the picture's own pixels, counted from its top-left corner, for
// every kind of renderer; mirroring flips what the rectangle shows.
class VideoRenderer : public ThreadSync {
public:
    // fullScreen may be null: the renderer then cannot go to full screen.
    VideoRenderer(WindowPort viewer, WindowPort fullScreen);

    // A size of 1 to kMaxPictureDimension each way; pixelFormat 1 (RGB 24) or 2 (RGB 32) for the
    // base. Sets the source rectangle to the whole picture when it is still empty.
    virtual bool open(int32_t width, int32_t height, int32_t pixelFormat, bool fullScreen);
    // Invalidates the window drawn into.
    virtual bool close();
    // Takes one picture in decoderFormat() at the opened size.
    virtual bool draw(const uint8_t* picture) = 0;
    // Ends the drawing begun by lockSurface; shows the picture when show is true.
    virtual bool present(bool show) = 0;
    // Begins drawing: the surface and its row pitch in bytes (null when the renderer draws
    // straight from the caller's picture).
    virtual uint8_t* lockSurface(int32_t& pitch) = 0;
    // Bytes per row of a packed picture at the opened size and depth.
    virtual int32_t getStride() const;
    virtual bool canScale() const = 0;
    virtual bool canMirror() const = 0;
    virtual bool canRotate() const = 0;
    // Closes and reopens at the same size and pixel format with the other full-screen state.
    // False without a full-screen window or when the reopen fails.
    virtual bool toggleFullScreen();
    // Closes and reopens at the same size (after a lost surface or a move to another monitor).
    virtual bool recreate() = 0;
    // Sizes the full-screen picture for the monitor that holds the viewer window.
    virtual void fitToMonitor();
    virtual void markDirty();

    const WindowPort& viewerWindow() const { return viewer_; }
    // The window drawn into: the full-screen window in full screen, else the viewer window.
    const WindowPort& targetWindow() const;
    // Where the picture is shown in the target window's client area: centred at the full-screen
    // picture size in full screen, else the whole client area.
    platform::ui::Rect destinationRect() const;

    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getColourDepth() const { return colourDepth_; }
    int32_t getPixelFormat() const { return pixelFormat_; }
    int32_t getDecoderFormat() const { return decoderFormat_; }
    bool isFullScreen() const { return fullScreen_; }
    bool isDirty() const { return dirty_; }
    int32_t getMonitorWidth() const { return monitorWidth_; }
    int32_t getMonitorHeight() const { return monitorHeight_; }
    int32_t getFullScreenWidth() const { return fullScreenWidth_; }
    int32_t getFullScreenHeight() const { return fullScreenHeight_; }

    int32_t getMirrorFlags() const { return mirrorFlags_; }
    void setMirrorFlags(int32_t flags) { mirrorFlags_ = flags & (kMirrorLeftRight | kMirrorUpsideDown); }
    int32_t getRotation() const { return rotation_; }
    void setRotation(int32_t degrees) { rotation_ = degrees; }
    // The mirror flags with both bits inverted at a rotation of 180 degrees.
    int32_t getFlipFlags() const;

    platform::ui::Rect getSourceRect() const { return sourceRect_; }
    void setSourceRect(const platform::ui::Rect& rect) { sourceRect_ = rect; }

protected:
    // What every open stores once the class accepted the size and format.
    bool openAs(int32_t width, int32_t height, int32_t pixelFormat, int32_t decoderFormat,
                int32_t colourDepth, bool fullScreen);
    // The target window's next frame at its client size, black around the picture in full screen;
    // empty when the window is hidden or gone.
    platform::ui::FrameSurface beginTargetFrame();
    // The target window's next frame for a 4:2:0 picture of pictureWidth x pictureHeight pixels
    // shown over the destination rectangle (black around it), at the size the surface says; empty
    // when the window is hidden or gone, or cannot convert it.
    platform::ui::YuvFrameSurface beginTargetPictureFrame(int32_t pictureWidth, int32_t pictureHeight,
                                                          bool fullRange);

private:
    WindowPort viewer_;
    WindowPort fullScreenWindow_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t monitorWidth_ = 0;
    int32_t monitorHeight_ = 0;
    int32_t fullScreenWidth_ = 0;
    int32_t fullScreenHeight_ = 0;
    bool fullScreen_ = false;
    bool dirty_ = false;
    int32_t colourDepth_ = 0;
    int32_t pixelFormat_ = 0;
    int32_t mirrorFlags_ = 0;
    int32_t rotation_ = 0;
    int32_t decoderFormat_ = 0;
    platform::ui::Rect sourceRect_;
};

// Mirrors a picture in place, for renderers and snapshots that cannot mirror by themselves.
// flipFlags as the mirror flags. Formats 3, 4, 8 and 99 are mirrored, 1 is left as it is; any
// other format, a null picture or a size out of range fails.
bool convertFrame(uint8_t* picture, int32_t width, int32_t height, int32_t format, int32_t flipFlags);
