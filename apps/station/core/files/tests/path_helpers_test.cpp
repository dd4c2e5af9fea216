/*
 * Tests for splitPath, createEmptyFile, getCurrentDir and fileTimeToTime, using temporary folders
 * and fixed values.
 */
#include "apps/station/core/files/path_helpers.h"

#include <gtest/gtest.h>

#include "platform/base/tests/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(SplitPathTest, Table)
{
    struct Row {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* fileName;
    };
    // The rows cover a root folder, no folder, a trailing slash, a relative folder and non-ASCII
    // names.
    const Row rows[] = {
        {L"/a/b.ini", L"/a", L"b.ini"},
        {L"/b.ini", L"/", L"b.ini"},
        {L"b.ini", L"", L"b.ini"},
        {L"a/b/", L"a/b", L""},
        {L"./etc/config.ini", L"./etc", L"config.ini"},
        {L"/\u6444\u50cf/\u673a.ini", L"/\u6444\u50cf", L"\u673a.ini"},
    };
    for (const auto& row : rows) {
        auto parts = splitPath(row.path);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->folder, row.folder);
        EXPECT_EQ(parts->fileName, row.fileName);
    }
    EXPECT_FALSE(splitPath(nullptr));
    EXPECT_FALSE(splitPath(L""));
}

TEST(CreateEmptyFileTest, CreatesFoldersAndNeverTouchesAnExistingFile)
{
    TempFolder folder;
    const std::filesystem::path root = folder.root();
    const auto file = root / "var" / "log" / "log.bin";
    EXPECT_TRUE(createEmptyFile(file.wstring().c_str()));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    // Four bytes are written, so an unchanged size proves the second call neither recreated nor
    // truncated the file.
    std::ofstream(file) << "kept";
    EXPECT_FALSE(createEmptyFile(file.wstring().c_str()));
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
    EXPECT_FALSE(createEmptyFile(L""));
    EXPECT_FALSE(createEmptyFile(nullptr));
}

TEST(GetCurrentDirTest, ReturnsTheProcessFolder)
{
    EXPECT_EQ(std::wstring(getCurrentDir()), std::filesystem::current_path().wstring());
}

TEST(FileTimeToTimeTest, ConvertsToEpochSecondsWithoutLocalTime)
{
    // A zone away from UTC makes any local-time conversion show up as a wrong result.
    setenv("TZ", "Asia/Taipei", 1);
    tzset();
    const FileTime epoch{116444736000000000ULL};
    // The extra 9999999 intervals fall just short of one second, and the conversion must truncate
    // them.
    const FileTime later{116444736000000000ULL + 1700000000ULL * 10000000ULL + 9999999ULL};
    EXPECT_EQ(fileTimeToTime(&epoch), 0);
    EXPECT_EQ(fileTimeToTime(&later), 1700000000);
    EXPECT_EQ(fileTimeToTime(nullptr), 0);
}

} // namespace
