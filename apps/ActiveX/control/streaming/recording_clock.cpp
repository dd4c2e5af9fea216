/*
 * Gives each frame its recorded time as stream time plus an offset. The first frame takes the
 * mapping as it is; later frames slew the offset toward the mapping, or jump to it on a step or a
 * change of clock.
 */
#include "apps/ActiveX/control/streaming/recording_clock.h"

#include "libs/rtsp/presentation_clock.h"

#include <algorithm>
#include <cstdlib>

int64_t RecordingClock::timeOf(int64_t mappedUs, uint32_t rtpTimestamp, uint32_t clockRate,
                               bool onCameraClock)
{
    if (!started_) {
        started_ = true;
        onCameraClock_ = onCameraClock;
        lastTimestamp_ = rtpTimestamp;
        streamUs_ = latestUs_ = 0;
        offsetUs_ = mappedUs;
        return mappedUs;
    }
    // The signed cast lets a stamp that goes back, as a B-picture's, count negative across the
    // 32-bit wrap.
    streamUs_ += rtsp::rtpTicksToUs(static_cast<int32_t>(rtpTimestamp - lastTimestamp_), clockRate);
    lastTimestamp_ = rtpTimestamp;
    const int64_t targetUs = mappedUs - streamUs_;
    const int64_t passedUs = std::max<int64_t>(streamUs_ - latestUs_, 0);
    latestUs_ = std::max(latestUs_, streamUs_);
    if (onCameraClock != onCameraClock_ || std::llabs(targetUs - offsetUs_) > kStepUs) {
        offsetUs_ = targetUs;
        onCameraClock_ = onCameraClock;
    } else {
        // slewUs comes only from forward stream time, so a frame that goes back leaves the offset
        // as it is.
        const int64_t slewUs = passedUs / slewDivisor_;
        offsetUs_ += std::clamp(targetUs - offsetUs_, -slewUs, slewUs);
    }
    return streamUs_ + offsetUs_;
}
