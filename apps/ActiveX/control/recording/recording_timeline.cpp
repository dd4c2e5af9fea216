#include "apps/ActiveX/control/recording/recording_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The least delay may creep up by this share of the time that passes, about 1 ms a second: a
// camera's clock that runs slower than ours delays every sample a little more than the last.
constexpr int64_t kDelayCreepDivisor = 1000;

} // namespace

int64_t RecordingTimeline::placePicture(int64_t cameraUs, int64_t arrivalUs)
{
    return place(pictures_, sound_, cameraUs, arrivalUs, intervalUs_);
}

int64_t RecordingTimeline::placeSound(int64_t cameraUs, int64_t arrivalUs, int64_t lengthUs)
{
    const int64_t placedUs = place(sound_, pictures_, cameraUs, arrivalUs, lastSoundLengthUs_);
    lastSoundLengthUs_ = lengthUs;
    return placedUs;
}

int64_t RecordingTimeline::place(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs,
                                 int64_t leastStepUs)
{
    if (delayKnown_) {
        leastDelayUs_ += std::max<int64_t>(arrivalUs - latestArrivalUs_, 0) / kDelayCreepDivisor;
        latestArrivalUs_ = std::max(latestArrivalUs_, arrivalUs);
    }
    int64_t placedUs = 0;
    if (!track.started) {
        placedUs = firstPlace(track, other, cameraUs, arrivalUs);
    } else {
        const int64_t cameraStepUs = cameraUs - track.lastCameraUs;
        placedUs = cameraUs + track.offsetUs;
        const bool learning = arrivalUs - firstArrivalUs_ < kLearningUs;
        const int64_t toleranceUs = std::max(kAheadOfArrivalUs, intervalUs_ * 3 / 2);
        const bool aheadOfArrival = !learning && placedUs + leastDelayUs_ > arrivalUs + toleranceUs;
        if (cameraStepUs < 0 || aheadOfArrival) {
            placedUs = track.lastPlacedUs + std::max(leastStepUs, arrivalUs - track.lastArrivalUs);
            track.offsetUs = placedUs - cameraUs;
        } else if (&track == &pictures_) {
            measure(cameraStepUs);
        }
    }
    track.started = true;
    track.lastCameraUs = cameraUs;
    track.lastPlacedUs = placedUs;
    track.lastArrivalUs = arrivalUs;
    noteDelay(arrivalUs, placedUs);
    return placedUs;
}

int64_t RecordingTimeline::firstPlace(Track& track, const Track& other, int64_t cameraUs,
                                      int64_t arrivalUs) const
{
    // Both tracks are on the camera's clock: the one that comes second takes the first one's way
    // onto the time line.
    track.offsetUs = other.started ? other.offsetUs : 0;
    int64_t placedUs = cameraUs + track.offsetUs;
    if (delayKnown_ && std::llabs(placedUs + leastDelayUs_ - arrivalUs) > kFarFromArrivalUs) {
        placedUs = arrivalUs - leastDelayUs_;
        track.offsetUs = placedUs - cameraUs;
    }
    return placedUs;
}

void RecordingTimeline::noteDelay(int64_t arrivalUs, int64_t placedUs)
{
    const int64_t delayUs = arrivalUs - placedUs;
    if (!delayKnown_) {
        delayKnown_ = true;
        leastDelayUs_ = delayUs;
        firstArrivalUs_ = latestArrivalUs_ = arrivalUs;
        return;
    }
    leastDelayUs_ = std::min(leastDelayUs_, delayUs);
}

void RecordingTimeline::restart()
{
    pictures_ = {};
    sound_ = {};
    lastSoundLengthUs_ = 0;
    delayKnown_ = false;
}

void RecordingTimeline::measure(int64_t cameraStepUs)
{
    if (cameraStepUs <= 0)
        return;
    // A running mean over about the last eight intervals follows a camera that changes its rate;
    // a pause (pictures lost) weighs no more than two intervals in it.
    intervalUs_ =
        measured_ ? intervalUs_ + (std::min(cameraStepUs, 2 * intervalUs_) - intervalUs_) / 8 : cameraStepUs;
    measured_ = true;
}

void RecordingTimeline::setDefaultInterval(int64_t intervalUs)
{
    if (!measured_ && intervalUs > 0)
        intervalUs_ = intervalUs;
}
