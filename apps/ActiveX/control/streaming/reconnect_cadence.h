#pragma once

#include <array>
#include <cstdint>

// When a stream that does not play is tried again: every sixth second, counted from the start of
// the try before. While a recording waits for its camera every moment without it is lost from the
// file, so a camera that was simply away (no connection, no answer, PLAY refused) is tried again
// soon after each failure and then less and less often: a camera back from a restart of a few
// seconds is found within a second, one away for longer every sixth second. An answer that a retry
// cannot change by itself (the login refused, no such stream) waits the whole period: cameras lock
// an account after a handful of failed logins. Times are milliseconds of a monotonic clock. Used by
// the session thread only.
class ReconnectCadence {
public:
    static constexpr int64_t kPeriodMs = 6000;
    // The pauses after the first failures of a held recording's tries, then the period.
    static constexpr std::array<int64_t, 10> kHeldBackOffMs{250,  500,  1000, 1000, 1000,
                                                            1000, 1000, 1000, 2000, 4000};

    // A connect to the camera starts.
    void tried(int64_t nowMs);
    // It failed; status is the camera's RTSP answer, 0 when none came.
    void failed(int64_t nowMs, int32_t status);
    // The stream plays: the next failure starts from the first pause again.
    void played() { failures_ = 0; }
    // When the next try is due.
    int64_t nextTryMs(bool recordingHeld) const;

private:
    static bool retryCanChange(int32_t status);

    int64_t triedAtMs_ = 0;
    int64_t failedAtMs_ = 0;
    int32_t failures_ = 0;
    bool answerFinal_ = false;
};
