/*
 * Tests PictureWatch by replaying scripted streams against it. Each case lists moments of a
 * stream: a picture shown, one that arrived but was not shown, one skipped, or a restart. The
 * replay feeds these to the watch in 10 ms ticks and records the ticks at which lossBegins reports
 * true. Every replay calls streamStarted first, and each picture's arrived call comes before its
 * shown or skipped call. The other two tests check what shown returns when it ends a loss, and
 * that forget drops both the loss and the learned picture interval.
 */
#include "apps/ActiveX/control/video/picture_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The watch takes all its times in microseconds.
constexpr int64_t kSecondUs = 1'000'000;

// What a stream does at a moment of its time (in milliseconds from its start).
struct Step {
    enum Kind { Shown, Broken, Skipped, Restart } kind; // broken: arrived, not shown
    int64_t atMs;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Losses are only looked for on 10 ms ticks, so every expected time must be a multiple of 10.
    std::vector<int64_t> lossesAtMs; // when losses begin, checked every 10 ms up to lastMs
    int64_t lastMs;
};

// Pictures every intervalMs from fromMs up to (not including) toMs.
std::vector<Step> every(int64_t intervalMs, int64_t fromMs, int64_t toMs, Step::Kind kind = Step::Shown)
{
    std::vector<Step> steps;
    // The range is half-open: every(40, 0, 1000) gives 0, 40, ..., 960, which is 25 pictures.
    for (int64_t at = fromMs; at < toMs; at += intervalMs)
        steps.push_back({kind, at});
    return steps;
}

// Takes the left list by value and appends the right one to it. Cases join lists in ascending
// time, which the replay relies on because it walks the steps in order.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PictureWatchTest, ALossBeginsAfterThreeOfTheCamerasPictureIntervalsAndAtLeastThreeSeconds)
{
    // Worked expectations: at 25 a second the last picture is at 960 ms, and three intervals (120
    // ms) fall below the 3 s floor, so the loss comes at 3960. At one every 5 s the last picture
    // before the gap is at 10000 and three intervals make 15000, so a 10 s gap is no loss but a 20
    // s one is, at 25000. After the 20 s outage the limit stays 3 s, not three times the gap.
    const Case cases[] = {
        {"25 a second, then none", every(40, 0, 1000), {960 + 3000}, 8000},
        {"25 a second, then broken ones",
         every(40, 0, 1000) + every(40, 1000, 8000, Step::Broken),
         {960 + 3000},
         8000},
        {"one every 5 s, one lost", every(5000, 0, 15000) + every(5000, 20000, 30000), {}, 30000},
        {"one every 5 s, two lost",
         every(5000, 0, 15000) + every(5000, 30000, 35000),
         {10000 + 15000},
         35000},
        {"one every 5 s, one broken",
         every(5000, 0, 15000) + std::vector<Step>{{Step::Broken, 15000}} + every(5000, 20000, 30000),
         {},
         30000},
        {"one every 2 s, then none: 6 s", every(2000, 0, 10000), {8000 + 6000}, 20000},
        {"a 20 s outage does not make the next stale time longer",
         every(40, 0, 1000) + every(40, 21000, 22000),
         {960 + 3000, 21960 + 3000},
         30000},
        {"one picture: its interval is unknown", {{Step::Shown, 0}}, {}, 30000},
        {"pictures skipped by choice keep the stream live",
         every(40, 0, 1000) + every(40, 1000, 8000, Step::Skipped),
         {},
         8000},
        {"a stream that starts again counts from its start",
         every(40, 0, 1000) + std::vector<Step>{{Step::Restart, 3000}},
         {3000 + 3000},
         8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh watch, started at time 0.
        PictureWatch watch;
        watch.streamStarted(0);
        std::vector<int64_t> lossesAtMs;
        size_t next = 0;
        // Ticks run up to and including lastMs.
        for (int64_t ms = 0; ms <= c.lastMs; ms += 10) {
            // Every step due by this tick is applied before the check, so a picture at exactly the
            // tick's time counts for it.
            for (; next < c.steps.size() && c.steps[next].atMs <= ms; ++next) {
                const int64_t us = c.steps[next].atMs * 1000;
                switch (c.steps[next].kind) {
                case Step::Shown:
                    watch.arrived(us);
                    watch.shown(us);
                    break;
                case Step::Broken:
                    watch.arrived(us);
                    break;
                case Step::Skipped:
                    watch.arrived(us);
                    watch.skipped(us);
                    break;
                case Step::Restart:
                    watch.streamStarted(us);
                    break;
                }
            }
            // Each loss appears once in the expected lists, so lossBegins must report only on the
            // first tick of a loss.
            if (watch.lossBegins(ms * 1000))
                lossesAtMs.push_back(ms);
        }
        EXPECT_EQ(lossesAtMs, c.lossesAtMs);
    }
}

TEST(PictureWatchTest, ALossEndsWithThePictureShownAndTellsHowLongItLasted)
{
    PictureWatch watch;
    watch.streamStarted(0);
    for (int64_t us = 0; us < kSecondUs; us += 40000) {
        watch.arrived(us);
        EXPECT_EQ(watch.shown(us), std::nullopt);
    }
    // At 5 s the last shown picture (at 960 ms) is more than 3 s old.
    ASSERT_TRUE(watch.lossBegins(5 * kSecondUs));
    watch.streamStarted(12 * kSecondUs); // a reconnect: the loss goes on
    EXPECT_TRUE(watch.inLoss());
    // Already in a loss, so lossBegins does not report again.
    EXPECT_FALSE(watch.lossBegins(20 * kSecondUs));
    // The length is measured from the last picture shown before the loss: 20.96 s - 0.96 s = 20 s,
    // not from the 5 s at which the loss was reported.
    EXPECT_EQ(watch.shown(20 * kSecondUs + 960000), 20 * kSecondUs);
    EXPECT_FALSE(watch.inLoss());
}

TEST(PictureWatchTest, TheHostsStopForgetsTheLossAndTheCamerasInterval)
{
    PictureWatch watch;
    watch.streamStarted(0);
    for (int64_t us = 0; us <= 10 * kSecondUs; us += 5 * kSecondUs) {
        watch.arrived(us);
        watch.shown(us);
    }
    // Pictures at 0, 5 and 10 s give a 5 s interval, and three of them give 15 s.
    ASSERT_EQ(watch.staleUs(), 15 * kSecondUs);
    // 10 s + 15 s: the loss begins at 25 s.
    ASSERT_TRUE(watch.lossBegins(25 * kSecondUs));
    watch.forget();
    watch.streamStarted(30 * kSecondUs);
    EXPECT_FALSE(watch.inLoss());
    EXPECT_EQ(watch.staleUs(), PictureWatch::kMinStaleUs);
    // With the interval forgotten, the watch is back to the one-picture case, where no loss is
    // ever reported.
    EXPECT_FALSE(watch.lossBegins(60 * kSecondUs)) << "no interval known yet";
}

} // namespace
