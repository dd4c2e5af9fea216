// A channel's schedules through a real configuration file.
#include <gtest/gtest.h>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/tests/no_viewers.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/rec_schedule_dao.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"

#include <optional>

namespace {

// One schedule's fields in the order they are stored, with duration last. The test name treats -1
// as "any".
struct Rule {
    int32_t minute, hour, dayOfMonth, month, weekday, duration;
    bool operator==(const Rule&) const = default;
};

// Lets gtest print rules when a comparison of rule vectors fails.
std::ostream& operator<<(std::ostream& out, const Rule& rule)
{
    return out << rule.minute << ',' << rule.hour << ',' << rule.dayOfMonth << ',' << rule.month << ','
               << rule.weekday << ',' << rule.duration;
}

class RecScheduleStoreTest : public ::testing::Test {
protected:
    RecScheduleStoreTest()
    {
        KLV::AppObject::setInstance(&app);
        KLV::AppConfig::setInstance(config);
        recording.emplace(app, TaskClock::system()); // it works on the configuration set here
    }
    // The channels made by newChannel belong to the test and are released before the app shuts
    // down.
    ~RecScheduleStoreTest() override
    {
        for (KLV::Channel* channel : channels)
            channel->release();
        app.shutdown();
    }

    KLV::Channel* newChannel(int32_t number)
    {
        channels.push_back(KLV::Channel::create(number));
        return channels.back();
    }
    void store(const std::wstring& value)
    {
        // Writes the raw RecSchedule value in section CHANNEL1, where load finds channel 1's
        // schedules.
        ASSERT_TRUE(ConfigurationFile::open(nullptr)->writeString(L"CHANNEL1", L"RecSchedule", value));
    }
    std::wstring stored() const
    {
        // The <missing> default tells an absent key apart from an empty value, which a channel
        // without schedules must write.
        return ConfigurationFile::open(nullptr)->readWholeString(L"CHANNEL1", L"RecSchedule", L"<missing>");
    }
    static std::vector<Rule> rules(const KLV::Channel& channel)
    {
        std::vector<Rule> found;
        for (int32_t index = 0; index < channel.getScheduleCount(); ++index) {
            const RecSchedule* s = channel.getSchedule(index);
            found.push_back({s->getMinute(), s->getHour(), s->getDayOfMonth(), s->getMonth(), s->getWeekday(),
                             s->getDuration()});
        }
        return found;
    }
    std::vector<Rule> load()
    {
        // Each load fills a new channel 1, so schedules from earlier loads never mix into the
        // result.
        KLV::Channel* channel = newChannel(1);
        EXPECT_TRUE(RecScheduleDAO::getInstance()->load(channel, nullptr));
        return rules(*channel);
    }

    TempHome home;
    NoViewers viewers;
    KLV::AppObject app;
    KLV::AppConfig* config = KLV::AppConfig::create();
    std::optional<StationRecording> recording;
    std::vector<KLV::Channel*> channels;
};

TEST_F(RecScheduleStoreTest, MalformedEntriesAreDroppedAndOutOfRangeFieldsLoadAsAny)
{
    // Of the seven entries, three are dropped: the one with five fields, the empty one and the one
    // with seven fields. In the others, minute 70, month 0, hour 25, day 32, month 13 and weekday
    // 7 each load as -1. Duration -5 loads as 0, and the non-numeric x loads as 0.
    store(
        L"5,8,-1,-1,-1;70,8,-1,-1,-1,60;;0,8,1,0,-1,60;0,8,,-1,-1,-1,60;x,25,32,13,7,-5;0,8,-1,-1,-1,1800;");
    EXPECT_EQ(load(), (std::vector<Rule>{{-1, 8, -1, -1, -1, 60},
                                         {0, 8, 1, -1, -1, 60},
                                         {0, -1, -1, -1, -1, 0},
                                         {0, 8, -1, -1, -1, 1800}}));
}

TEST_F(RecScheduleStoreTest, SchedulesAreWrittenInListOrderJoinedBySemicolons)
{
    KLV::Channel* channel = newChannel(1);
    // The three rules cover a weekday, a fixed date and a minute of -1, each with its own
    // duration.
    for (const Rule& rule :
         {Rule{30, 8, -1, -1, 1, 3600}, Rule{0, -1, 15, 6, -1, 60}, Rule{-1, 23, -1, -1, 6, 0}}) {
        RecSchedule* schedule = channel->createRecSchedule(0);
        schedule->setMinute(rule.minute);
        schedule->setHour(rule.hour);
        schedule->setDayOfMonth(rule.dayOfMonth);
        schedule->setMonth(rule.month);
        schedule->setWeekday(rule.weekday);
        schedule->setDuration(rule.duration);
        ASSERT_TRUE(channel->addSchedule(schedule));
    }
    ASSERT_TRUE(RecScheduleDAO::getInstance()->save(channel, nullptr));
    // Entries are joined without a trailing semicolon.
    EXPECT_EQ(stored(), L"30,8,-1,-1,1,3600;0,-1,15,6,-1,60;-1,23,-1,-1,6,0");
    // Loading the saved value gives back the same rules in the same order.
    EXPECT_EQ(load(), rules(*channel));

    // A channel without schedules writes an empty value.
    ASSERT_TRUE(RecScheduleDAO::getInstance()->save(newChannel(1), nullptr));
    EXPECT_EQ(stored(), L"");
    EXPECT_TRUE(load().empty());
}

TEST_F(RecScheduleStoreTest, ShutDownReleasesTheChannelsWithTheirSchedules)
{
    KLV::Channel* channel = KLV::getChannel(1);
    // The registry's channel 1 gets one schedule; shutdown must release the channel and its
    // schedule, leaving the registry empty.
    ASSERT_TRUE(channel->addSchedule(channel->createRecSchedule(0)));
    app.shutdown();
    EXPECT_TRUE(KLV::getChannelRegistry().isEmpty());
}

TEST_F(RecScheduleStoreTest, AValueLongerThanAnyBufferLoadsWhole)
{
    // Entries of 18 characters: the one starting at 1008 would read "0,8,-1,-1,-1,36" when cut
    // at 1023 characters.
    std::wstring value;
    // Each entry takes 17 characters plus a semicolon, 18 in all. The loop stops at 112 entries
    // and 2015 characters, the first length of at least 2000.
    size_t entries = 0;
    while (value.size() < 2000) {
        value += (value.empty() ? L"" : L";") + std::wstring(L"0,8,-1,-1,-1,3600");
        ++entries;
    }
    // The 57th entry starts at 1008 = 56 × 18; this check keeps the comment above true.
    ASSERT_EQ(value.substr(1008, 17), L"0,8,-1,-1,-1,3600");
    store(value);
    const std::vector<Rule> loaded = load();
    // All 112 entries load, including the one that a cut at 1023 characters would spoil.
    EXPECT_EQ(loaded, std::vector<Rule>(entries, Rule{0, 8, -1, -1, -1, 3600}));
}

} // namespace
