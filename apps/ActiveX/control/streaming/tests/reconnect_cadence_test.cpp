// When a stream that does not play is tried again, on a clock of the test's own: a camera that is
// tried the way the session thread tries it (each try takes a few milliseconds and fails until the
// camera is back) for as long as each row's camera stays away.
#include "apps/ActiveX/control/streaming/reconnect_cadence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kTryMs = 5; // a refused connect or a 401 on the loopback

struct Away {
    const char* name;
    bool recordingHeld;
    int32_t answer; // while away; 0: no connection
    int64_t awayMs;
    // Expected: tries in the first minute at most (and at least), and the longest wait from the
    // camera's return to the try that finds it.
    int maxTriesAMinute;
    int minTriesAMinute;
    int64_t maxFoundAfterMs;
};

constexpr Away kRows[] = {
    {"held, login refused", true, 401, 60'000, 11, 10, 6000},
    {"held, forbidden", true, 403, 60'000, 11, 10, 6000},
    {"held, no such stream", true, 404, 60'000, 11, 10, 6000},
    {"held, camera restarting 5 s", true, 0, 5'000, 30, 15, 1000},
    {"held, camera restarting 3 s", true, 0, 3'000, 30, 15, 1000},
    {"held, PLAY refused for a minute", true, 453, 60'000, 20, 15, 6000},
    {"held, camera away for a minute", true, 0, 60'000, 20, 15, 6000},
    {"nothing held, camera away", false, 0, 60'000, 11, 10, 6000},
    {"nothing held, login refused", false, 401, 60'000, 11, 10, 6000},
};

TEST(ReconnectCadence, TriesSoonAfterAnOutageOnlyWhileARecordingWaitsAndNeverHammersALoginRefused)
{
    for (const Away& row : kRows) {
        SCOPED_TRACE(row.name);
        ReconnectCadence cadence;
        // The stream is lost at 0 and tried at once; the camera is away until awayMs.
        int64_t now = 0;
        int triesInFirstMinute = 0;
        for (;;) {
            cadence.tried(now);
            if (now >= row.awayMs) {
                EXPECT_LE(now - row.awayMs, row.maxFoundAfterMs) << "found late";
                break;
            }
            triesInFirstMinute += now < 60'000;
            cadence.failed(now + kTryMs, row.answer);
            const int64_t next = cadence.nextTryMs(row.recordingHeld);
            ASSERT_GE(next, now + kTryMs) << "a try before the last one ended";
            now = next;
        }
        if (row.awayMs >= 60'000) {
            EXPECT_LE(triesInFirstMinute, row.maxTriesAMinute);
            EXPECT_GE(triesInFirstMinute, row.minTriesAMinute);
        }
    }
}

TEST(ReconnectCadence, AStreamThatPlayedStartsFromTheFirstPauseAgain)
{
    ReconnectCadence cadence;
    int64_t now = 0;
    for (int failure = 0; failure < 12; ++failure) {
        cadence.tried(now);
        cadence.failed(now, 0);
        now = cadence.nextTryMs(true);
    }
    cadence.tried(now);
    cadence.failed(now, 0);
    ASSERT_EQ(cadence.nextTryMs(true), now + ReconnectCadence::kPeriodMs) << "thinned out by now";
    cadence.tried(now);
    cadence.played();
    cadence.failed(now + 10'000, 0); // lost again later
    EXPECT_EQ(cadence.nextTryMs(true), now + 10'000 + ReconnectCadence::kHeldBackOffMs.front());
}

} // namespace
