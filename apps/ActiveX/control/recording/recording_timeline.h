#pragma once

#include <cstdint>

// Puts the pictures and the sound of a recording on its time line. Both keep the camera's time, as
// its sender reports map it: network jitter leaves the camera's smooth times as they are, a pause in
// the pictures stays a pause and a gap in the sound stays a gap (the recorder fills it with
// silence), however long. Only a step of the camera's clock is taken out, track by track: when a
// sample's camera time goes back, or runs ahead of what its arrival allows, it follows the track's
// previous sample by the time between their arrivals (at least that sample's length), and the track
// carries on from there.
//
// What the arrival allows comes from the least delay, arrival less time line, of either track:
// jitter only ever delays a sample, so the least delay is the one of samples that came straight
// through. Pictures queued behind a late one arrive together, each one interval earlier than the
// last; so a sample may come up to one and a half picture intervals (at least kAheadOfArrivalUs)
// earlier than the least delay allows before its time counts as a step. In the first second of a
// recording the least delay is still being learnt: a sample that comes earlier only shows that the
// samples before it were late.
class RecordingTimeline {
public:
    static constexpr int64_t kAheadOfArrivalUs = 100'000;
    static constexpr int64_t kLearningUs = 1'000'000;
    // A track's first sample keeps the camera's time against the other track's unless it lies this
    // far from its arrival: then the two tracks' times are not on one clock, and it takes its arrival.
    static constexpr int64_t kFarFromArrivalUs = 10'000'000;

    // Until an interval is measured, a step counts as at least defaultIntervalUs.
    explicit RecordingTimeline(int64_t defaultIntervalUs) : intervalUs_(defaultIntervalUs) {}

    // The time of a picture, microseconds; the recording's first sample keeps the camera's time.
    // arrivalUs is on a steady clock of the caller's, the same for both tracks.
    int64_t placePicture(int64_t cameraUs, int64_t arrivalUs);
    // The time of the first sample of a piece of sound that plays lengthUs.
    int64_t placeSound(int64_t cameraUs, int64_t arrivalUs, int64_t lengthUs);
    // The next samples start the time line afresh (a new recording); the interval measured stays.
    void restart();
    // The pictures' interval: measured, else the default.
    int64_t intervalUs() const { return intervalUs_; }
    void setDefaultInterval(int64_t intervalUs);

private:
    struct Track {
        bool started = false;
        int64_t offsetUs = 0; // time line less camera time
        int64_t lastCameraUs = 0;
        int64_t lastPlacedUs = 0;
        int64_t lastArrivalUs = 0;
    };

    int64_t place(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs, int64_t leastStepUs);
    int64_t firstPlace(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs) const;
    void noteDelay(int64_t arrivalUs, int64_t placedUs);
    void measure(int64_t cameraStepUs);

    Track pictures_;
    Track sound_;
    int64_t lastSoundLengthUs_ = 0;
    bool delayKnown_ = false;
    int64_t leastDelayUs_ = 0;
    int64_t firstArrivalUs_ = 0;
    int64_t latestArrivalUs_ = 0;
    bool measured_ = false;
    int64_t intervalUs_;
};
