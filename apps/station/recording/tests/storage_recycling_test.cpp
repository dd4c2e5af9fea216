// Recycling over real recording files in temporary media paths. Each media path lies on a disk of
// a fixed size that holds only the files under it, so deleting a file frees its room.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/recording/storage_space_manager.h"
#include "apps/station/recording/tests/fake_task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/resources.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t MB = uint64_t(1) << 20;

// Bytes of the files under a folder, by their length.
uint64_t bytesUnder(const fs::path& folder)
{
    uint64_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            bytes += entry.file_size();
    }
    return bytes;
}

class StorageRecyclingTest : public ::testing::Test {
protected:
    StorageRecyclingTest()
    {
        platform::ui::setResourceModule(&resources);
        KLV::AppConfig::setInstance(config);
        config->setReservedSpace(100);
        config->setReservedSpacePercentage(0);
        config->setArchiveOverwritable(true);
    }
    ~StorageRecyclingTest() override
    {
        manager->stopAndDelete();
        KLV::freeChannelRegistry();
        KLV::LogDAO::destroyInstance();
        config->release();
        platform::ui::setResourceModule(nullptr);
    }

    // Media path index on a disk of diskMB.
    fs::path addMediaPath(int32_t index, uint64_t diskMB)
    {
        const fs::path path = home.root() / ("disk" + std::to_string(index));
        fs::create_directories(path);
        config->setMediaPath(index, path.wstring().c_str());
        std::lock_guard lock(mutex);
        disks[path.string()] = diskMB * MB;
        return path;
    }
    // A recording of megabytes (holes, no disk blocks) in channel's folder of a media path.
    static fs::path record(const fs::path& mediaPath, int channel, const std::string& name,
                           uint64_t megabytes)
    {
        const fs::path folder = mediaPath / (channel < 10 ? "0" : "") += std::to_string(channel);
        fs::create_directories(folder / "video");
        const fs::path file = folder / "video" / name;
        std::ofstream{file};
        fs::resize_file(file, megabytes * MB);
        return file;
    }

    std::optional<platform::fs::SpaceInfo> query(const std::string& path)
    {
        std::lock_guard lock(mutex);
        const auto disk = disks.find(path);
        if (disk == disks.end())
            return std::nullopt;
        const uint64_t used = bytesUnder(path);
        queries.push_back({path, used / MB});
        const uint64_t available = used < disk->second ? disk->second - used : 0;
        return platform::fs::SpaceInfo{disk->second, available, available};
    }

    std::vector<std::wstring> logLines()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        ThreadSyncGuard guard(*store);
        return {store->lines().rbegin(), store->lines().rend()};
    }

    struct Query {
        std::string path;
        uint64_t usedMB;
        bool operator==(const Query&) const = default;
    };

    TempHome home;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables};
    KLV::AppConfig* config = KLV::AppConfig::create();
    std::mutex mutex;
    std::map<std::string, uint64_t> disks;
    std::vector<Query> queries;
    FakeTaskClock clock;
    StorageSpaceManager* manager =
        StorageSpaceManager::create(0, clock, [this](const std::string& path) { return query(path); });
};

TEST_F(StorageRecyclingTest, OldestFirstWithThePathsTestedEveryTenDeletionsUntilOneHasRoom)
{
    // 300 MB of recordings on a 395 MB disk: 95 MB left, below the reserve of 100 MB.
    const fs::path disk = addMediaPath(0, 395);
    std::vector<fs::path> files;
    for (int k = 0; k < 30; ++k) {
        files.push_back(record(disk, 1, "rec_" + std::to_string(100 + k) + ".mp4", 10));
        ASSERT_TRUE(manager->addArchive(files.back().string(), 0));
    }

    ASSERT_TRUE(manager->checkSpace());

    // Before the 11th deletion 195 MB are free, not above the reserve and 100 MB more; before the
    // 22nd there are 305 MB.
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(fs::exists(files[k]), k >= 21) << files[k];
    const std::string path = disk.string();
    EXPECT_EQ(queries, (std::vector<Query>{{path, 300}, {path, 200}, {path, 90}, {path, 90}}));
    EXPECT_EQ(manager->getCurrentPath(), 0);
    EXPECT_EQ(manager->archiveCount(), 9u);
    ASSERT_FALSE(logLines().empty());
    EXPECT_TRUE(logLines().back().ends_with(L"info: overwrite old archives to recycle system free spaces"))
        << logLines().back();
}

TEST_F(StorageRecyclingTest, AFileThatIsNoLongerTheListedRecordingIsKept)
{
    const fs::path disk = addMediaPath(0, 10);
    const fs::path written = record(disk, 1, "written.mp4", 1);
    const fs::path replaced = record(disk, 1, "replaced.mp4", 1);
    const fs::path renamedAway = record(disk, 1, "moved.mp4", 1);
    const fs::path notRecording = record(disk, 1, "notes.txt", 1);
    const fs::path folder = disk / "01" / "video" / "folder.mp4";
    fs::create_directories(folder);
    const fs::path plain = record(disk, 1, "plain.avi", 1);
    for (const fs::path& file : {written, replaced, renamedAway, notRecording, folder, plain})
        ASSERT_TRUE(manager->addArchive(file.string(), 0)) << file;

    const int fd = ::open(written.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(platform::fs::holdWriteLock(fd));
    // The name is taken by a newer file.
    const std::time_t listed = std::time(nullptr);
    while (std::time(nullptr) == listed)
        ::usleep(10000);
    fs::remove(replaced);
    record(disk, 1, "replaced.mp4", 1);
    fs::rename(renamedAway, disk / "01" / "video" / "moved.bak");

    manager->checkSpace();
    ::close(fd);

    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(fs::exists(replaced));
    EXPECT_TRUE(fs::exists(disk / "01" / "video" / "moved.bak"));
    EXPECT_TRUE(fs::exists(notRecording));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(manager->archiveCount(), 0u);
    EXPECT_TRUE(
        logLines().back().ends_with(L"warn: system free spaces are still full, require manual recycle"))
        << logLines().back();
}

TEST_F(StorageRecyclingTest, TheOperatorsRecyclingScansEveryChannelForItsOwnFormat)
{
    const fs::path first = addMediaPath(0, 10);
    const fs::path second = addMediaPath(3, 10);
    KLV::getChannel(2)->setMediaFileFormat(2);
    const fs::path mp4 = record(first, 1, "a.mp4", 1);
    const fs::path upper = record(first, 1, "b.MP4", 1);
    const fs::path aviOfMp4Channel = record(first, 1, "c.avi", 1);
    const fs::path avi = record(first, 2, "d.avi", 1);
    const fs::path mp4OfAviChannel = record(first, 2, "e.mp4", 1);
    const fs::path otherPath = record(second, 36, "f.mp4", 1);

    manager->requestRecycleNow();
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
    for (int k = 0; k < 15; ++k)
        record(disk, 5, "rec_" + std::to_string(k) + ".mp4", 1);

    manager->requestRecycleNow();
    ASSERT_TRUE(manager->checkSpace());

    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(disk / "05" / "video"))
        left += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 5u);
    EXPECT_EQ(manager->getCurrentPath(), 0);
}

TEST_F(StorageRecyclingTest, NothingToDeleteOnFullPathsStopsTheRunAndSaysSo)
{
    addMediaPath(0, 10);
    ASSERT_TRUE(manager->checkSpace());
    EXPECT_TRUE(
        logLines().back().ends_with(L"warn: system free spaces are still full, require manual recycle"))
        << logLines().back();
}

} // namespace
