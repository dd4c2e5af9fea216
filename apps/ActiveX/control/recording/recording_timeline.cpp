#include "apps/ActiveX/control/recording/recording_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The least delay may creep up by this share of the time that passes, about 1 ms a second: a
// camera's clock that runs slower than ours delays every sample a little more than the last.
constexpr int64_t kDelayCreepDivisor = 1000;

} // namespace

RecordingTimeline::RecordingTimeline(int64_t defaultIntervalUs)
    : defaultIntervalUs_(std::clamp(defaultIntervalUs, kShortestIntervalUs, kLongestIntervalUs))
{
}

int64_t RecordingTimeline::placePicture(int64_t cameraUs, int64_t arrivalUs, Picture kind)
{
    notePictureArrival(arrivalUs);
    return place(pictures_, sound_, cameraUs, arrivalUs, intervalUs() * (1 + mostReordered_),
                 kind == Picture::ShownAhead ? Sample::PictureShownAhead : Sample::Picture);
}

int64_t RecordingTimeline::placeSound(int64_t cameraUs, int64_t arrivalUs, int64_t lengthUs)
{
    const int64_t placedUs = place(sound_, pictures_, cameraUs, arrivalUs, lastSoundLengthUs_, Sample::Sound);
    lastSoundLengthUs_ = lengthUs;
    return placedUs;
}

int64_t RecordingTimeline::place(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs,
                                 int64_t leastStepUs, Sample sample)
{
    const bool picture = sample != Sample::Sound;
    creepDelay(arrivalUs);
    if (!track.started) {
        const int64_t placedUs = firstPlace(track, other, cameraUs, arrivalUs);
        track.started = true;
        // Pictures shown ahead of the first one (at the start of a group of pictures that refers to
        // an earlier one) lie no further back than the most a camera reorders.
        track.floorPlacedUs = placedUs - (1 + kMostReorderedPictures) * intervalUs();
        track.priorOffsetUs = track.offsetUs;
        track.lastCameraUs = cameraUs;
        track.lastPlacedUs = placedUs;
        track.lastArrivalUs = arrivalUs;
        noteDelay(arrivalUs, placedUs);
        if (picture)
            measure(cameraUs);
        return placedUs;
    }
    if (sample == Sample::PictureShownAhead && reorderedSinceReference_ < kMostReorderedPictures) {
        // Shown ahead of the latest reference picture, after the one before: it keeps its time. One
        // taken before a step of the camera's clock that the reference picture after it was taken
        // after keeps the clock before the step.
        for (const int64_t offsetUs : {track.offsetUs, track.priorOffsetUs}) {
            const int64_t placedUs = cameraUs + offsetUs;
            if (placedUs > track.floorPlacedUs && placedUs < track.lastPlacedUs) {
                mostReordered_ = std::max(mostReordered_, ++reorderedSinceReference_);
                measure(cameraUs);
                return placedUs;
            }
        }
    }
    int64_t placedUs = cameraUs + track.offsetUs;
    track.priorOffsetUs = track.offsetUs;
    if (cameraUs < track.lastCameraUs || aheadOfArrival(placedUs, arrivalUs, picture)) {
        // Where its arrival puts it, as the samples that came straight through arrived: a late one
        // leaves the samples after it to step back onto their arrival.
        placedUs = track.lastPlacedUs + std::max(leastStepUs, arrivalUs - track.lastArrivalUs);
        if (delayKnown_)
            placedUs = std::max(track.lastPlacedUs + leastStepUs, arrivalUs - leastDelayUs_);
        track.offsetUs = placedUs - cameraUs;
        if (picture)
            recentCount_ = 0; // the times before the step are on another clock
    } else {
        noteDelay(arrivalUs, placedUs);
    }
    // Pictures shown ahead of this one come after the one before it.
    track.floorPlacedUs = track.lastPlacedUs;
    if (picture) {
        reorderedSinceReference_ = 0;
        measure(cameraUs);
    }
    track.lastCameraUs = cameraUs;
    track.lastPlacedUs = placedUs;
    track.lastArrivalUs = arrivalUs;
    return placedUs;
}

