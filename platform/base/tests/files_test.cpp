#include "platform/base/files.h"

#include <gtest/gtest.h>

#include "platform/base/tests/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>

namespace {

TEST(WildcardTest, WindowsMatchingTable)
{
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Row rows[] = {
        {"*", "anything.mp4", true},
        {"*.mp4", "CH01_rec.MP4", true},
        {"*.mp4", "rec.mp4.part", false},
        {"CH??_*.mp4", "CH01_x.mp4", true},
        {"CH??_*.mp4", "CH1_x.mp4", false},
        {"*.*", "noextension", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"?", "", false},
        {"", "", true},
        {"log.bin", "LOG.BIN", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::fs::wildcardMatch(row.pattern, row.name), row.match)
            << row.pattern << " vs " << row.name;
}

class FilesTest : public testing::Test {
protected:
    TempFolder folder;
    const std::string& root = folder.root();
};

TEST_F(FilesTest, CreateFoldersAndNewFiles)
{
    using namespace platform::fs;
    EXPECT_TRUE(createDirectories(root + "/a/b/c"));
    EXPECT_TRUE(isDirectory(root + "/a/b/c"));
    EXPECT_TRUE(createNewFile(root + "/a/f.txt"));
    EXPECT_FALSE(createNewFile(root + "/a/f.txt")); // exists already
    EXPECT_FALSE(createDirectories(root + "/a/f.txt/sub"));
    EXPECT_TRUE(exists(root + "/a/f.txt"));
    EXPECT_FALSE(isDirectory(root + "/a/f.txt"));
    EXPECT_TRUE(isRegularFile(root + "/a/f.txt"));
    EXPECT_FALSE(isRegularFile(root + "/a/b"));
    EXPECT_TRUE(removeFile(root + "/a/f.txt"));
    EXPECT_FALSE(isRegularFile(root + "/a/f.txt"));
    EXPECT_FALSE(exists(root + "/a/f.txt"));
    EXPECT_FALSE(createDirectories(""));
}

TEST_F(FilesTest, ListsMatchingEntriesWithTimesAndSizes)
{
    using namespace platform::fs;
    std::ofstream(root + "/one.mp4") << "12345";
    std::ofstream(root + "/two.MP4") << "";
    std::ofstream(root + "/three.avi") << "";
    createDirectories(root + "/sub.mp4");

    auto entries = list(root, "*.mp4");
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "one.mp4");
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "two.MP4");

    const auto now = std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(entries[0].creationTime), static_cast<double>(now), 60);
    EXPECT_EQ(creationTime(root + "/one.mp4"), entries[0].creationTime);
    EXPECT_FALSE(creationTime(root + "/missing"));
    EXPECT_TRUE(list(root + "/missing", "*").empty());
}

TEST_F(FilesTest, SpaceOfAFolder)
{
    auto info = platform::fs::space(root);
    ASSERT_TRUE(info);
    EXPECT_GT(info->totalBytes, 0u);
    EXPECT_LE(info->freeBytes, info->totalBytes);
    EXPECT_LE(info->availableBytes, info->freeBytes);
    EXPECT_FALSE(platform::fs::space(root + "/missing"));
}

TEST_F(FilesTest, NearestExistingFolderAndItsMountPoint)
{
    EXPECT_EQ(platform::fs::nearestExisting(root + "/missing/deeper"), root);
    EXPECT_EQ(platform::fs::nearestExisting(root), root);
    EXPECT_EQ(platform::fs::nearestExisting(""), "");

    // procfs is a file system of its own, mounted at /proc.
    EXPECT_EQ(platform::fs::mountPointOf("/proc/self/fd"), "/proc");
    EXPECT_EQ(platform::fs::mountPointOf("/proc/missing/deeper"), "/proc");
    EXPECT_EQ(platform::fs::mountPointOf("/"), "/");
    const std::string mount = platform::fs::mountPointOf(root + "/missing");
    ASSERT_FALSE(mount.empty());
    EXPECT_EQ(root.rfind(mount, 0), 0u) << mount << " holds " << root;
}

TEST_F(FilesTest, CurrentAndExecutableFolders)
{
    const std::string before = platform::fs::currentDirectory();
    ASSERT_TRUE(platform::fs::setCurrentDirectory(root));
    char resolved[4096];
    ASSERT_NE(realpath(root.c_str(), resolved), nullptr);
    EXPECT_EQ(platform::fs::currentDirectory(), resolved);
    ASSERT_TRUE(platform::fs::setCurrentDirectory(before));
    EXPECT_TRUE(platform::fs::isDirectory(platform::fs::executableFolder()));
}

} // namespace
