#pragma once

#include <cstdint>

// Puts the camera's frame times on a recording's time line. The time between two frames counts as
// the camera gives it, except when the camera's time jumps (goes back, or on by more than
// kLargestGapUs, as when a server restarts its clock for another client): that step counts as the
// frame interval measured so far, and the time line carries on from there. Sample durations and
// a file's length thus never take a jump.
class FrameTimeline {
public:
    static constexpr int64_t kLargestGapUs = 2'000'000;

    // Until an interval is measured, a jump counts as defaultIntervalUs.
    explicit FrameTimeline(int64_t defaultIntervalUs) : intervalUs_(defaultIntervalUs) {}

    // The frame's time on the time line, microseconds; the first frame keeps the camera's time.
    int64_t place(int64_t cameraUs);
    // The next frame starts the time line afresh (a new recording); the interval measured stays.
    void restart() { started_ = false; }
    int64_t intervalUs() const { return intervalUs_; }
    void setDefaultInterval(int64_t intervalUs);

private:
    bool started_ = false;
    bool measured_ = false;
    int64_t lastCameraUs_ = 0;
    int64_t lastPlacedUs_ = 0;
    int64_t intervalUs_;
};
