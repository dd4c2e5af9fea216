#pragma once

#include "platform/media/yuv_to_bgra.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

// Hands finished video frames from the thread that draws them to the thread that shows them,
// without either waiting for the other.
namespace platform::ui {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Where a frame is drawn: 32 bits per pixel, bytes B, G, R, 0xff (shown as opaque whatever the
// fourth byte holds), top row first.
struct FrameSurface {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0; // bytes from one row to the next
    explicit operator bool() const { return bits != nullptr; }
};

// Where a 4:2:0 picture is put for the window to scale and convert as it shows it: planes of
// width x height pixels, each row with room for its samples rounded up to 32.
struct YuvFrameSurface {
    media::Yuv420Planes planes;
    int32_t width = 0;
    int32_t height = 0;
    explicit operator bool() const { return planes.plane[0] != nullptr; }
};

// One frame at window size: 32-bit pixels, or a 4:2:0 picture placed in it with black around,
// converted only when the frame is shown (so that the pixels are written once, where they are
// shown). A picture smaller than its placement is kept at its own size and scaled up as it is
// converted. Its memory is reused until a larger frame is needed.
class FrameBuffer {
public:
    void resize(int32_t width, int32_t height);
    FrameSurface surface();
    // Makes this a frame of width x height holding a picture of pictureWidth x pictureHeight
    // pixels shown over placement (inside the frame, not empty), scaled to it as it is shown.
    // fullRange: samples use 0..255.
    YuvFrameSurface resizeForPicture(int32_t width, int32_t height, const Rect& placement,
                                     int32_t pictureWidth, int32_t pictureHeight, bool fullRange);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Writes part of the frame (frame pixels, inside it) as B, G, R, 0xff pixels to out, where the
    // part's top-left pixel goes, pitch bytes from one row to the next.
    void copyTo(const Rect& part, uint8_t* out, int32_t pitch) const;
    // The pixel at (x, y) as 0xAARRGGBB; 0 outside the frame.
    uint32_t pixel(int32_t x, int32_t y) const;

private:
    std::vector<uint32_t> pixels_; // the 32-bit pixels, or the picture's planes
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool holdsPicture_ = false;
    Rect placement_;
    media::Yuv420Rows picture_;
    bool scaled_ = false; // the picture is smaller than its placement
    // Its rows are copyTo's scratch: a frame is in one thread's hands at a time.
    mutable media::Yuv420Scaler scaler_;
};

// What became of the frames the drawer finished. A frame finished off screen or begun before a
// clear is forgotten at once and counted nowhere. A published frame replaced by a newer one before
// the shower took it is never shown: too brief when the newer one was published within a refresh
// of the screen after it (no screen shows a picture for less), overtaken when it had waited longer
// (a picture lost).
struct FrameCounts {
    uint64_t published = 0; // made the newest frame, for the shower
    uint64_t tooBrief = 0;
    uint64_t overtaken = 0;
    uint64_t painted = 0; // taken and painted where it is seen (notePainted), each frame once
};

// Three buffers: the drawing thread owns one, one holds the newest finished frame, and the
// showing thread owns the one it shows. Only the exchanges take a lock, briefly.
class FrameExchange {
public:
    // Drawing side, one thread at a time. The surface stays the drawer's until publish.
    FrameSurface beginFrame(int32_t width, int32_t height);
    // As beginFrame, for a 4:2:0 picture of pictureWidth x pictureHeight pixels shown over
    // placement: the surface holds it at that size each way placement is larger, at placement's
    // otherwise. Empty when placement lies outside the frame or the processor cannot convert the
    // picture (see media::convertsYuv420ToBgra).
    YuvFrameSurface beginPictureFrame(int32_t width, int32_t height, const Rect& placement,
                                      int32_t pictureWidth, int32_t pictureHeight, bool fullRange);
    // Makes the frame drawn since beginFrame the newest. True when the shower must be woken
    // (no wake-up is outstanding).
    bool publish();

    // Showing side. The newest frame (the one shown before when nothing new came), null when
    // there is none; valid until the next call on this side.
    const FrameBuffer* takeLatest();
    // The frame takeLatest gave last has been painted where it is seen; counted once however
    // often it is painted again.
    void notePainted();
    // Forgets every finished frame and the one being drawn: nothing is shown until a frame begun
    // after this call is published. Any thread.
    void clear();
    // Off screen, every frame is forgotten and those published meanwhile are not kept; back on
    // screen, only a frame begun after that is shown. Any thread.
    void setOffScreen(bool offScreen);
    // The refresh rate of the screen that shows the frames (60 Hz until told); ignored unless
    // above 0. Any thread.
    void setScreenRefreshRate(double hertz);

    // Since construction. Any thread.
    FrameCounts counts() const;

private:
    void forgetFrames();

    mutable std::mutex mutex_;
    std::array<FrameBuffer, 3> buffers_;
    int back_ = 0;
    int pending_ = 1;
    int front_ = 2;
    bool fresh_ = false;      // pending holds a frame newer than front
    bool frontValid_ = false; // front holds a frame to show
    bool frontPainted_ = false;
    bool wakePending_ = false;
    bool offScreen_ = false;
    std::chrono::steady_clock::time_point pendingSince_; // when the frame in pending was published
    std::chrono::steady_clock::duration refreshInterval_ = std::chrono::microseconds(1'000'000 / 60);
    // Counts the times the frames were forgotten; written under the lock, read by the drawer as it
    // begins a frame.
    std::atomic<uint64_t> clears_{0};
    uint64_t clearsAtBegin_ = 0; // the drawer's
    FrameCounts counts_;
};

} // namespace platform::ui