int64_t RecordingTimeline::firstPlace(Track& track, const Track& other, int64_t cameraUs,
                                      int64_t arrivalUs) const
{
    // Both tracks are on the camera's clock: the one that comes second takes the first one's way
    // onto the time line, unless that puts it ahead of its arrival (the first track's clock stepped
    // after this sample was taken) or far from it (the two are not on one clock).
    track.offsetUs = other.started ? other.offsetUs : 0;
    int64_t placedUs = cameraUs + track.offsetUs;
    const int64_t aheadUs = placedUs + leastDelayUs_ - arrivalUs;
    if (delayKnown_ && (aheadUs > kLearningAheadUs || aheadUs < -kFarFromArrivalUs)) {
        placedUs = arrivalUs - leastDelayUs_;
        track.offsetUs = placedUs - cameraUs;
    }
    return placedUs;
}

bool RecordingTimeline::aheadOfArrival(int64_t placedUs, int64_t arrivalUs, bool picture) const
{
    if (!delayKnown_)
        return false;
    const bool learning = arrivalUs - firstArrivalUs_ < kLearningUs;
    const int64_t toleranceUs = learning  ? kLearningAheadUs
                                : picture ? std::max(kAheadOfArrivalUs, intervalUs() * 3 / 2)
                                          : kAheadOfArrivalUs;
    return placedUs + leastDelayUs_ > arrivalUs + toleranceUs;
}

void RecordingTimeline::creepDelay(int64_t arrivalUs)
{
    if (!delayKnown_)
        return;
    leastDelayUs_ += std::max<int64_t>(arrivalUs - latestArrivalUs_, 0) / kDelayCreepDivisor;
    latestArrivalUs_ = std::max(latestArrivalUs_, arrivalUs);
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
    reorderedSinceReference_ = mostReordered_ = 0;
    forgetInterval();
}

void RecordingTimeline::notePictureArrival(int64_t arrivalUs)
{
    const int64_t outageUs = std::max(kOutageIntervals * intervalUs(), kOutageUs);
    if (recentCount_ > 0 && arrivalUs - lastPictureArrivalUs_ > outageUs)
        forgetInterval();
    lastPictureArrivalUs_ = arrivalUs;
}

void RecordingTimeline::measure(int64_t cameraUs)
{
    // The picture's distance to the nearest of the last ones: with pictures out of their order,
    // the one before it need not be its neighbour.
    int64_t nearestUs = 0;
    for (size_t i = 0; i < std::min(recentCount_, kRecentPictures); ++i) {
        const int64_t distanceUs = std::llabs(cameraUs - recentCameraUs_[i]);
        if (distanceUs > 0 && (nearestUs == 0 || distanceUs < nearestUs))
            nearestUs = distanceUs;
    }
    recentCameraUs_[recentCount_++ % kRecentPictures] = cameraUs;
    if (nearestUs == 0)
        return;
    measured_[measuredNext_] = std::clamp(nearestUs, kShortestIntervalUs, kLongestIntervalUs);
    measuredNext_ = (measuredNext_ + 1) % kMeasured;
    measuredCount_ = std::min(measuredCount_ + 1, kMeasured);
    // The median: a pause or a lost picture now and then does not move it, a new rate does.
    std::array<int64_t, kMeasured> sorted = measured_;
    std::nth_element(sorted.begin(), sorted.begin() + measuredCount_ / 2, sorted.begin() + measuredCount_);
    measuredUs_ = sorted[measuredCount_ / 2];
}

void RecordingTimeline::forgetInterval()
{
    recentCount_ = 0;
    measuredCount_ = 0;
    measuredNext_ = 0;
}

void RecordingTimeline::setDefaultInterval(int64_t intervalUs)
{
    if (intervalUs > 0)
        defaultIntervalUs_ = std::clamp(intervalUs, kShortestIntervalUs, kLongestIntervalUs);
}
