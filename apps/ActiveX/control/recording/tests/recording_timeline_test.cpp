#include "apps/ActiveX/control/recording/frame_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFrameUs = 40'000; // 25 frames a second
constexpr int64_t kSecond = 1'000'000;

struct Frame {
    int64_t cameraUs;
    int64_t arrivalUs;
};

// Of the moment a picture was taken, microseconds since the stream began.
using Shift = std::function<int64_t(int64_t takenUs)>;

// A camera of 25 pictures a second on a wall clock, seen through a network 20 ms long on a steady
// clock of ours: the camera's clock moved by cameraShift, each picture delayed further by
// networkDelay (either may be left out). Pictures taken while missing(taken) are never sent.
std::vector<Frame> stream(int64_t lengthUs, const Shift& cameraShift, const Shift& networkDelay = {},
                          const std::function<bool(int64_t)>& missing = {})
{
    std::vector<Frame> frames;
    for (int64_t taken = 0; taken < lengthUs; taken += kFrameUs) {
        if (missing && missing(taken))
            continue;
        frames.push_back({1'700'000'000 * kSecond + taken + (cameraShift ? cameraShift(taken) : 0),
                          5 * kSecond + taken + 20'000 + (networkDelay ? networkDelay(taken) : 0)});
    }
    return frames;
}

std::vector<int64_t> placeAll(FrameTimeline& timeline, const std::vector<Frame>& frames)
{
    std::vector<int64_t> placed;
    for (const Frame& frame : frames)
        placed.push_back(timeline.place(frame.cameraUs, frame.arrivalUs));
    return placed;
}

// A few milliseconds of everyday jitter, the same on every run.
int64_t everydayJitter(int64_t takenUs)
{
    return (takenUs / kFrameUs * 7919) % 13 * 1000;
}

struct StepCase {
    const char* name;
    int64_t stepUs;
    // When the sender reports follow the step, the media time steps back this long after it;
    // 0 when the step stays.
    int64_t followedAfterUs;
};

// Whatever a step of the camera's clock, and whether the reports follow it or not: no frame is
// placed more than two intervals after the one before it, and the time line ends with the
// arrival.
TEST(FrameTimeline, AStepOfTheCamerasClockLeavesTheTimeLineWithTheArrival)
{
    const StepCase cases[] = {
        {"+0.3 s, stays", 300'000, 0},
        {"-0.3 s, stays", -300'000, 0},
        {"+0.3 s, reports follow 1 s later", 300'000, 1 * kSecond},
        {"-0.3 s, reports follow 5 s later", -300'000, 5 * kSecond},
        {"+1.5 s, stays", 1'500'000, 0},
        {"-1.5 s, stays", -1'500'000, 0},
        {"+1.5 s, reports follow 2 s later", 1'500'000, 2 * kSecond},
        {"-1.5 s, reports follow 3 s later", -1'500'000, 3 * kSecond},
        {"+3 s, stays", 3 * kSecond, 0},
        {"-3 s, stays", -3 * kSecond, 0},
        {"+3 s, reports follow 5 s later", 3 * kSecond, 5 * kSecond},
        {"-3 s, reports follow 1 s later", -3 * kSecond, 1 * kSecond},
        {"+10 s, stays", 10 * kSecond, 0},
        {"-10 s, stays", -10 * kSecond, 0},
        {"+10 s, reports follow 4 s later", 10 * kSecond, 4 * kSecond},
        {"-10 s, reports follow 2 s later", -10 * kSecond, 2 * kSecond},
    };
    constexpr int64_t kStepAt = 3 * kSecond;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shift = [&](int64_t taken) {
            const bool stepped =
                taken >= kStepAt && (c.followedAfterUs == 0 || taken < kStepAt + c.followedAfterUs);
            return stepped ? c.stepUs : 0;
        };
        const std::vector<Frame> frames = stream(12 * kSecond, shift, everydayJitter);
        FrameTimeline timeline(kFrameUs);
        const std::vector<int64_t> placed = placeAll(timeline, frames);
        int64_t shortest = INT64_MAX, longest = 0;
        for (size_t i = 1; i < placed.size(); ++i) {
            shortest = std::min(shortest, placed[i] - placed[i - 1]);
            longest = std::max(longest, placed[i] - placed[i - 1]);
        }
        EXPECT_GT(shortest, 0);
        EXPECT_LE(longest, 2 * kFrameUs);
        const int64_t placedSpan = placed.back() - placed.front();
        const int64_t arrivedSpan = frames.back().arrivalUs - frames.front().arrivalUs;
        EXPECT_LE(std::abs(placedSpan - arrivedSpan), 2 * kFrameUs);
    }
}

// The least delay creeps up with a camera whose clock runs slow, so that a small step after a long
// while is still told from the arrival.
TEST(FrameTimeline, AStepIsToldAfterALongWhileOfACameraClockThatRunsSlow)
{
    constexpr int64_t kStepAt = 600 * kSecond;
    const auto slowThenStepped = [](int64_t taken) {
        return -taken / 2000 + (taken >= kStepAt ? 300'000 : 0); // 500 ppm slow
    };
    const std::vector<Frame> frames = stream(kStepAt + 5 * kSecond, slowThenStepped);
    FrameTimeline timeline(kFrameUs);
    const std::vector<int64_t> placed = placeAll(timeline, frames);
    const size_t stepped = size_t(kStepAt / kFrameUs);
    EXPECT_LE(placed[stepped] - placed[stepped - 1], 2 * kFrameUs);
}

struct KeptCase {
    const char* name;
    Shift cameraShift;
    Shift networkDelay;
    std::function<bool(int64_t)> missing;
};

// Jitter only ever delays a frame, and a pause is as long on the camera's clock as on ours: the
// camera's own times are kept, step for step.
TEST(FrameTimeline, JitterAndRealPausesKeepTheCamerasTimes)
{
    const auto lateThenBurst = [](int64_t from, int64_t until) {
        return [=](int64_t taken) { return taken >= from && taken < until ? until - taken : 0; };
    };
    const auto missingBetween = [](int64_t from, int64_t until) {
        return [=](int64_t taken) { return taken >= from && taken < until; };
    };
    const KeptCase cases[] = {
        {"everyday jitter", {}, everydayJitter, {}},
        {"pictures stamped a few ms off their frame times", everydayJitter, {}, {}},
        {"late by up to 300 ms, then a burst", {}, lateThenBurst(4 * kSecond, 4'300'000), {}},
        {"the first frames late by up to 300 ms, then a burst", {}, lateThenBurst(0, 300'000), {}},
        {"late by up to 300 ms again and again",
         {},
         [](int64_t taken) { return 300'000 - taken % kSecond * 3 / 10; },
         {}},
        {"a pause of 1 s", {}, {}, missingBetween(4 * kSecond, 5 * kSecond)},
        {"a pause of 2 s", {}, everydayJitter, missingBetween(4 * kSecond, 5'960'000)},
        {"a pause of 0.5 s that ends in late frames",
         {},
         lateThenBurst(4'500'000, 4'800'000),
         missingBetween(4 * kSecond, 4'500'000)},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = stream(12 * kSecond, c.cameraShift, c.networkDelay, c.missing);
        // The frame rate is not known ahead: the first steps cannot lean on it.
        FrameTimeline timeline(100'000);
        const std::vector<int64_t> placed = placeAll(timeline, frames);
        size_t kept = 0;
        while (kept < placed.size() && placed[kept] - placed[0] == frames[kept].cameraUs - frames[0].cameraUs)
            ++kept;
        EXPECT_EQ(kept, placed.size()) << "the frames from this one on are moved";
    }
}

struct TimelineCase {
    const char* name;
    std::vector<int64_t> cameraMs;
    std::vector<int64_t> arrivalMs;
    std::vector<int64_t> placedMs;
};

TEST(FrameTimeline, AStepFollowsTheFrameBeforeByTheTimeBetweenTheirArrivalsAtLeastAnInterval)
{
    const TimelineCase cases[] = {
        {"steady frames keep their times",
         {1000, 1040, 1080, 1120},
         {0, 40, 80, 120},
         {1000, 1040, 1080, 1120}},
        {"back by 10 s",
         {1000, 1040, 1080, -8880, -8840},
         {0, 40, 80, 120, 160},
         {1000, 1040, 1080, 1120, 1160}},
        {"a step before any interval is measured counts as the frame rate's",
         {1000, -9000, -8960},
         {0, 40, 80},
         {1000, 1100, 1140}},
        {"a step that comes with a pause keeps the pause",
         {1000, 1040, 1080, 11080, 11120},
         {0, 40, 80, 1080, 1120},
         {1000, 1040, 1080, 2080, 2120}},
        {"frames of one time stamp stay together",
         {1000, 1040, 1040, 1080},
         {0, 40, 41, 80},
         {1000, 1040, 1040, 1080}},
        {"a pause over 2 s counts as one interval, as the sound has no such pause",
         {1000, 1040, 1080, 6080, 6120},
         {0, 40, 80, 5080, 5120},
         {1000, 1040, 1080, 1120, 1160}},
        {"so does a step with such a pause",
         {1000, 1040, 1080, -8920, -8880},
         {0, 40, 80, 5080, 5120},
         {1000, 1040, 1080, 1120, 1160}},
        {"a pause of 1 s does not become the interval",
         {1000, 1040, 1080, 2080, -7920},
         {0, 40, 80, 1080, 1100},
         {1000, 1040, 1080, 2080, 2125}},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimeline timeline(100'000);
        std::vector<int64_t> placed;
        for (size_t i = 0; i < c.cameraMs.size(); ++i)
            placed.push_back(timeline.place(c.cameraMs[i] * 1000, c.arrivalMs[i] * 1000) / 1000);
        EXPECT_EQ(placed, c.placedMs);
    }
}

TEST(FrameTimeline, ARestartedTimeLineBeginsAtTheCamerasTime)
{
    FrameTimeline timeline(kFrameUs);
    timeline.place(1'000'000, 0);
    timeline.place(1'040'000, 40'000);
    timeline.restart();
    // A camera time that goes back is no step for the first frame of a new recording.
    EXPECT_EQ(timeline.place(500'000, 80'000), 500'000);
    EXPECT_EQ(timeline.place(540'000, 120'000), 540'000);
}

TEST(FrameTimeline, TheIntervalFollowsACameraThatChangesItsRate)
{
    FrameTimeline timeline(100'000);
    int64_t time = 0;
    for (int i = 0; i < 50; ++i) {
        time += 40'000;
        timeline.place(time, time);
    }
    EXPECT_EQ(timeline.intervalUs(), 40'000);
    for (int i = 0; i < 50; ++i) {
        time += 100'000;
        timeline.place(time, time);
    }
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000);
    timeline.setDefaultInterval(66'666);
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000) << "a measured interval stays";
}

} // namespace
