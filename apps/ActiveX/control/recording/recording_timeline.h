#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Puts the pictures and the sound of a recording on its time line. Both keep the camera's time, as
// its sender reports map it: network jitter leaves the camera's smooth times as they are, a pause in
// the pictures stays a pause and a gap in the sound stays a gap (the recorder fills it with
// silence), however long. Only a step of the camera's clock is taken out, track by track: when a
// sample's camera time goes back, or runs ahead of what its arrival allows, it follows the track's
// previous sample by the time between their arrivals (at least that sample's length), and the track
// carries on from there.
//
// A camera that sends B-pictures sends its pictures out of their order: each reference picture
// (an I- or P-picture) comes before the pictures shown ahead of it. Such a picture goes back against
// the picture before it, but no further than the reference picture before the last one: it keeps
// its time. A B-picture that goes back further, or another picture that goes back at all, is a
// step. The times this gives are presentation times; the recorder derives the decoding times.
//
// What the arrival allows comes from the least delay, arrival less time line, of either track:
// jitter only ever delays a sample, so the least delay is the one of samples that came straight
// through. Pictures queued behind a late one arrive together, each one interval earlier than the
// last; so a picture may come up to one and a half picture intervals (at least kAheadOfArrivalUs)
// earlier than the least delay allows before its time counts as a step, a piece of sound
// kAheadOfArrivalUs: a slow camera's sound steps as soon as any other's. In the first second of a
// recording the least delay is still being learnt: a sample that comes earlier shows that the
// samples before it were late, unless it comes more than kLearningAheadUs earlier.
//
// The picture interval is measured on the camera's times, as the median of the last few, within
// kShortestIntervalUs and kLongestIntervalUs; it is measured afresh for each recording and after an
// outage (no picture for kOutageIntervals intervals, at least kOutageUs), so that nothing a camera
// sent before can widen the guards.
class RecordingTimeline {
public:
    static constexpr int64_t kAheadOfArrivalUs = 100'000;
    static constexpr int64_t kLearningUs = 1'000'000;
    static constexpr int64_t kLearningAheadUs = 1'000'000;
    // A track's first sample keeps the camera's time against the other track's unless it lies this
    // far behind its arrival (or ahead of it more than a step): then the two tracks' times are not on
    // one clock, and it takes its arrival.
    static constexpr int64_t kFarFromArrivalUs = 10'000'000;
    static constexpr int64_t kShortestIntervalUs = 5'000;
    // The slowest camera sends a picture every 5 s.
    static constexpr int64_t kLongestIntervalUs = 5'000'000;
    static constexpr int64_t kOutageIntervals = 4;
    static constexpr int64_t kOutageUs = 1'000'000;
    // No camera shows more pictures between two reference pictures.
    static constexpr int64_t kMostReorderedPictures = 16;

    // Until an interval is measured, a step counts as at least defaultIntervalUs.
    explicit RecordingTimeline(int64_t defaultIntervalUs);

    enum class Picture {
        Key,
        Reference,
        ShownAhead, // a B-picture
    };

    // The presentation time of a picture, microseconds; the recording's first sample keeps the
    // camera's time. arrivalUs is on a steady clock of the caller's, the same for both tracks.
    int64_t placePicture(int64_t cameraUs, int64_t arrivalUs, Picture kind = Picture::Reference);
    // The time of the first sample of a piece of sound that plays lengthUs.
    int64_t placeSound(int64_t cameraUs, int64_t arrivalUs, int64_t lengthUs);
    // The next samples start the time line afresh (a new recording), with the interval unmeasured.
    void restart();
    // The pictures' interval: measured, else the default.
    int64_t intervalUs() const { return measuredCount_ > 0 ? measuredUs_ : defaultIntervalUs_; }
    // The most pictures the camera has shown between two reference pictures (0: it does not reorder).
    int64_t reorderedPictures() const { return mostReordered_; }
    void setDefaultInterval(int64_t intervalUs);

private:
    struct Track {
        bool started = false;
        int64_t offsetUs = 0; // time line less camera time
        // The latest sample in order (for pictures: the latest reference picture), and the one before.
        int64_t lastCameraUs = 0;
        int64_t lastPlacedUs = 0;
        int64_t lastArrivalUs = 0;
        int64_t floorPlacedUs = 0; // pictures shown ahead of the latest reference picture come after it
        int64_t priorOffsetUs = 0; // the offset before the latest reference picture
    };

    enum class Sample { Sound, Picture, PictureShownAhead };

    int64_t place(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs, int64_t leastStepUs,
                  Sample sample);
    int64_t firstPlace(Track& track, const Track& other, int64_t cameraUs, int64_t arrivalUs) const;
    bool aheadOfArrival(int64_t placedUs, int64_t arrivalUs, bool picture) const;
    void creepDelay(int64_t arrivalUs);
    void noteDelay(int64_t arrivalUs, int64_t placedUs);
    void notePictureArrival(int64_t arrivalUs);
    void measure(int64_t cameraUs);
    void forgetInterval();

    Track pictures_;
    Track sound_;
    int64_t lastSoundLengthUs_ = 0;
    bool delayKnown_ = false;
    int64_t leastDelayUs_ = 0;
    int64_t firstArrivalUs_ = 0;
    int64_t latestArrivalUs_ = 0;

    // Pictures shown ahead of the latest reference picture so far, and the most of them yet.
    int64_t reorderedSinceReference_ = 0;
    int64_t mostReordered_ = 0;

    int64_t defaultIntervalUs_;
    // The camera times of the last pictures, to measure the interval against.
    static constexpr size_t kRecentPictures = 4;
    std::array<int64_t, kRecentPictures> recentCameraUs_{};
    size_t recentCount_ = 0;
    int64_t lastPictureArrivalUs_ = 0;
    // The last intervals measured, and their median.
    static constexpr size_t kMeasured = 7;
    std::array<int64_t, kMeasured> measured_{};
    size_t measuredCount_ = 0;
    size_t measuredNext_ = 0;
    int64_t measuredUs_ = 0;
};
