/*
 * Maps a stream's media time stamps onto a monotonic microsecond clock through the StreamTiming it
 * is handed. resetTiming leaves the timing without a base; the next updateDelay anchors the media
 * base to the current clock time. Each later updateDelay averages how early the frame came into
 * arrivalMean over 2n frames, moves the base by that mean, and averages the drift into offset over
 * n frames. presentationTime then maps a time stamp plus offset onto the clock and adds the fixed
 * delay.
 */
#include "apps/ActiveX/control/streaming/media_clock.h"

#include "platform/base/clock.h"

#include <utility>

MediaClock::MediaClock(Source source) : source_(std::move(source)) {}

int64_t MediaClock::now() const
{
    return source_ ? source_() : platform::tickUs();
}

void MediaClock::resetTiming(StreamTiming& timing, int32_t window) const
{
    timing.noBase = 1;
    timing.lastPresentation = 0;
    timing.mediaBase = 0;
    timing.clockBase = 0;
    timing.lastMediaTime = 0;
    timing.offset = 0;
    timing.window = window;
    timing.delay = 150000;
}

void MediaClock::setBase(StreamTiming& timing, int64_t mediaTime, int64_t clockTime) const
{
    timing.mediaBase = mediaTime;
    timing.clockBase = clockTime;
}

int64_t MediaClock::dueClockTime(const StreamTiming& timing, int64_t mediaTime) const
{
    if (timing.noBase)
        return 0;
    // The base pair fixes the mapping, for example mediaBase 1000 and clockBase 5000 put media
    // time 1400 at clock time 5400.
    return timing.clockBase + (mediaTime - timing.mediaBase);
}

int64_t MediaClock::currentMediaTime(const StreamTiming& timing) const
{
    return now() + timing.mediaBase - timing.clockBase;
}

void MediaClock::anchor(StreamTiming& timing, int64_t mediaTime) const
{
    setBase(timing, mediaTime, now());
    timing.noBase = 0;
    timing.lastPresentation = 0;
    timing.lastMediaTime = 0;
    timing.offset = 0;
    timing.arrivalMean = 0;
}

void MediaClock::updateDelay(StreamTiming& timing, int64_t mediaTime) const
{
    // A zero time stamp after a nonzero one is taken as a restart of the stream's time stamps, so
    // the base is set afresh rather than averaged against old values.
    if (timing.noBase || (mediaTime == 0 && timing.lastMediaTime != 0)) {
        anchor(timing, mediaTime);
        return;
    }
    const int64_t arrival = now();
    const int64_t due = dueClockTime(timing, mediaTime);
    const int64_t n = timing.window > 0 ? timing.window : 1;
    const int64_t e = 2 * n;
    timing.lastMediaTime = mediaTime;
    // With window 4, e is 8: from a mean of 0, a frame due 800 µs after it arrived moves the mean
    // to 100.
    timing.arrivalMean = ((e - 1) * timing.arrivalMean + (due - arrival)) / e;
    setBase(timing, mediaTime, arrival + timing.arrivalMean);
    const int64_t position = currentMediaTime(timing);
    timing.offset = ((n - 1) * timing.offset + (position - mediaTime)) / n;
}

int64_t MediaClock::presentationTime(StreamTiming& timing, int64_t mediaTime) const
{
    if (timing.noBase)
        return 0;
    // lastPresentation keeps the mapped time without the delay.
    timing.lastPresentation = dueClockTime(timing, mediaTime + timing.offset);
    return timing.lastPresentation + timing.delay;
}
