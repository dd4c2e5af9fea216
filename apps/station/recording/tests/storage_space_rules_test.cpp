// The storage-space manager's reserve, its test of a full media path and its choice of a path,
// on disks a provider of the test's own describes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/recording/storage_space_manager.h"
#include "apps/station/recording/tests/fake_task_clock.h"

namespace {

// The test's disks are described in MB; `query` multiplies by this factor to get bytes.
constexpr uint64_t MB = uint64_t(1) << 20;

struct Disk {
    uint64_t totalMB;
    uint64_t availableMB;
};

// The manager asks this fixture's `disks` map for space through `query`. The map persists across a
// test's rows and `setPath` overwrites entries in it.
class StorageSpaceRulesTest : public ::testing::Test {
protected:
    StorageSpaceRulesTest() { KLV::AppConfig::setInstance(config); }
    ~StorageSpaceRulesTest() override { config->release(); }

    // Media path index lies on the disk; no disk: the query fails; an empty name: no path.
    void setPath(int32_t index, const std::string& name, std::optional<Disk> disk)
    {
        config->setMediaPath(
            index, name.empty() ? L"" : (L"/disks/" + std::wstring(name.begin(), name.end())).c_str());
        // An empty name leaves the map untouched, so an older entry may remain there.
        if (!name.empty())
            disks["/disks/" + name] = disk;
    }
    void setReserve(uint32_t megabytes, uint32_t percent)
    {
        config->setReservedSpace(megabytes);
        config->setReservedSpacePercentage(percent);
    }
    std::optional<platform::fs::SpaceInfo> query(const std::string& path) const
    {
        const auto found = disks.find(path);
        // A path that is not in the map, or whose disk is none, makes the query fail.
        if (found == disks.end() || !found->second)
            return std::nullopt;
        // The last two fields both receive `availableMB`.
        return platform::fs::SpaceInfo{found->second->totalMB * MB, found->second->availableMB * MB,
                                       found->second->availableMB * MB};
    }

