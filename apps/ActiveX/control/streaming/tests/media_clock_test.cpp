#include "apps/ActiveX/control/streaming/media_clock.h"
#include "platform/base/clock.h"

#include <gtest/gtest.h>

namespace {

// One frame: its media time, the clock when it arrives, the presentation time expected.
struct Arrival {
    int64_t mediaTime;
    int64_t now;
    int64_t presentation;
};

struct ArrivalScript {
    const char* name;
    int32_t window;
    std::vector<Arrival> arrivals;
};

TEST(MediaClockTest, PresentationTimesFollowTheScriptedArrivals)
{
    const ArrivalScript scripts[] = {
        {"window 1: anchor, late frame, early frame, time-stamp restart",
         1,
         {{1000000, 5000000, 5150000},
          {1040000, 5050000, 5200000},
          {1080000, 5080000, 5230000},
          {0, 5100000, 5250000}}},
        {"window 60 averages a late frame over 120 arrivals",
         60,
         {{1000000, 5000000, 5150000}, {1040000, 5050000, 5199918}}},
    };
    for (const ArrivalScript& script : scripts) {
        SCOPED_TRACE(script.name);
        int64_t now = 0;
        MediaClock clock([&now] { return now; });
        StreamTiming timing;
        clock.resetTiming(timing, script.window);
        for (const Arrival& arrival : script.arrivals) {
            now = arrival.now;
            clock.updateDelay(timing, arrival.mediaTime);
            EXPECT_EQ(clock.presentationTime(timing, arrival.mediaTime), arrival.presentation)
                << "media time " << arrival.mediaTime;
        }
    }
}

TEST(MediaClockTest, ResetTimingHasNoBaseUntilTheFirstArrival)
{
    int64_t now = 7000000;
    MediaClock clock([&now] { return now; });
    StreamTiming timing;
    timing.arrivalMean = 1234;
    clock.resetTiming(timing, 60);
    EXPECT_EQ(timing.delay, 150000);
    EXPECT_EQ(clock.presentationTime(timing, 42), 0);
    EXPECT_EQ(clock.dueClockTime(timing, 42), 0);
    timing.delay = 300000;
    clock.updateDelay(timing, 42);
    EXPECT_EQ(timing.arrivalMean, 0);
    EXPECT_EQ(clock.presentationTime(timing, 42), now + 300000);
    now += 500;
    EXPECT_EQ(clock.currentMediaTime(timing), 42 + 500);
}

TEST(MediaClockTest, DefaultClockIsThePlatformMicrosecondTick)
{
    // Presentation times and delays are microseconds of a clock that never steps: the platform tick.
    MediaClock clock;
    const int64_t before = platform::tickUs();
    const int64_t now = clock.now();
    const int64_t after = platform::tickUs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

} // namespace
