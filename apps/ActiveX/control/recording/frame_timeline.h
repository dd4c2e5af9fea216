#pragma once

#include <cstdint>

// Puts the camera's frame times on a recording's time line, which keeps to the time the frames
// arrived, as the sound (written by its sample count) does. Between two frames the camera's own
// step counts, so network jitter leaves the camera's smooth times as they are and a real pause in
// the pictures stays. A step of the camera's clock does not count: when a frame's camera time goes
// back, or runs ahead of what its arrival allows, the frame follows the previous one by the time
// that passed between their arrivals (at least the frame interval measured so far), and the time
// line carries on from there. A pause of more than kLongestPauseUs counts as one frame interval:
// the sound has the same hole and is written without it.
//
// What the arrival allows comes from each frame's delay, arrival less time line: jitter only ever
// delays a frame, so the least delay seen is the one of frames that came straight through.
class FrameTimeline {
public:
    // How far a frame may run ahead of its arrival before its camera time is taken for a step.
    static constexpr int64_t kAheadOfArrivalUs = 100'000;
    static constexpr int64_t kLongestPauseUs = 2'000'000;

    // Until an interval is measured, a step counts as at least defaultIntervalUs.
    explicit FrameTimeline(int64_t defaultIntervalUs) : intervalUs_(defaultIntervalUs) {}

    // The frame's time on the time line, microseconds; the first frame keeps the camera's time.
    // arrivalUs is on any steady clock of the caller's.
    int64_t place(int64_t cameraUs, int64_t arrivalUs);
    // The next frame starts the time line afresh (a new recording); the interval measured stays.
    void restart() { started_ = false; }
    int64_t intervalUs() const { return intervalUs_; }
    void setDefaultInterval(int64_t intervalUs);

private:
    void measure(int64_t cameraStepUs);

    bool started_ = false;
    bool measured_ = false;
    int64_t lastCameraUs_ = 0;
    int64_t lastPlacedUs_ = 0;
    int64_t lastArrivalUs_ = 0;
    int64_t leastDelayUs_ = 0;
    int64_t intervalUs_;
};
