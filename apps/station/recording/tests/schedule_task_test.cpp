// Recording schedules driven by the schedule task on a clock of the test's own, through the main
// window's viewers and their stand-in controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/rec_schedule_dao.h"
#include "apps/station/recording/schedule_task.h"
#include "apps/station/recording/tests/recording_station.h"
#include "platform/com/variant.h"

namespace {

using platform::com::Variant;

// Sets TZ for the test's lifetime.
class TimeZone {
public:
    // Keeps the earlier TZ, if there was one, so the destructor can put it back. tzset makes the C
    // library read the new zone before FakeTaskClock::localMs converts times.
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        if (old != nullptr)
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the saved zone, or removes TZ when none was set before, and rereads it.
    ~TimeZone()
    {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Plenty of room everywhere; besides, the stand-in controls never answer a recording status.
std::optional<platform::fs::SpaceInfo> roomyDisk(const std::string&)
{
    // Reports 1 TiB in each of the three fields.
    return platform::fs::SpaceInfo{uint64_t(1) << 40, uint64_t(1) << 40, uint64_t(1) << 40};
}

// A local time to move the clock to, and the exact StartScheduledRecord and StopRecord calls that
// viewer 1 must receive at that time.
struct Step {
    const char* localTime;
    const wchar_t* calls;
    // The control's answer from this step on: 1 accepts a start, 0 refuses it.
    int answer = 1;
};

// One scenario: the zone its local times are read in, the schedule text, and the steps in order.
struct ScheduleCase {
    const char* name;
    const char* zone;
    const wchar_t* entry; // minute,hour,day of month,month,weekday,duration
    std::vector<Step> steps;
};

// The station's clock starts at midnight of 2024-01-01 in the local zone, on roomyDisk.
class ScheduleTaskTest : public ::testing::Test {
protected:
    ScheduleTaskTest() : station(FakeTaskClock::localMs("2024-01-01 00:00:00"), roomyDisk) {}

    KLV::Channel& channel() { return *KLV::getChannel(1); }

    // Adds the stored entry to channel 1 as a new schedule.
    void addSchedule(const wchar_t* entry)
    {
        // Creates a schedule on channel 1, fills it from the text form and adds it. The text must
        // give exactly one entry.
        RecSchedule* schedule = channel().createRecSchedule(0);
        ASSERT_NE(schedule, nullptr);
        const auto entries = RecScheduleText::entries(entry);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(RecScheduleText::apply(entries[0], *schedule));
        ASSERT_TRUE(channel().addSchedule(schedule));
    }

    // Moves the clock and waits until both tasks have settled. It then returns only viewer 1's
    // start and stop calls since the last look, so any other member calls are ignored.
    std::wstring callsAt(const char* localTime)
    {
        EXPECT_TRUE(
            station.clock.setAndSettle(FakeTaskClock::localMs(localTime), RecordingStation::TaskCount))
            << localTime;
        return station.calls(1, {L"StartScheduledRecord", L"StopRecord"});
    }

    RecordingStation station;
};

TEST_F(ScheduleTaskTest, RulesStartAndStopRecordingAtTheirTimes)
{
    // In the expected starts, a weekday w shows up as 1 << w: Wednesday 3 gives 8, Monday 1 gives
    // 2 and Sunday 0 gives 1, while -1 stays -1. The stop follows from elapsed seconds, not from
    // the wall clock. For example, 01:30 plus 3600 s on the spring-forward day ends at 03:30, and
    // a start refused until 08:00:02 with 60 s stops at 08:01:02.
    const ScheduleCase cases[] = {
        {"daily at 08:00 for 30 minutes",
         "Europe/Berlin",
         L"0,8,-1,-1,-1,1800",
         {{"2024-06-12 07:59:59", L""},
          {"2024-06-12 08:00:00", L"StartScheduledRecord(\"\",-1,8,0,1800)\n"},
          {"2024-06-12 08:00:01", L""},
          {"2024-06-12 08:29:59", L""},
          {"2024-06-12 08:30:00", L"StopRecord()\n"},
          {"2024-06-12 08:30:01", L""}}},
        {"30 s at minute 15 of every hour, once in its minute",
         "Asia/Kolkata",
         L"15,-1,-1,-1,-1,30",
         {{"2024-06-12 10:15:00", L"StartScheduledRecord(\"\",-1,10,15,30)\n"},
          {"2024-06-12 10:15:29", L""},
          {"2024-06-12 10:15:30", L"StopRecord()\n"},
          {"2024-06-12 10:15:31", L""},
          {"2024-06-12 10:15:59", L""},
          {"2024-06-12 10:16:00", L""},
          {"2024-06-12 11:15:00", L"StartScheduledRecord(\"\",-1,11,15,30)\n"}}},
        {"30 s in any minute of hour 10, once in each minute",
         "UTC",
         L"-1,10,-1,-1,-1,30",
         {{"2024-06-12 10:00:00", L"StartScheduledRecord(\"\",-1,10,0,30)\n"},
          {"2024-06-12 10:00:30", L"StopRecord()\n"},
          {"2024-06-12 10:00:31", L""},
          {"2024-06-12 10:00:59", L""},
          {"2024-06-12 10:01:00", L"StartScheduledRecord(\"\",-1,10,1,30)\n"}}},
        {"hourly for an hour, starting again a second after its stop",
         "America/New_York",
         L"0,-1,-1,-1,-1,3600",
         {{"2024-06-12 09:00:00", L"StartScheduledRecord(\"\",-1,9,0,3600)\n"},
          {"2024-06-12 09:30:00", L""},
          {"2024-06-12 10:00:00", L"StopRecord()\n"},
          {"2024-06-12 10:00:01", L"StartScheduledRecord(\"\",-1,10,0,3600)\n"}}},
        {"Wednesdays at 23:30 for an hour, across midnight",
         "Europe/Berlin",
         L"30,23,-1,-1,3,3600",
         {{"2024-06-12 23:30:00", L"StartScheduledRecord(\"\",8,23,30,3600)\n"},
          {"2024-06-13 00:29:59", L""},
          {"2024-06-13 00:30:00", L"StopRecord()\n"},
          {"2024-06-13 23:30:00", L""}}},
        {"Mondays only",
         "Europe/Berlin",
         L"0,8,-1,-1,1,600",
         {{"2024-06-12 08:00:00", L""},
          {"2024-06-16 08:00:00", L""},
          {"2024-06-17 08:00:00", L"StartScheduledRecord(\"\",2,8,0,600)\n"}}},
        {"Sundays: bit 0 of the mask",
         "UTC",
         L"0,8,-1,-1,0,600",
         {{"2024-06-16 08:00:00", L"StartScheduledRecord(\"\",1,8,0,600)\n"}}},
        {"an hour from 01:30 on the spring-forward day ends at 03:30 summer time",
         "Europe/Berlin",
         L"30,1,-1,-1,-1,3600",
         {{"2024-03-31 01:30:00", L"StartScheduledRecord(\"\",-1,1,30,3600)\n"},
          {"2024-03-31 01:59:59", L""},
          {"2024-03-31 03:00:00", L""},
          {"2024-03-31 03:29:59", L""},
          {"2024-03-31 03:30:00", L"StopRecord()\n"}}},
        {"02:30 does not exist on the spring-forward day",
         "Europe/Berlin",
         L"30,2,-1,-1,-1,600",
         {{"2024-03-31 01:59:59", L""},
          {"2024-03-31 03:00:00", L""},
          {"2024-03-31 03:30:00", L""},
          {"2024-04-01 02:30:00", L"StartScheduledRecord(\"\",-1,2,30,600)\n"}}},
        {"a refused start of 60 s or more is tried again every second",
         "UTC",
         L"0,8,-1,-1,-1,60",
         {{"2024-06-12 08:00:00", L"StartScheduledRecord(\"\",-1,8,0,60)\n", 0},
          {"2024-06-12 08:00:01", L"StartScheduledRecord(\"\",-1,8,0,60)\n", 0},
          {"2024-06-12 08:00:02", L"StartScheduledRecord(\"\",-1,8,0,60)\n"},
          {"2024-06-12 08:00:03", L""},
          {"2024-06-12 08:01:01", L""},
          {"2024-06-12 08:01:02", L"StopRecord()\n"}}},
        {"a refused start under 60 s is not tried again in its minute",
         "UTC",
         L"0,8,-1,-1,-1,30",
         {{"2024-06-12 08:00:00", L"StartScheduledRecord(\"\",-1,8,0,30)\n", 0},
          {"2024-06-12 08:00:01", L""},
          {"2024-06-12 08:00:59", L""},
          {"2024-06-12 08:01:00", L""},
          {"2024-06-13 08:00:00", L"StartScheduledRecord(\"\",-1,8,0,30)\n"}}},
        {"duration 0 never stops by itself",
         "UTC",
         L"0,8,-1,-1,-1,0",
         {{"2024-06-12 08:00:00", L"StartScheduledRecord(\"\",-1,8,0,0)\n"},
          {"2024-06-12 09:00:00", L""},
          {"2024-06-13 08:00:00", L""}}},
    };

    // Each case sets its zone before adding its schedule, so the entry's hours are read in that
    // zone. At the end it removes the schedule and drains the call log, with no members kept, so
    // the next case starts from an empty log.
    for (const ScheduleCase& scheduleCase : cases) {
        SCOPED_TRACE(scheduleCase.name);
        TimeZone zone(scheduleCase.zone);
        addSchedule(scheduleCase.entry);
        for (const Step& step : scheduleCase.steps) {
            // Sets the answer before the clock moves, so a start made at this step gets it.
            fake_media_viewer::answer(station.viewer(1), Variant(int32_t(step.answer)));
            EXPECT_EQ(callsAt(step.localTime), step.calls) << step.localTime;
        }
        ASSERT_TRUE(channel().removeSchedule(0));
        station.calls(1, {});
    }
}

// The schedule has duration 0, so nothing but its removal can stop the recording.
TEST_F(ScheduleTaskTest, RemovingARunningScheduleStopsItsRecording)
{
    TimeZone zone("UTC");
    fake_media_viewer::answer(station.viewer(1), Variant(int32_t(1)));
    addSchedule(L"0,8,-1,-1,-1,0");
    EXPECT_EQ(callsAt("2024-06-12 08:00:00"), L"StartScheduledRecord(\"\",-1,8,0,0)\n");

    ASSERT_TRUE(channel().removeSchedule(0));
    // The stop is checked without moving the clock, so removing the schedule must send StopRecord
    // by itself.
    EXPECT_EQ(station.calls(1, {L"StartScheduledRecord", L"StopRecord"}), L"StopRecord()\n");
    EXPECT_EQ(callsAt("2024-06-12 08:00:01"), L"");
    EXPECT_EQ(callsAt("2024-06-13 08:00:00"), L"");
}

TEST_F(ScheduleTaskTest, StopAndDeleteReturnsWhileTheTaskWaitsForTheNextSecond)
{
    // A task of its own on the station's clock. Settling therefore waits for three tasks instead
    // of TaskCount.
    ScheduleTask* task = ScheduleTask::create(0, station.clock);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->start());
    ASSERT_TRUE(station.clock.setAndSettle(FakeTaskClock::localMs("2024-06-12 08:00:00"),
                                           RecordingStation::TaskCount + 1));
    // stopAndDelete has to return even though the task is waiting on the clock for the next
    // second.
    EXPECT_TRUE(task->stopAndDelete());
}

} // namespace
