/*
 * Feeds camera times given in milliseconds to FrameTimeline and compares the placed times, case by
 * case with a fresh timeline. A second test checks that the measured interval follows a change of
 * rate.
 */
#include "apps/ActiveX/control/recording/frame_timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TimelineCase {
    const char* name;
    std::vector<int64_t> cameraMs;
    std::vector<int64_t> placedMs;
};

TEST(FrameTimeline, AJumpOfTheCamerasClockCountsAsTheIntervalMeasuredSoFar)
{
    // In "back by 10 s" the frame after 1080 is placed 40 ms on, at 1120, and later frames keep
    // their 40 ms steps from there.
    const TimelineCase cases[] = {
        {"steady frames keep their times", {1000, 1040, 1080, 1120}, {1000, 1040, 1080, 1120}},
        {"back by 10 s", {1000, 1040, 1080, -8880, -8840}, {1000, 1040, 1080, 1120, 1160}},
        {"on by 10 s", {1000, 1040, 1080, 11080, 11120}, {1000, 1040, 1080, 1120, 1160}},
        {"a pause of 2 s is taken as it is", {1000, 1040, 3040, 3080}, {1000, 1040, 3040, 3080}},
        {"more than 2 s is a jump", {1000, 1040, 3041, 3081}, {1000, 1040, 1080, 1120}},
        {"a jump before any interval is measured counts as the frame rate's",
         {1000, -9000, -8960},
         {1000, 1100, 1140}},
        {"frames of one time stamp stay together", {1000, 1040, 1040, 1080}, {1000, 1040, 1040, 1080}},
        {"a pause of 1 s does not become the interval",
         {1000, 1040, 1080, 2080, -7920},
         {1000, 1040, 1080, 2080, 2125}},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With a default interval of 100 ms, a jump before anything is measured steps 100 ms: 1000
        // becomes 1100.
        FrameTimeline timeline(100'000);
        std::vector<int64_t> placed;
        for (int64_t ms : c.cameraMs)
            placed.push_back(timeline.place(ms * 1000) / 1000);
        EXPECT_EQ(placed, c.placedMs);
    }
}

TEST(FrameTimeline, TheIntervalFollowsACameraThatChangesItsRate)
{
    FrameTimeline timeline(100'000);
    int64_t time = 0;
    for (int i = 0; i < 50; ++i)
        timeline.place(time += 40'000);
    EXPECT_EQ(timeline.intervalUs(), 40'000);
    // The rate drops from one frame every 40 ms to one every 100 ms.
    for (int i = 0; i < 50; ++i)
        timeline.place(time += 100'000);
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000);
    timeline.setDefaultInterval(66'666);
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000) << "a measured interval stays";
}

} // namespace
