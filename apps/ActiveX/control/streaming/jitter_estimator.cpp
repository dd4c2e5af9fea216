/*
 * Estimates jitter by fixing a reference time from the stream that is ahead and waiting for the
 * other stream's payloads to pass it.
 */
#include "apps/ActiveX/control/streaming/jitter_estimator.h"

#include <cstdlib>

namespace {

// Media-time distance on the low 32 bits of both times, computed without overflow.
int64_t distance32(int64_t a, int64_t b)
{
    return std::llabs(static_cast<int64_t>(static_cast<uint32_t>(a)) -
                      static_cast<int64_t>(static_cast<uint32_t>(b)));
}

} // namespace

void JitterEstimator::onPayload(JitterStream stream, int64_t t, int32_t jitterBufTimeMs,
                                const StreamReception& audio, const StreamReception& video)
{
    if (jitterBufTimeMs == 0 || !audio.synchronised || !video.synchronised || audio.lastMediaTime == 0 ||
        video.lastMediaTime == 0)
        return;
    // Ties go to audio: video becomes the reference only when strictly ahead.
    if (!hasReference_) {
        const bool videoAhead = video.lastMediaTime > audio.lastMediaTime;
        const StreamReception& reference = videoAhead ? video : audio;
        referenceStream_ = videoAhead ? JitterStream::Video : JitterStream::Audio;
        referenceMediaTime_ = reference.lastMediaTime;
        referenceArrival_ = reference.lastArrival;
        hasReference_ = true;
    }
    if (stream == referenceStream_)
        return;
    const StreamReception& other = stream == JitterStream::Video ? video : audio;
    const int64_t r = referenceMediaTime_;
    const int64_t g = other.lastMediaTime;
    // Example: r 1,000,000, g 1,040,000, t 1,060,000: 40,000 < 60,000, so g was closest; with
    // arrivals 5,000,000 for the reference and 5,100,000 for g, skew is |100,000 - 40,000| =
    // 60,000, stored as 60.
    if (distance32(r, g) >= distance32(r, t))
        return; // still coming closer to the reference
    // The previous payload was the closest one.
    const int64_t skewUs = std::llabs((other.lastArrival - referenceArrival_) - (g - r));
    // Clearing the reference makes the next qualifying payload choose a new one.
    hasReference_ = false;
    estimatedMs_ = static_cast<int32_t>(skewUs / 1000);
}
