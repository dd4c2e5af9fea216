#include "platform/base/process.h"
#include "platform/base/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/base/clock.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/thread.h"

namespace {

TEST(ProcessorLoadTest, ParsesStatLines)
{
    struct Row {
        const char* text;
        bool ok;
        uint64_t busy;
        uint64_t total;
    };
    const Row rows[] = {
        {"cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n", true, 150, 1000},
        {"cpu 1 2 3 4", true, 6, 10},
        {"cpu 1 2", false, 0, 0},
        {"intr 5 6 7 8", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& row : rows) {
        uint64_t busy = 0, total = 0;
        EXPECT_EQ(platform::sysinfo::ProcessorLoad::parse(row.text, busy, total), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(busy, row.busy);
            EXPECT_EQ(total, row.total);
        }
    }
}

TEST(ProcessorLoadTest, SamplesArePercentages)
{
    platform::sysinfo::ProcessorLoad load;
    for (int i = 0; i < 3; ++i) {
        auto percent = load.sample();
        ASSERT_TRUE(percent);
        EXPECT_GE(*percent, 0);
        EXPECT_LE(*percent, 100);
    }
}

TEST(ProcessorLoadTest, LoadOfTwoSamplesIsTheRoundedBusyShare)
{
    struct Row {
        const char* first;
        const char* second;
        int load;
    };
    // Aggregate lines: user nice system idle iowait irq softirq steal.
    const Row rows[] = {
        {"cpu 100 0 0 900 0 0 0 0", "cpu 150 0 0 950 0 0 0 0", 50},
        {"cpu 0 0 0 1000 0 0 0 0", "cpu 0 0 0 1300 0 0 0 0", 0},
        {"cpu 0 0 0 0 0 0 0 0", "cpu 300 0 100 0 0 0 0 0", 100},
        // 2 of 3 busy: 66.7 rounds up; waiting for input counts as idle.
        {"cpu 0 0 0 0 0 0 0 0", "cpu 1 0 1 0 1 0 0 0", 67},
        {"cpu 10 0 0 10 0 0 0 0", "cpu 10 0 0 10 0 0 0 0", 0}, // no time passed
        {"cpu 50 0 0 50 0 0 0 0", "cpu 40 0 0 70 0 0 0 0", 0}, // counters went back
    };
    for (const auto& row : rows) {
        platform::sysinfo::ProcessorLoad load;
        EXPECT_EQ(load.sample(row.first), 0) << "no earlier sample: " << row.first;
        EXPECT_EQ(load.sample(row.second), row.load) << row.first << " -> " << row.second;
    }

    // An unreadable text gives nothing and keeps the earlier sample.
    platform::sysinfo::ProcessorLoad load;
    load.sample("cpu 0 0 0 100");
    EXPECT_FALSE(load.sample("intr 1 2 3"));
    EXPECT_EQ(load.sample("cpu 25 0 0 175"), 25);
}

TEST(ProcessTest, StartsProgramWithArgumentsVerbatim)
{
    TempFolder folder;
    const std::filesystem::path root = folder.root();
    // An argument full of shell syntax reaches the program as it is: no shell is involved.
    const std::string odd = "name; $(echo x) `y` *";
    EXPECT_GT(platform::process::start("touch", {(root / odd).string()}), 0);
    const int64_t deadline = platform::tickMs() + 5000;
    while (!std::filesystem::exists(root / odd) && platform::tickMs() < deadline)
        platform::sleepMs(5);
    EXPECT_TRUE(std::filesystem::exists(root / odd));
    EXPECT_EQ(platform::process::start("/nonexistent/program", {}), -1);
}

} // namespace
