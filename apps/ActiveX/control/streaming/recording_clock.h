#pragma once

#include <cstdint>

// The camera's time of one stream's frames for the recorder. The presentation clock maps the RTP
// time stamps onto the camera's clock anew at every sender report: a report whose own times jitter,
// or a sound clock that drifts against the camera's, moves the mapping by a few milliseconds, and a
// file that took it as it comes would hold a step the camera did not make. Here the frames keep the
// distance of their time stamps, and the time they are given moves toward the reports' mapping by
// at most 1/slewDivisor of the stream's time that passes. The first report's mapping is taken at
// once (what was held for it moves by the same shift), and so is one more than kStepUs away: a step
// of the camera's clock, which the recording's time line takes out.
// Streaming thread only.
class RecordingClock {
public:
    // Pictures may move by 2 ms in 40; sound no faster than the recorder stretches it.
    static constexpr int64_t kPictureSlewDivisor = 20;
    static constexpr int64_t kSoundSlewDivisor = 250;
    static constexpr int64_t kStepUs = 500'000;

    explicit RecordingClock(int64_t slewDivisor) : slewDivisor_(slewDivisor) {}

    // mappedUs: the frame's time as the presentation clock gives it; onCameraClock once a sender
    // report has mapped it.
    int64_t timeOf(int64_t mappedUs, uint32_t rtpTimestamp, uint32_t clockRate, bool onCameraClock);
    // The last frame's time stamp as a distance from the stream's first, which no report moves.
    int64_t streamUs() const { return streamUs_; }
    // A new stream.
    void clear() { started_ = false; }

private:
    const int64_t slewDivisor_;
    bool started_ = false;
    bool onCameraClock_ = false;
    uint32_t lastTimestamp_ = 0;
    int64_t streamUs_ = 0; // the time stamps' distance from the stream's first frame
    int64_t latestUs_ = 0; // the furthest streamUs_ yet (B-pictures go back)
    int64_t offsetUs_ = 0; // given time less streamUs_
};
