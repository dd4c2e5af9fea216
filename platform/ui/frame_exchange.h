#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// Hands finished video frames from the thread that draws them to the thread that shows them,
// without either waiting for the other.
namespace platform::ui {

// Where a frame is drawn: 32 bits per pixel, bytes B, G, R, 0xff (shown as opaque whatever the
// fourth byte holds), top row first.
struct FrameSurface {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0; // bytes from one row to the next
    explicit operator bool() const { return bits != nullptr; }
};

// One frame at window size. Its memory is reused until a larger frame is needed.
class FrameBuffer {
public:
    void resize(int32_t width, int32_t height);
    FrameSurface surface();
    const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(pixels_.data()); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t pitch() const { return width_ * 4; }
    // The pixel at (x, y) as 0xAARRGGBB; 0 outside the frame.
    uint32_t pixel(int32_t x, int32_t y) const;

private:
    std::vector<uint32_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Frames finished by the drawer, and those of them that the shower took; a frame overtaken by a
// newer one before the shower came is never shown.
struct FrameCounts {
    uint64_t published = 0;
    uint64_t shown = 0;
};

// Three buffers: the drawing thread owns one, one holds the newest finished frame, and the
// showing thread owns the one it shows. Only the exchanges take a lock, briefly.
class FrameExchange {
public:
    // Drawing side, one thread at a time. The surface stays the drawer's until publish.
    FrameSurface beginFrame(int32_t width, int32_t height);
    // Makes the frame drawn since beginFrame the newest. True when the shower must be woken
    // (no wake-up is outstanding).
    bool publish();

    // Showing side. The newest frame (the one shown before when nothing new came), null when
    // there is none; valid until the next call on this side.
    const FrameBuffer* takeLatest();
    // Forgets every finished frame: nothing is shown until the next publish. Any thread.
    void clear();

    // Since construction. Any thread.
    FrameCounts counts() const;

private:
    mutable std::mutex mutex_;
    std::array<FrameBuffer, 3> buffers_;
    int back_ = 0;
    int pending_ = 1;
    int front_ = 2;
    bool fresh_ = false;      // pending holds a frame newer than front
    bool frontValid_ = false; // front holds a frame to show
    bool wakePending_ = false;
    FrameCounts counts_;
};

} // namespace platform::ui
