#include "apps/ActiveX/control/recording/frame_timeline.h"

#include <algorithm>

namespace {

// The least delay may creep up by this share of the time that passes, about 1 ms a second: a
// camera's clock that runs slower than ours delays every frame a little more than the last.
constexpr int64_t kDelayCreepDivisor = 1000;

} // namespace

int64_t FrameTimeline::place(int64_t cameraUs, int64_t arrivalUs)
{
    if (!started_) {
        started_ = true;
        lastCameraUs_ = lastPlacedUs_ = cameraUs;
        lastArrivalUs_ = arrivalUs;
        leastDelayUs_ = arrivalUs - cameraUs;
        return cameraUs;
    }
    const int64_t cameraStepUs = cameraUs - lastCameraUs_;
    const int64_t arrivalStepUs = std::max<int64_t>(arrivalUs - lastArrivalUs_, 0);
    lastCameraUs_ = cameraUs;
    lastArrivalUs_ = arrivalUs;
    leastDelayUs_ += arrivalStepUs / kDelayCreepDivisor;
    const bool aheadOfArrival = lastPlacedUs_ + cameraStepUs + leastDelayUs_ > arrivalUs + kAheadOfArrivalUs;
    const bool clockStepped = cameraStepUs < 0 || aheadOfArrival;
    const int64_t stepUs = clockStepped ? std::max(intervalUs_, arrivalStepUs) : cameraStepUs;
    if (stepUs > kLongestPauseUs) {
        // The sound lost such a pause too (it is written by its sample count): the pause counts as
        // one interval so that the two stay together, and the frame's delay is the new least one.
        lastPlacedUs_ += intervalUs_;
        leastDelayUs_ = arrivalUs - lastPlacedUs_;
        return lastPlacedUs_;
    }
    if (!clockStepped)
        measure(stepUs);
    lastPlacedUs_ += stepUs;
    leastDelayUs_ = std::min(leastDelayUs_, arrivalUs - lastPlacedUs_);
    return lastPlacedUs_;
}

void FrameTimeline::measure(int64_t cameraStepUs)
{
    if (cameraStepUs <= 0)
        return;
    // A running mean over about the last eight intervals follows a camera that changes its rate;
    // a pause (pictures lost) weighs no more than two intervals in it.
    intervalUs_ =
        measured_ ? intervalUs_ + (std::min(cameraStepUs, 2 * intervalUs_) - intervalUs_) / 8 : cameraStepUs;
    measured_ = true;
}

void FrameTimeline::setDefaultInterval(int64_t intervalUs)
{
    if (!measured_ && intervalUs > 0)
        intervalUs_ = intervalUs;
}
