#include "libs/rtsp/presentation_clock.h"

#include "libs/rtsp/rtcp.h"

namespace rtsp {

PresentationClock::PresentationClock(uint32_t clockRate) : clockRate_(clockRate ? clockRate : 90000) {}

void PresentationClock::reset()
{
    started_ = false;
    synchronised_ = false;
    extendedTicks_ = 0;
}

int64_t rtpTicksToUs(int64_t ticks, uint32_t clockRate)
{
    // Split to keep the product in range for any 64-bit tick count.
    const int64_t rate = clockRate;
    return ticks / rate * 1000000 + ticks % rate * 1000000 / rate;
}

int64_t PresentationClock::presentationTimeUs(uint32_t rtpTimestamp, int64_t arrivalWallUs)
{
    if (!started_) {
        started_ = true;
        baseWallUs_ = arrivalWallUs;
        lastTimestamp_ = rtpTimestamp;
        extendedTicks_ = 0;
    } else {
        extendedTicks_ += static_cast<int32_t>(rtpTimestamp - lastTimestamp_);
        lastTimestamp_ = rtpTimestamp;
    }
    if (synchronised_)
        return reportUs_ + rtpTicksToUs(static_cast<int32_t>(rtpTimestamp - reportTimestamp_), clockRate_);
    return baseWallUs_ + rtpTicksToUs(extendedTicks_, clockRate_);
}

void PresentationClock::onSenderReport(uint64_t ntpTimestamp, uint32_t rtpTimestamp)
{
    reportUs_ = ntpToUnixMicroseconds(ntpTimestamp);
    reportTimestamp_ = rtpTimestamp;
    synchronised_ = true;
}

} // namespace rtsp
