#include "apps/ActiveX/control/recording/recording_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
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

// A camera of a picture every intervalUs (25 a second unless told) on a wall clock, seen through a
// network 20 ms long on a steady clock of ours: the camera's clock moved by cameraShift, each
// picture delayed further by networkDelay (either may be left out). Pictures taken while
// missing(taken) are never sent.
std::vector<Frame> stream(int64_t lengthUs, const Shift& cameraShift, const Shift& networkDelay = {},
                          const std::function<bool(int64_t)>& missing = {}, int64_t intervalUs = kFrameUs)
{
    std::vector<Frame> frames;
    for (int64_t taken = 0; taken < lengthUs; taken += intervalUs) {
        if (missing && missing(taken))
            continue;
        frames.push_back({1'700'000'000 * kSecond + taken + (cameraShift ? cameraShift(taken) : 0),
                          5 * kSecond + taken + 20'000 + (networkDelay ? networkDelay(taken) : 0)});
    }
    return frames;
}

std::vector<int64_t> placeAll(RecordingTimeline& timeline, const std::vector<Frame>& frames)
{
    std::vector<int64_t> placed;
    for (const Frame& frame : frames)
        placed.push_back(timeline.placePicture(frame.cameraUs, frame.arrivalUs));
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
TEST(RecordingTimeline, AStepOfTheCamerasClockLeavesTheTimeLineWithTheArrival)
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
        RecordingTimeline timeline(kFrameUs);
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
TEST(RecordingTimeline, AStepIsToldAfterALongWhileOfACameraClockThatRunsSlow)
{
    constexpr int64_t kStepAt = 600 * kSecond;
    const auto slowThenStepped = [](int64_t taken) {
        return -taken / 2000 + (taken >= kStepAt ? 300'000 : 0); // 500 ppm slow
    };
    const std::vector<Frame> frames = stream(kStepAt + 5 * kSecond, slowThenStepped);
    RecordingTimeline timeline(kFrameUs);
    const std::vector<int64_t> placed = placeAll(timeline, frames);
    const size_t stepped = size_t(kStepAt / kFrameUs);
    EXPECT_LE(placed[stepped] - placed[stepped - 1], 2 * kFrameUs);
}

struct KeptCase {
    const char* name;
    Shift cameraShift;
    Shift networkDelay;
    std::function<bool(int64_t)> missing;
    int64_t intervalUs = kFrameUs;
};

// Jitter only ever delays a frame, and a pause is as long on the camera's clock as on ours: the
// camera's own times are kept, step for step, however long the pause and however slow the camera.
TEST(RecordingTimeline, JitterAndRealPausesKeepTheCamerasTimes)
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
        {"pauses of 3 and 8 s",
         {},
         everydayJitter,
         [=](int64_t taken) {
             return missingBetween(2 * kSecond, 5 * kSecond)(taken) ||
                    missingBetween(6 * kSecond, 14 * kSecond)(taken);
         }},
        {"a picture every 3 s", {}, {}, {}, 3 * kSecond},
        {"a picture every 5 s, late by up to a second",
         {},
         [](int64_t taken) { return taken / (5 * kSecond) * 7919 % 1000 * 1000; },
         {},
         5 * kSecond},
        {"5 a second, the first late by 500 ms and the next ones in a burst",
         {},
         lateThenBurst(0, 500'000),
         {},
         200'000},
        {"5 a second, held up for 2 s and the backlog coming at twice the rate",
         {},
         [](int64_t taken) {
             return taken < 4 * kSecond ? std::max<int64_t>(2 * kSecond - taken / 2, 0) : 0;
         },
         {},
         200'000},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = stream(std::max(12 * kSecond, 12 * c.intervalUs), c.cameraShift,
                                                 c.networkDelay, c.missing, c.intervalUs);
        // The frame rate is not known ahead: the first steps cannot lean on it.
        RecordingTimeline timeline(100'000);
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

TEST(RecordingTimeline, AStepGoesWhereItsArrivalPutsItAtLeastAnIntervalOn)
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
        // A step goes where its arrival puts it, as the least delay allows, which may have crept up
        // a millisecond a second.
        {"a step that comes with a pause keeps the pause",
         {1000, 1040, 1080, 11080, 11120},
         {0, 40, 80, 1080, 1120},
         {1000, 1040, 1080, 2079, 2119}},
        {"frames of one time stamp stay together",
         {1000, 1040, 1040, 1080},
         {0, 40, 41, 80},
         {1000, 1040, 1040, 1080}},
        {"a pause of 5 s stays",
         {1000, 1040, 1080, 6080, 6120},
         {0, 40, 80, 5080, 5120},
         {1000, 1040, 1080, 6080, 6120}},
        {"a step back with such a pause keeps the pause",
         {1000, 1040, 1080, -8920, -8880},
         {0, 40, 80, 5080, 5120},
         {1000, 1040, 1080, 6075, 6115}},
        {"a pause of 1 s does not become the interval",
         {1000, 1040, 1080, 2080, -7920},
         {0, 40, 80, 1080, 1100},
         {1000, 1040, 1080, 2080, 2120}},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTimeline timeline(100'000);
        std::vector<int64_t> placed;
        for (size_t i = 0; i < c.cameraMs.size(); ++i)
            placed.push_back(timeline.placePicture(c.cameraMs[i] * 1000, c.arrivalMs[i] * 1000) / 1000);
        EXPECT_EQ(placed, c.placedMs);
    }
}

TEST(RecordingTimeline, ARestartedTimeLineBeginsAtTheCamerasTime)
{
    RecordingTimeline timeline(kFrameUs);
    timeline.placePicture(1'000'000, 0);
    timeline.placePicture(1'040'000, 40'000);
    timeline.restart();
    // A camera time that goes back is no step for the first frame of a new recording.
    EXPECT_EQ(timeline.placePicture(500'000, 80'000), 500'000);
    EXPECT_EQ(timeline.placePicture(540'000, 120'000), 540'000);
}

TEST(RecordingTimeline, TheIntervalFollowsACameraThatChangesItsRate)
{
    RecordingTimeline timeline(100'000);
    int64_t time = 0;
    for (int i = 0; i < 50; ++i) {
        time += 40'000;
        timeline.placePicture(time, time);
    }
    EXPECT_EQ(timeline.intervalUs(), 40'000);
    for (int i = 0; i < 50; ++i) {
        time += 100'000;
        timeline.placePicture(time, time);
    }
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000);
    timeline.setDefaultInterval(66'666);
    EXPECT_NEAR(double(timeline.intervalUs()), 100'000, 1'000) << "a measured interval stays";
}

// The order a camera sends pictures in that it shows in the order 0, 1, 2, ...: each reference
// picture before the bFrames pictures shown ahead of it; with a pyramid, the middle one of those
// before the others. With openStart the stream begins at a reference picture whose first B-pictures
// are shown ahead of it (a group of pictures that refers to an earlier one).
std::vector<int64_t> sendingOrder(int64_t pictures, int64_t bFrames, bool pyramid, bool openStart)
{
    std::vector<int64_t> order;
    if (!openStart)
        order.push_back(0);
    for (int64_t reference = bFrames + 1; reference < pictures; reference += bFrames + 1) {
        order.push_back(reference);
        const size_t first = order.size();
        for (int64_t shown = reference - bFrames; shown < reference; ++shown)
            order.push_back(shown);
        if (pyramid && bFrames >= 3) {
            const auto middle = order.begin() + int64_t(first) + bFrames / 2;
            std::rotate(order.begin() + int64_t(first), middle, middle + 1);
        }
    }
    return order;
}

// What the camera says a picture of sendingOrder is.
RecordingTimeline::Picture kindOf(int64_t shown, int64_t bFrames)
{
    return shown % (bFrames + 1) == 0 ? RecordingTimeline::Picture::Reference
                                      : RecordingTimeline::Picture::ShownAhead;
}

// Pictures sent out of their order keep their times: a B-picture goes back against the reference
// picture sent before it, which is no step of the camera's clock.
TEST(RecordingTimeline, PicturesSentOutOfTheirOrderKeepTheirTimes)
{
    struct Case {
        const char* name;
        int64_t bFrames;
        bool pyramid;
        bool openStart;
        Shift networkDelay;
        int64_t intervalUs = kFrameUs;
    };
    const Case cases[] = {
        {"two B-pictures", 2, false, false, {}},
        {"two B-pictures, everyday jitter", 2, false, false, everydayJitter},
        {"three B-pictures in a pyramid", 3, true, false, everydayJitter},
        {"one B-picture, the first group referring to an earlier one", 1, false, true, {}},
        {"two B-pictures, a picture every 2 s", 2, false, false, everydayJitter, 2 * kSecond},
        {"two B-pictures, late by up to 300 ms again and again", 2, false, false,
         [](int64_t taken) { return 300'000 - taken % kSecond * 3 / 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTimeline timeline(100'000);
        std::vector<int64_t> shownAt;
        int64_t sentUs = 0;
        for (const int64_t shown : sendingOrder(600, c.bFrames, c.pyramid, c.openStart)) {
            const int64_t takenUs = shown * c.intervalUs;
            // A reference picture goes when it is taken, the B-pictures shown ahead of it right after.
            sentUs = std::max(sentUs + 1000, takenUs);
            const int64_t cameraUs = 1'700'000'000 * kSecond + takenUs;
            const int64_t arrivalUs = sentUs + 20'000 + (c.networkDelay ? c.networkDelay(sentUs) : 0);
            shownAt.push_back(timeline.placePicture(cameraUs, arrivalUs, kindOf(shown, c.bFrames)) -
                              cameraUs);
        }
        EXPECT_EQ(std::count(shownAt.begin(), shownAt.end(), shownAt.front()), std::ssize(shownAt))
            << "pictures moved off the camera's time";
        EXPECT_EQ(timeline.reorderedPictures(), c.bFrames);
    }
}

// Nothing a camera sends wears the guards down: neither an outage nor a slow start leaves an
// interval behind that lets a later step place a picture far ahead of its arrival.
TEST(RecordingTimeline, AnOutageOrASlowStartLeavesNoLongIntervalBehind)
{
    struct Case {
        const char* name;
        std::vector<int64_t> cameraMs;
        std::vector<int64_t> arrivalMs;
    };
    const auto steady = [](int64_t fromMs, int64_t count, int64_t stepMs) {
        std::vector<int64_t> times;
        for (int64_t i = 0; i < count; ++i)
            times.push_back(fromMs + i * stepMs);
        return times;
    };
    const auto joined = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"a 30 s outage after the first picture, a step back of 1 s five pictures later",
         joined({1000}, joined(steady(31'000, 5, 40), steady(31'000 - 1000 + 5 * 40, 50, 40))),
         joined({0}, joined(steady(30'000, 5, 40), steady(30'200, 50, 40)))},
        {"a picture every 5 s for 20 s, then 25 a second and a step back of 1 s",
         joined(steady(1000, 5, 5000), joined(steady(26'000, 5, 40), steady(26'000 - 1000 + 5 * 40, 50, 40))),
         joined(steady(0, 5, 5000), joined(steady(25'000, 5, 40), steady(25'200, 50, 40)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTimeline timeline(kFrameUs);
        int64_t worstAheadUs = 0;
        for (size_t i = 0; i < c.cameraMs.size(); ++i) {
            const int64_t placedUs = timeline.placePicture(c.cameraMs[i] * 1000, c.arrivalMs[i] * 1000);
            // The camera's clock and ours were 1 s apart at the start.
            worstAheadUs = std::max(worstAheadUs, placedUs - 1'000'000 - c.arrivalMs[i] * 1000);
        }
        EXPECT_LE(worstAheadUs, RecordingTimeline::kAheadOfArrivalUs);
    }
}

// An hour of each kind of camera, drawn at random (seeded): no picture is placed further from its
// arrival than the network's jitter and the step rule allow, and a camera whose clock runs 0.1 %
// fast or slow against ours keeps its own time throughout.
TEST(RecordingTimeline, TheGuardsHoldForAnHourOfEveryKindOfCamera)
{
    enum class Kind { Reordering, Stepping, FastClock, SlowClock, Jittery, Slow };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {{"reordering", Kind::Reordering}, {"stepping", Kind::Stepping},
                          {"fast clock", Kind::FastClock},  {"slow clock", Kind::SlowClock},
                          {"jittery", Kind::Jittery},       {"slow", Kind::Slow}};
    constexpr int64_t kHour = 3600 * kSecond;
    constexpr int64_t kNetworkUs = 20'000;
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            const auto uniform = [&](int64_t from, int64_t to) {
                return std::uniform_int_distribution<int64_t>(from, to)(random);
            };
            const int64_t intervalUs =
                c.kind == Kind::Slow ? uniform(1, 5) * kSecond : uniform(33'000, 100'000);
            const int64_t bFrames = c.kind == Kind::Reordering ? uniform(1, 3) : 0;
            const int64_t jitterUs = c.kind == Kind::Jittery ? 300'000 : 5'000;
            const std::vector<int64_t> order = sendingOrder(kHour / intervalUs, bFrames, bFrames == 3, false);
            RecordingTimeline timeline(100'000);
            int64_t clockUs = 1'700'000'000 * kSecond; // the camera's clock less the true time
            int64_t nextStepUs = uniform(10, 300) * kSecond;
            int64_t worstAheadUs = 0, worstBehindUs = 0;
            int64_t sentUs = 0;
            int64_t firstOffsetUs = 0;
            int64_t moved = 0; // pictures placed off the camera's time
            for (size_t i = 0; i < order.size(); ++i) {
                const int64_t takenUs = order[i] * intervalUs;
                sentUs = std::max(sentUs + 1000, takenUs);
                if (c.kind == Kind::Stepping && sentUs >= nextStepUs) {
                    clockUs +=
                        uniform(0, 1) ? uniform(200'000, 600 * kSecond) : -uniform(200'000, 600 * kSecond);
                    nextStepUs += uniform(10, 300) * kSecond;
                }
                const int64_t driftUs = c.kind == Kind::FastClock   ? takenUs / 1000
                                        : c.kind == Kind::SlowClock ? -takenUs / 1000
                                                                    : 0;
                const int64_t arrivalUs = sentUs + kNetworkUs + uniform(0, jitterUs);
                const int64_t cameraUs = clockUs + takenUs + driftUs;
                const int64_t placedUs =
                    timeline.placePicture(cameraUs, arrivalUs, kindOf(order[i], bFrames));
                if (i == 0)
                    firstOffsetUs = placedUs - (arrivalUs - kNetworkUs);
                moved += placedUs != cameraUs;
                // How far the picture lies from where its arrival puts it, against the first one's.
                const int64_t aheadUs = placedUs - (arrivalUs - kNetworkUs) - firstOffsetUs;
                worstAheadUs = std::max(worstAheadUs, aheadUs);
                worstBehindUs = std::max(worstBehindUs, -aheadUs);
            }
            if (c.kind == Kind::FastClock || c.kind == Kind::SlowClock) {
                EXPECT_EQ(moved, 0);
                continue;
            }
            const int64_t toleranceUs = std::max(RecordingTimeline::kAheadOfArrivalUs, intervalUs * 3 / 2);
            EXPECT_LE(worstAheadUs, toleranceUs + intervalUs * (1 + bFrames) + jitterUs);
            EXPECT_LE(worstBehindUs, toleranceUs + intervalUs * (1 + bFrames) + jitterUs);
        }
    }
}

struct TrackSample {
    bool sound;
    int64_t cameraMs;
    int64_t arrivalMs;
    int64_t placedMs;
};

// The sound keeps the camera's time as the pictures do: a gap stays a gap and a step of the
// camera's clock is taken out of it too. The track that comes second takes the first one's way
// onto the time line, unless its time lies too far from its arrival to be on the same clock.
TEST(RecordingTimeline, TheSoundKeepsTheCamerasTimeAsThePicturesDo)
{
    struct Case {
        const char* name;
        std::vector<TrackSample> samples; // sound samples last 20 ms
    };
    const Case cases[] = {
        {"a gap of 500 ms in the sound stays",
         {{false, 1000, 0, 1000},
          {true, 1000, 5, 1000},
          {true, 1020, 25, 1020},
          {true, 1540, 545, 1540},
          {false, 1600, 600, 1600}}},
        {"sound that comes before the pictures keeps the camera's time too",
         {{true, 980, 0, 980}, {true, 1000, 20, 1000}, {false, 1000, 30, 1000}, {true, 1020, 40, 1020}}},
        {"a step back of the sound's clock is taken out: it follows by its arrival",
         {{false, 1000, 0, 1000},
          {true, 1000, 0, 1000},
          {true, 1020, 20, 1020},
          {true, -8960, 40, 1040},
          {true, -8940, 60, 1060}}},
        {"a step ahead of the sound's clock, once the delay is learnt, is taken out",
         {{true, 1000, 0, 1000},
          {true, 2000, 1000, 2000},
          {true, 12020, 1020, 2020},
          {true, 12040, 1040, 2040}}},
        {"the sound takes the pictures' way around a step of their clock",
         {{false, 1000, 0, 1000},
          {false, 1040, 40, 1040},
          {false, -8920, 80, 1080},
          {true, -8920, 80, 1080}}},
        {"sound on another clock than the pictures takes its arrival",
         {{false, 1000, 0, 1000}, {true, 3'601'000, 10, 1010}, {true, 3'601'020, 30, 1030}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTimeline timeline(40'000);
        std::vector<int64_t> placed, expected;
        for (const TrackSample& sample : c.samples) {
            const int64_t cameraUs = sample.cameraMs * 1000, arrivalUs = sample.arrivalMs * 1000;
            const int64_t placedUs = sample.sound ? timeline.placeSound(cameraUs, arrivalUs, 20'000)
                                                  : timeline.placePicture(cameraUs, arrivalUs);
            // The least delay creeps up a microsecond a millisecond.
            placed.push_back(std::llround(double(placedUs) / 1000));
            expected.push_back(sample.placedMs);
        }
        EXPECT_EQ(placed, expected);
    }
}

} // namespace
