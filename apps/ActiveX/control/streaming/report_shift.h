#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// How far a stream's first sender report moved its times onto the camera's clock. Before that
// report a frame's time is the arrival of the stream's first packet plus the time-stamp distance
// since; from it on, the camera's time. Another stream of the camera that has no report of its own
// yet gets onto the camera's clock by the same shift, but for the difference of the two streams'
// first delays. Fed every frame of the stream on the streaming thread; read from any thread.
class ReportShift {
public:
    void onFrame(int64_t timeUs, uint32_t rtpTimestamp, uint32_t clockRate, bool onCameraClock);
    // None until a frame on the camera's clock followed one that was not.
    std::optional<int64_t> shiftUs() const;
    // Streaming thread: frames came and none yet on the camera's clock.
    bool awaitingReport() const { return anchored_ && !known_; }
    // A new stream (streaming thread stopped).
    void clear();

private:
    bool anchored_ = false; // a frame before the report was seen
    int64_t anchorUs_ = 0;
    uint32_t anchorTimestamp_ = 0;
    std::atomic<bool> known_{false};
    std::atomic<int64_t> shiftUs_{0};
};
