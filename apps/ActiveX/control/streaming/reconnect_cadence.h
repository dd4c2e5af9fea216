#pragma once

#include "apps/ActiveX/control/streaming/connect_failure.h"

#include <cstdint>

// When a stream that does not play is tried again: every sixth second, counted from the start of
// the try before. While a recording waits for its camera every moment without it is lost from the
// file, so the camera is tried as soon as it may play again:
// - one that did not answer at all (connection refused, no route, no reply) is probed every half
//   second as long as it stays away: a probe is a connection to its port, which costs the camera
//   nothing and carries no credentials, and the next try follows the first probe that finds it
//   listening;
// - one that answered but failed in a way a retry may change (PLAY refused, the connection closed)
//   is tried again a second after the try before, or four seconds after it when the try logged in:
//   cameras lock an account after a handful of failed logins, so no more than 15 logins a minute.
// An answer that a retry cannot change by itself (a LastingRefusal: the login refused, access
// forbidden, no such stream, the transport refused) waits the whole period. Times are
// milliseconds of a monotonic clock. Used by the session thread only.
class ReconnectCadence {
public:
    static constexpr int64_t kPeriodMs = 6000;
    static constexpr int64_t kProbePeriodMs = 500;
    static constexpr int64_t kHeldRetryMs = 1000;
    static constexpr int64_t kHeldLoginRetryMs = 4000;

    // What is due next: a try, or a probe that leads to a try when the camera listens.
    struct Next {
        int64_t atMs = 0;
        bool probe = false;
    };

    // A connect to the camera starts.
    void tried(int64_t nowMs) { triedAtMs_ = nowMs; }
    // It failed.
    void failed(const ConnectFailure& failure) { failure_ = failure; }
    // A probe starts; when it finds the camera away, the next one is due a probe period after it.
    void probed(int64_t nowMs) { probedAtMs_ = nowMs; }
    Next next(bool recordingHeld) const;

private:
    int64_t triedAtMs_ = 0;
    int64_t probedAtMs_ = 0;
    ConnectFailure failure_;
};
