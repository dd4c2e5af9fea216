// When a stream that does not play is tried again, on a clock of the test's own: a camera that is
// tried the way the session thread tries it (each try and each probe takes a few milliseconds and
// fails until the camera is back) for as long as each row's camera stays away.
#include "apps/ActiveX/control/streaming/reconnect_cadence.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kTryMs = 5; // a refused connect or a 401 on the loopback

struct Away {
    const char* name;
    bool recordingHeld;
    ConnectFailure failure; // each try's while the camera is away
    int64_t awayMs;
    // Expected: tries in the first minute at most (and at least), and the longest wait from the
    // camera's return to the try that finds it.
    int maxTriesAMinute;
    int minTriesAMinute;
    int64_t maxFoundAfterMs;
};

const ConnectFailure kNoAnswer{0, false, false, "connect to 127.0.0.1 failed: Connection refused"};
const ConnectFailure kLoginRefused{401, true, true, "DESCRIBE refused: 401 Unauthorized"};
const ConnectFailure kForbidden{403, true, true, "DESCRIBE refused: 403 Forbidden"};
const ConnectFailure kNoSuchStream{404, true, false, "DESCRIBE refused: 404 Not Found"};
const ConnectFailure kTransportRefused{461, true, false, "SETUP refused: 461 Unsupported Transport"};
const ConnectFailure kPlayRefused{453, true, false, {}};
const ConnectFailure kPlayRefusedAfterLogin{453, true, true, {}};

const Away kRows[] = {
    {"held, login refused", true, kLoginRefused, 60'000, 11, 10, 6000},
    {"held, forbidden", true, kForbidden, 60'000, 11, 10, 6000},
    {"held, no such stream", true, kNoSuchStream, 60'000, 11, 10, 6000},
    {"held, transport refused", true, kTransportRefused, 60'000, 11, 10, 6000},
    {"held, PLAY refused", true, kPlayRefused, 60'000, 61, 55, 1000},
    {"held, PLAY refused after a login", true, kPlayRefusedAfterLogin, 60'000, 15, 14, 4000},
    {"held, camera away 3 s", true, kNoAnswer, 3'000, 1, 1, 500},
    {"held, camera away 10 s", true, kNoAnswer, 10'000, 1, 1, 500},
    {"held, camera away 30 s", true, kNoAnswer, 30'000, 1, 1, 500},
    {"held, camera away 90 s", true, kNoAnswer, 90'000, 1, 1, 500},
    {"nothing held, camera away", false, kNoAnswer, 60'000, 11, 10, 6000},
    {"nothing held, login refused", false, kLoginRefused, 60'000, 11, 10, 6000},
};

TEST(ReconnectCadence, ProbesAnAbsentCameraWhileARecordingWaitsAndNeverHammersALogin)
{
    for (const Away& row : kRows) {
        SCOPED_TRACE(row.name);
        ReconnectCadence cadence;
        // The stream is lost at 0 and tried at once; the camera is away until awayMs.
        int64_t now = 0;
        int triesInFirstMinute = 0;
        int probes = 0;
        for (;;) {
            cadence.tried(now);
            if (now >= row.awayMs) {
                EXPECT_LE(now - row.awayMs, row.maxFoundAfterMs) << "found late";
                break;
            }
            triesInFirstMinute += now < 60'000;
            cadence.failed(row.failure);
            now += kTryMs;
            // Probes, each refused at once, until a try is due or a probe finds the camera.
            for (;;) {
                const ReconnectCadence::Next next = cadence.next(row.recordingHeld);
                ASSERT_GE(next.atMs, now) << "before the last try or probe ended";
                now = next.atMs;
                if (!next.probe)
                    break;
                ++probes;
                cadence.probed(now);
                if (now >= row.awayMs)
                    break; // it listens: the try follows at once
                now += kTryMs;
            }
        }
        EXPECT_LE(triesInFirstMinute, row.maxTriesAMinute);
        EXPECT_GE(triesInFirstMinute, row.minTriesAMinute);
        if (row.recordingHeld && !row.failure.answered) {
            EXPECT_GE(probes, row.awayMs / 1000) << "probed every second or faster while away";
            EXPECT_LE(probes, row.awayMs / ReconnectCadence::kProbePeriodMs + 1);
        } else {
            EXPECT_EQ(probes, 0) << "a camera that answers is tried, not probed";
        }
    }
}

} // namespace