    TempHome home;
    KLV::AppConfig* config = KLV::AppConfig::create();
    std::map<std::string, std::optional<Disk>> disks;
    FakeTaskClock clock;
    // The deleter calls `stopAndDelete`. The last test releases the pointer so that it can make
    // that call itself.
    std::unique_ptr<StorageSpaceManager, void (*)(StorageSpaceManager*)> manager{
        StorageSpaceManager::create(0, clock, [this](const std::string& path) { return query(path); }),
        [](StorageSpaceManager* m) { m->stopAndDelete(); }};
};

// The reserve is the larger of the fixed MB and the percentage of the current path's disk size.
TEST_F(StorageSpaceRulesTest, ReserveIsTheLargerOfMegabytesAndTheCurrentDisksPercentage)
{
    struct Row {
        uint32_t megabytes, percent;
        std::optional<Disk> currentDisk;
        uint32_t reserve;
    };
    // Worked rows: 10 % of 100000 MB is 10000, which beats 500; 1 % of it is 1000, which loses to
    // 5000. With a percentage set but a disk that cannot be queried, the reserve is 0, not 500.
    const Row rows[] = {
        {0, 0, std::nullopt, 0},
        {500, 0, std::nullopt, 500},
        {500, 10, Disk{100000, 50000}, 10000},
        {5000, 1, Disk{100000, 50000}, 5000},
        {500, 10, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        // Path 0 is the current one in a freshly created manager.
        setPath(0, "current", row.currentDisk);
        EXPECT_EQ(manager->reserveMB(row.megabytes, row.percent), row.reserve)
            << row.megabytes << " MB, " << row.percent << " %";
    }
}

TEST_F(StorageSpaceRulesTest, APathIsFullAtMostItsDisksReservePlusTheExtraAboveIt)
{
    struct Row {
        const char* name;
        uint32_t megabytes, percent;
        std::string path;
        std::optional<Disk> disk;
        uint32_t extraMB;
        bool full;
    };
    // Worked rows: 550 free against a reserve of 500 is not full, but with 100 extra it is (550 ≤
    // 600). Exactly 500 free counts as full. 10 % of 100000 is 10000, above 9999 free, so that
    // path is full, while 10 % of 10000 is 1000.
    const Row rows[] = {
        {"550 free, reserve 500, keeping the path", 500, 0, "a", Disk{100000, 550}, 0, false},
        {"550 free, reserve 500, choosing a path", 500, 0, "a", Disk{100000, 550}, 100, true},
        {"exactly the reserve left", 500, 0, "a", Disk{100000, 500}, 0, true},
        {"an empty path", 500, 0, "", std::nullopt, 0, true},
        {"a disk that cannot be queried", 500, 0, "a", std::nullopt, 0, false},
        {"2^52 bytes free is no answer", 0xFFFFFFFF, 0, "a", Disk{uint64_t(1) << 33, uint64_t(1) << 32}, 100,
         false},
        {"10 % of 100,000 MB", 100, 10, "a", Disk{100000, 9999}, 0, true},
        {"10 % of 10,000 MB", 100, 10, "a", Disk{10000, 9999}, 0, false},
    };
    for (const Row& row : rows) {
        setReserve(row.megabytes, row.percent);
        // Path 1 is tested while path 0 stays current, so the percentage comes from path 1's own
        // disk.
        setPath(1, row.path, row.disk);
        EXPECT_EQ(manager->isPathFull(1, row.extraMB), row.full) << row.name;
    }
}

TEST_F(StorageSpaceRulesTest, EachPathIsJudgedByThePercentageOfItsOwnDisk)
{
    setReserve(0, 10);
    // 10 % of 100000 is 10000, above the 9000 free, so `big` is full; on `small` the reserve is
    // 1000 and it is not.
    setPath(0, "big", Disk{100000, 9000});
    setPath(1, "small", Disk{10000, 9000});
    for (int32_t current : {0, 1}) {
        ASSERT_TRUE(manager->setCurrentPath(current));
        EXPECT_TRUE(manager->isPathFull(0, 0)) << "current " << current;
        EXPECT_FALSE(manager->isPathFull(1, 0)) << "current " << current;
    }
    // The controls' limit keeps the current path's disk.
    EXPECT_EQ(manager->reserveMB(0, 10), 1000u);
}

TEST_F(StorageSpaceRulesTest, AFreePathIsChosenRoundRobinAfterTheCurrentOne)
{
    struct Row {
        const char* name;
        // Per path: 'f' full, 'r' room, '-' empty.
        const char* paths;
        int32_t current;
        bool forceNext;
        int32_t chosen;
    };
    const Row rows[] = {
        {"the current path while it has room", "rrrrr", 2, false, 2},
        {"forced on to the next", "rrrrr", 2, true, 3},
        {"the current path full", "rrfrr", 2, false, 3},
        {"round the end, past empty and full paths", "-rf-f", 2, false, 1},
        {"never the current one when forced", "ffrff", 2, true, -1},
        {"none has room", "f-f-f", 0, false, -1},
    };
    // Against a 100 MB reserve, 'f' has 150 MB free and 'r' has 250 MB. Both exceed the reserve,
    // but only 'r' also exceeds the reserve plus 100, which is why row three moves off a current
    // path with 150 free.
    setReserve(100, 0);
    for (const Row& row : rows) {
        for (int32_t index = 0; index < 5; ++index) {
            const char kind = row.paths[index];
            // Empty slots still pass a disk, but `setPath` ignores it for an empty name.
            setPath(index, kind == '-' ? "" : std::string(1, char('a' + index)),
                    Disk{100000, kind == 'r' ? 250u : 150u});
        }
        ASSERT_TRUE(manager->setCurrentPath(row.current));
        // The search runs forward from the current path and wraps round. In "-rf-f" from path 2 it
        // skips 3, 4 and 0 and lands on 1; with no candidate it returns -1.
        EXPECT_EQ(manager->findFreePath(row.forceNext), row.chosen) << row.name;
    }
    // Only indices 0 to 4 are accepted.
    EXPECT_FALSE(manager->setCurrentPath(5));
    EXPECT_FALSE(manager->setCurrentPath(-1));
}

TEST_F(StorageSpaceRulesTest, StopAndDeleteReturnsWhileTheManagerWaitsBetweenChecks)
{
    ASSERT_TRUE(manager->start());
    // The clock is moved and one task is awaited to settle, so the manager sits in its wait
    // between checks.
    ASSERT_TRUE(clock.setAndSettle(1000, 1));
    // `release` hands the pointer over so that the deleter does not call `stopAndDelete` a second
    // time.
    EXPECT_TRUE(manager.release()->stopAndDelete());
}

} // namespace
