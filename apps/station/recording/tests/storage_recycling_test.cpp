// Recycling over real recording files in temporary media paths, entered in a real event database.
// Each media path lies on a disk of a fixed size that holds only the files under it, so deleting a
// file frees its room.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/storage_space_manager.h"
#include "apps/station/recording/tests/database_fixture.h"
#include "apps/station/recording/tests/fake_task_clock.h"
#include "apps/station/recording/tests/quota_disks.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/resources.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

namespace fs = std::filesystem;

// The members are initialised before the constructor body, so the manager already exists, on slot
// 0, with the disks' provider, when the config and engine are set up. The reserve is a fixed 100
// MB and overwriting is allowed.
class StorageRecyclingTest : public ::testing::Test {
protected:
    StorageRecyclingTest()
    {
        platform::ui::setResourceModule(&resources);
        KLV::AppConfig::setInstance(config);
        config->setConfigName(L"config.ini");
        CActiveObjectEngine::getInstance()->start();
        config->setReservedSpace(100);
        config->setReservedSpacePercentage(0);
        config->setArchiveOverwritable(true);
    }
    // The manager is stopped and deleted first, and the globals it could use are released after
    // it.
    ~StorageRecyclingTest() override
    {
        manager->stopAndDelete();
        CActiveObjectEngine::destroyInstance();
        KLV::freeChannelRegistry();
        KLV::LogDAO::destroyInstance();
        config->release();
        platform::ui::setResourceModule(nullptr);
    }

    // Media path index on a disk of diskMB.
    fs::path addMediaPath(int32_t index, uint64_t diskMB)
    {
        // Each path gets a disk of its own, counting only the files under it.
        const fs::path path = home.root() / ("disk" + std::to_string(index));
        disks.add(path, diskMB);
        config->setMediaPath(index, path.wstring().c_str());
        return path;
    }
    // Enters the recording into the event database with one event.
    static void enter(const fs::path& file)
    {
        // This counter is static and so shared by every call in the process, which gives each
        // entered event its own timestamp, starting at 1'600'000'001.
        static int32_t timestamp = 1'600'000'000;
        EventDatabase database;
        ASSERT_EQ(database.addEventMedia(eventRecord({.timestamp = ++timestamp}), file.c_str()), 0) << file;
    }
    // The recordings the event database holds, once the commands still queued have run.
    std::vector<std::string> databaseRecordings()
    {
        // The engine is destroyed before the database file is read directly; the destructor
        // destroys the engine again afterwards.
        CActiveObjectEngine::destroyInstance();
        RawDatabase raw((home.userData() / "var" / "config.ini" / "PlaybackDB.QDB").string());
        std::vector<std::string> paths;
        // The rows come back sorted by path, so callers compare against sorted lists.
        for (const auto& row : raw.rows("SELECT Path FROM MediaTable ORDER BY Path"))
            paths.push_back(row[0]);
        return paths;
    }

    std::vector<std::wstring> logLines()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        ThreadSyncGuard guard(*store);
        // The store lists lines newest first; reversing them makes `back()` the newest.
        return {store->lines().rbegin(), store->lines().rend()};
    }

    TempHome home;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables};
    KLV::AppConfig* config = KLV::AppConfig::create();
    QuotaDisks disks;
    FakeTaskClock clock;
    // Worked case for the test below: 30 × 10 MB on a 395 MB disk leaves 95 MB free, below the 100
    // MB reserve.
    StorageSpaceManager* manager = StorageSpaceManager::create(0, clock, disks.provider());
};

TEST_F(StorageRecyclingTest, OldestFirstWithThePathsTestedEveryTenDeletionsUntilOneHasRoom)
{
    // 300 MB of recordings on a 395 MB disk: 95 MB left, below the reserve of 100 MB.
    const fs::path disk = addMediaPath(0, 395);
    std::vector<fs::path> files;
    for (int k = 0; k < 30; ++k) {
        // The numbers 100 to 129 all have three digits, so sorting the names by string also sorts
        // them by creation, which keeps `databaseRecordings()` in the order of `kept`.
        files.push_back(QuotaDisks::record(disk, 1, "rec_" + std::to_string(100 + k) + ".mp4", 10));
        enter(files.back());
        ASSERT_TRUE(manager->addArchive(files.back().string(), 0));
    }

    ASSERT_TRUE(manager->checkSpace());

    // Before the 11th deletion 195 MB are free, not above the reserve and 100 MB more; before the
    // 22nd there are 305 MB.
    std::vector<std::string> kept;
    for (size_t k = 0; k < files.size(); ++k) {
        // The first 21 files are deleted and files 21 to 29 remain, which gives the list count of
        // 9 below.
        EXPECT_EQ(fs::exists(files[k]), k >= 21) << files[k];
        if (k >= 21)
            kept.push_back(files[k].string());
    }
    EXPECT_EQ(databaseRecordings(), kept) << "each deleted file's rows are gone";
    const std::string path = disk.string();
    // The numbers match the MB in use on the disk at each query: 300 at the start, 200 after ten
    // deletions, and 90 after twenty-one.
    EXPECT_EQ(disks.queries(),
              (std::vector<QuotaDisks::Query>{{path, 300}, {path, 200}, {path, 90}, {path, 90}}));
    EXPECT_EQ(manager->getCurrentPath(), 0);
    EXPECT_EQ(manager->archiveCount(), 9u);
    ASSERT_FALSE(logLines().empty());
    EXPECT_TRUE(logLines().back().ends_with(L"info: overwrite old archives to recycle system free spaces"))
        << logLines().back();
}

