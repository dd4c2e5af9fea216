#pragma once

#include <cstdint>

namespace rtsp {

// Microseconds of a time-stamp distance at clockRate ticks per second.
int64_t rtpTicksToUs(int64_t ticks, uint32_t clockRate);

// Turns RTP time-stamps of one source into presentation times (microseconds since 1970).
// Before the first sender report: the wall clock at the first packet plus the time-stamp
// difference since then (extended across wraps). After it: the sender's NTP time plus the
// difference to the report's RTP time, which puts the source on the camera's clock.
class PresentationClock {
public:
    explicit PresentationClock(uint32_t clockRate);

    int64_t presentationTimeUs(uint32_t rtpTimestamp, int64_t arrivalWallUs);
    void onSenderReport(uint64_t ntpTimestamp, uint32_t rtpTimestamp);
    bool synchronised() const { return synchronised_; }
    uint32_t clockRate() const { return clockRate_; }
    void reset();

private:
    uint32_t clockRate_;
    bool started_ = false;
    int64_t baseWallUs_ = 0;
    uint32_t lastTimestamp_ = 0;
    int64_t extendedTicks_ = 0; // time-stamp distance from the first packet
    bool synchronised_ = false;
    int64_t reportUs_ = 0;
    uint32_t reportTimestamp_ = 0;
};

} // namespace rtsp
