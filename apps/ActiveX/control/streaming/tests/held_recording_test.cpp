// The hold of a recording lost with its stream, on a clock of the test's own: what is held through
// failed reconnects, what the host drops, and how much time a timed recording has left at the PLAY
// that resumes it.
#include "apps/ActiveX/control/streaming/held_recording.h"

#include <gtest/gtest.h>

namespace {

RecordingStart timed(int32_t seconds)
{
    RecordingStart start;
    start.firstEvent = makeDefaultEventRecord(EventRecordOwner::Control);
    start.durationSeconds = seconds;
    return start;
}

TEST(HeldRecording, AManualRecordingIsHeldOverFailedReconnectsUntilThePlayAndToldOncePerOutage)
{
    HeldRecording held;
    EXPECT_FALSE(held.hold(RecordingStart{})) << "the health check did not lose the stream";
    EXPECT_FALSE(held.release(0));

    held.expect(0);
    EXPECT_TRUE(held.hold(RecordingStart{}));
    for (int failedReconnect = 0; failedReconnect < 3; ++failedReconnect)
        EXPECT_FALSE(held.hold(std::nullopt));
    const std::optional<RecordingStart> resumed = held.release(3'600'000);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->durationSeconds, 0);
    EXPECT_FALSE(held.release(3'600'001)) << "resumed once";

    // Resumed without a picture and lost again: the same outage, not told again.
    held.expect(3'600'000);
    EXPECT_FALSE(held.hold(RecordingStart{}));
    ASSERT_TRUE(held.release(3'610'000));
    held.picturesCame();
    held.expect(3'620'000);
    EXPECT_TRUE(held.hold(RecordingStart{})) << "a new outage";
}

TEST(HeldRecording, OnlyTheHostDropsIt)
{
    HeldRecording held;
    held.expect(0);
    ASSERT_TRUE(held.hold(RecordingStart{}));
    held.drop();
    EXPECT_FALSE(held.hold(std::nullopt));
    EXPECT_FALSE(held.release(1000));

    // A recording that ended by itself before the stream was lost is not held.
    held.expect(0);
    EXPECT_FALSE(held.hold(std::nullopt));
    EXPECT_FALSE(held.hold(RecordingStart{})) << "no longer expected";
    EXPECT_FALSE(held.release(1000));
}

struct TimedCase {
    const char* name;
    int32_t leftAtLoss;
    int64_t playAtMs;   // the picture stopped at 0
    int32_t leftAtPlay; // 0: not resumed
};

constexpr TimedCase kTimedCases[] = {
    {"back in time", 60, 25'000, 35},
    {"back with less than a second left", 30, 29'500, 0},
    {"back after its end", 15, 25'000, 0},
};

TEST(HeldRecording, ATimedRecordingResumesWithTheTimeItHasLeftOrNotAtAll)
{
    for (const TimedCase& row : kTimedCases) {
        SCOPED_TRACE(row.name);
        HeldRecording held;
        held.expect(0);
        held.hold(timed(row.leftAtLoss));
        held.hold(std::nullopt);
        const std::optional<RecordingStart> resumed = held.release(row.playAtMs);
        if (row.leftAtPlay == 0) {
            EXPECT_FALSE(resumed);
            continue;
        }
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->durationSeconds, row.leftAtPlay);
        EXPECT_TRUE(resumed->firstEvent) << "with the event it began with";
    }
}

TEST(HeldRecording, AResumedTimedRecordingLostBeforeItsFirstPictureKeepsItsEnd)
{
    HeldRecording held;
    held.expect(0);
    held.hold(timed(60));
    const std::optional<RecordingStart> first = held.release(15'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->durationSeconds, 45);
    // No picture after that PLAY: ten seconds later the health check loses it again, as it stood.
    held.expect(15'000);
    held.hold(first);
    const std::optional<RecordingStart> second = held.release(40'000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->durationSeconds, 20);
}

} // namespace