TEST_F(StorageRecyclingTest, AFileThatIsNoLongerTheListedRecordingIsKept)
{
    // A 10 MB disk can never leave the 100 MB reserve free, so the round tries every listed file.
    const fs::path disk = addMediaPath(0, 10);
    const fs::path written = disk / "01" / "video" / "written.mp4";
    const fs::path replaced = QuotaDisks::record(disk, 1, "replaced.mp4", 1);
    const fs::path renamedAway = QuotaDisks::record(disk, 1, "moved.mp4", 1);
    const fs::path notRecording = QuotaDisks::record(disk, 1, "notes.txt", 1);
    const fs::path folder = disk / "01" / "video" / "folder.mp4";
    fs::create_directories(folder);
    const fs::path plain = QuotaDisks::record(disk, 1, "plain.avi", 1);
    lib_dvr::MP4FileWriter writer;
    // `written` is held open by `writer` for the whole test.
    ASSERT_TRUE(writer.open(written.c_str()));
    for (const fs::path& file : {written, replaced, renamedAway, notRecording, folder, plain}) {
        ASSERT_TRUE(manager->addArchive(file.string(), 0)) << file;
        // The directory gets no database entry; the other five do.
        if (file != folder)
            enter(file);
    }

    // The name is taken by a newer file.
    const std::time_t listed = std::time(nullptr);
    // The wait lasts until the second changes, so the recreated `replaced.mp4` carries a later
    // time than when it was listed.
    while (std::time(nullptr) == listed)
        ::usleep(10000);
    fs::remove(replaced);
    QuotaDisks::record(disk, 1, "replaced.mp4", 1);
    // The listed name no longer exists, yet its database row is expected to stay.
    fs::rename(renamedAway, disk / "01" / "video" / "moved.bak");

    manager->checkSpace();

    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(fs::exists(replaced));
    EXPECT_TRUE(fs::exists(disk / "01" / "video" / "moved.bak"));
    EXPECT_TRUE(fs::exists(notRecording));
    EXPECT_TRUE(fs::is_directory(folder));
    // Of the six listed entries only `plain.avi` is deleted. Space is still short afterwards, so
    // the last line reports that the paths are still full.
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(manager->archiveCount(), 0u);
    std::vector<std::string> kept{written.string(), replaced.string(), renamedAway.string(),
                                  notRecording.string()};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(databaseRecordings(), kept);
    EXPECT_TRUE(
        logLines().back().ends_with(L"warn: system free spaces are still full, require manual recycle"))
        << logLines().back();
}

TEST_F(StorageRecyclingTest, TheOperatorsRecyclingScansEveryChannelForItsOwnFormat)
{
    const fs::path first = addMediaPath(0, 10);
    const fs::path second = addMediaPath(3, 10);
    // Only channel 2's format is changed; channel 1 keeps its own. The checks below show which
    // extensions each channel's scan takes.
    KLV::getChannel(2)->setMediaFileFormat(2);
    const fs::path mp4 = QuotaDisks::record(first, 1, "a.mp4", 1);
    // The extension is matched whatever its letter case, since `b.MP4` is deleted.
    const fs::path upper = QuotaDisks::record(first, 1, "b.MP4", 1);
    const fs::path aviOfMp4Channel = QuotaDisks::record(first, 1, "c.avi", 1);
    const fs::path avi = QuotaDisks::record(first, 2, "d.avi", 1);
    const fs::path mp4OfAviChannel = QuotaDisks::record(first, 2, "e.mp4", 1);
    // This file sits on a second media path (slot 3) under channel 36, which is also scanned.
    const fs::path otherPath = QuotaDisks::record(second, 36, "f.mp4", 1);

    manager->requestRecycleNow();
    // The request is served within this same `checkSpace` call.
    ASSERT_TRUE(manager->checkSpace());

    for (const fs::path& file : {mp4, upper, avi, otherPath})
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : {aviOfMp4Channel, mp4OfAviChannel})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(manager->archiveCount(), 0u) << "a manual run empties the list";
}

TEST_F(StorageRecyclingTest, TheOperatorsRecyclingDeletesTenBeforeTestingThePaths)
{
    const fs::path disk = addMediaPath(0, 100000);
    // Fifteen 1 MB files on a roomy disk: none of them is in the manager's list.
    for (int k = 0; k < 15; ++k)
        QuotaDisks::record(disk, 5, "rec_" + std::to_string(k) + ".mp4", 1);

    manager->requestRecycleNow();
    ASSERT_TRUE(manager->checkSpace());

    size_t left = 0;
    // Only regular files are counted.
    for (const auto& entry : fs::directory_iterator(disk / "05" / "video"))
        left += entry.is_regular_file() ? 1 : 0;
    // After ten deletions the paths are tested, and the roomy disk ends the run with 15 − 10 = 5
    // files left.
    EXPECT_EQ(left, 5u);
    EXPECT_EQ(manager->getCurrentPath(), 0);
}

TEST_F(StorageRecyclingTest, NothingToDeleteOnFullPathsStopsTheRunAndSaysSo)
{
    addMediaPath(0, 10);
    // With nothing to delete, `checkSpace` still returns true and logs the warning.
    ASSERT_TRUE(manager->checkSpace());
    EXPECT_TRUE(
        logLines().back().ends_with(L"warn: system free spaces are still full, require manual recycle"))
        << logLines().back();
}

} // namespace
