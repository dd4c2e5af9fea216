#include "apps/ActiveX/control/recording/frame_timeline.h"

#include <algorithm>

int64_t FrameTimeline::place(int64_t cameraUs)
{
    if (!started_) {
        started_ = true;
        lastCameraUs_ = lastPlacedUs_ = cameraUs;
        return cameraUs;
    }
    const int64_t stepUs = cameraUs - lastCameraUs_;
    lastCameraUs_ = cameraUs;
    if (stepUs < 0 || stepUs > kLargestGapUs) {
        lastPlacedUs_ += intervalUs_;
        return lastPlacedUs_;
    }
    // A running mean over about the last eight intervals follows a camera that changes its rate;
    // a pause (pictures lost) weighs no more than two intervals in it.
    if (stepUs > 0)
        intervalUs_ =
            measured_ ? intervalUs_ + (std::min(stepUs, 2 * intervalUs_) - intervalUs_) / 8 : stepUs;
    measured_ = measured_ || stepUs > 0;
    lastPlacedUs_ += stepUs;
    return lastPlacedUs_;
}

void FrameTimeline::setDefaultInterval(int64_t intervalUs)
{
    if (!measured_ && intervalUs > 0)
        intervalUs_ = intervalUs;
}
