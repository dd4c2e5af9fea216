#pragma once

#include "platform/ui/frame_exchange.h"

#include <cstdint>
#include <mutex>

// What the video renderers need of the window they draw into. Every operation may be called
// from any thread and never waits for the GUI thread.
namespace platform::ui {

// The monitor that holds a window: its rectangle on the desktop and an id that differs between
// monitors (-1: none known).
struct MonitorInfo {
    Rect geometry;
    int32_t id = -1;
    bool operator==(const MonitorInfo&) const = default;
};

class VideoWindowPort {
public:
    virtual ~VideoWindowPort() = default;

    // The client area, (0, 0, width, height); empty once the window is gone.
    virtual Rect clientRect() const = 0;
    // The client area in desktop coordinates.
    virtual Rect screenRect() const = 0;
    virtual MonitorInfo monitor() const = 0;
    // Bits per pixel of the display that shows the window.
    virtual int32_t displayDepth() const = 0;
    // True once after each move of the window on the desktop.
    virtual bool takeMoved() = 0;
    // Drops the frame shown and repaints the window's background.
    virtual void invalidate() = 0;

    // The surface to draw the next frame into (a size above 0); empty once the window is gone.
    virtual FrameSurface beginFrame(int32_t width, int32_t height) = 0;
    // The same for a frame that holds a 4:2:0 picture of pictureWidth x pictureHeight pixels shown
    // over placement, black around it, which the window scales and converts as it shows it; the
    // surface's size says at what size to put the picture there. Empty also where the window
    // cannot convert it.
    virtual YuvFrameSurface beginPictureFrame(int32_t width, int32_t height, const Rect& placement,
                                              int32_t pictureWidth, int32_t pictureHeight,
                                              bool fullRange) = 0;
    // Hands the frame drawn since beginFrame to the window, which shows the newest frame it
    // has on its next repaint. Never blocks.
    virtual void present() = 0;
};

// A window port whose geometry is set by its owner and cached, and whose frames are kept for
// whoever shows them. Used by itself it is an in-memory window, the seam for tests.
class CachedVideoWindow : public VideoWindowPort {
public:
    Rect clientRect() const override;
    Rect screenRect() const override;
    MonitorInfo monitor() const override;
    int32_t displayDepth() const override;
    bool takeMoved() override;
    void invalidate() override;
    FrameSurface beginFrame(int32_t width, int32_t height) override;
    YuvFrameSurface beginPictureFrame(int32_t width, int32_t height, const Rect& placement,
                                      int32_t pictureWidth, int32_t pictureHeight, bool fullRange) override;
    void present() override;

    void setClientSize(int32_t width, int32_t height);
    // A change of the top-left corner counts as a move.
    void setScreenPosition(int32_t left, int32_t top);
    void setMonitor(const MonitorInfo& monitor);
    void setDisplayDepth(int32_t bits);
    // Off screen, the window keeps no frame; back on screen, it shows only frames begun after that.
    void setOffScreen(bool offScreen) { frames_.setOffScreen(offScreen); }
    void setScreenRefreshRate(double hertz) { frames_.setScreenRefreshRate(hertz); }

    // The showing side: the newest frame presented, null when none is to be shown.
    const FrameBuffer* latestFrame() { return frames_.takeLatest(); }
    // The frame latestFrame gave last is painted where it is seen.
    void notePainted() { frames_.notePainted(); }
    FrameCounts frameCounts() const { return frames_.counts(); }

protected:
    // Called after a present that needs the window repainted, and after invalidate.
    virtual void requestRepaint() {}
    // Once the window is gone: no more frames, an empty client area.
    void detach();

private:
    bool isDetached() const;

    mutable std::mutex mutex_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t left_ = 0;
    int32_t top_ = 0;
    bool positioned_ = false;
    bool moved_ = false;
    bool detached_ = false;
    MonitorInfo monitor_;
    int32_t depth_ = 32;
    FrameExchange frames_;
};

} // namespace platform::ui
