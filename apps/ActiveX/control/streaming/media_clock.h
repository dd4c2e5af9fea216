#pragma once

#include "apps/ActiveX/control/streaming/stream_timing.h"

#include <cstdint>
#include <functional>

// The time base of one streaming client: a monotonic microsecond clock and the operations on a
// StreamTiming. Tests hand in a clock source of their own.
class MediaClock {
public:
    using Source = std::function<int64_t()>;

    // Without a source the platform's monotonic clock is used.
    explicit MediaClock(Source source = {});

    // Microseconds; any thread.
    int64_t now() const;

    // Back to "no base" with averaging window n; the delay returns to 150 ms.
    void resetTiming(StreamTiming& timing, int32_t window) const;
    void setBase(StreamTiming& timing, int64_t mediaTime, int64_t clockTime) const;
    // 0 while the timing has no base.
    int64_t dueClockTime(const StreamTiming& timing, int64_t mediaTime) const;
    int64_t currentMediaTime(const StreamTiming& timing) const;
    // One arrival of a frame with mediaTime: anchors, re-anchors after a time-stamp restart, or
    // updates the running means.
    void updateDelay(StreamTiming& timing, int64_t mediaTime) const;
    // When the frame is to be shown on this clock (delay included); 0 while there is no base.
    int64_t presentationTime(StreamTiming& timing, int64_t mediaTime) const;

private:
    void anchor(StreamTiming& timing, int64_t mediaTime) const;

    Source source_;
};
