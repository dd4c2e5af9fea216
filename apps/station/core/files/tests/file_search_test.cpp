/*
 * Tests for findFiles, FileList and the one-at-a-time search, run against one shared folder built
 * once per suite. The folder holds three .mp4 files whose creation times are recorded at creation,
 * plus a .txt file and a directory named like a match. Objects are held by Owned, which calls
 * release() instead of delete.
 */
#include "apps/station/core/files/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "apps/station/core/config/tests/temp_home.h"
#include "platform/base/files.h"

namespace {

// Rewinds first, so the names are complete whatever the cursor position was before.
std::vector<std::wstring> namesOf(FileList* list)
{
    std::vector<std::wstring> names;
    list->rewind();
    while (FileMO* file = list->next())
        names.push_back(file->getName());
    return names;
}

// Deleter for unique_ptr that goes through release(), matching how the factories' objects end.
template <typename T> struct Releaser {
    void operator()(T* object) const { object->release(); }
};
template <typename T> using Owned = std::unique_ptr<T, Releaser<T>>;

// Three files created at least a second apart (creation times have second resolution), a folder
// and a file of another pattern.
class FileSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new TempHome();
        folder = home->root() / "media";
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
            writeBytes(folder / name, name);
            // The time read right after each write is the value the creation-time conditions
            // compare against.
            times.push_back(*platform::fs::creationTime((folder / name).string()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        writeBytes(folder / "notes.txt", "text");
        // A directory that matches "*.mp4" checks that directories are left out.
        std::filesystem::create_directories(folder / "sub.mp4");
    }
    static void TearDownTestSuite() { delete home; }

    // A sortOrder of -1 passes no sort condition, so files keep listing order. A sortOrder of 0 or
    // more sorts by creation time.
    static Owned<FileList> find(std::vector<const FileSearchCondition*> conditions, int32_t sortOrder = -1)
    {
        Owned<FileSortCondition> sort(
            FileSortCondition::create(0, FileSortCondition::CreationTime, sortOrder));
        std::vector<const FileSortCondition*> sorts;
        if (sortOrder >= 0)
            sorts.push_back(sort.get());
        return Owned<FileList>(findFiles(0, conditions, sorts));
    }

    static inline TempHome* home;
    static inline std::filesystem::path folder;
    static inline std::vector<int64_t> times;
};

TEST_F(FileSearchTest, WithoutConditionsListsEveryFileOfTheCurrentFolder)
{
    // The working folder is restored before any assertion, so a failure cannot leave it changed
    // for later tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto list = find({});
    std::filesystem::current_path(previous);
    ASSERT_TRUE(list);
    auto names = namesOf(list.get());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.mp4", L"b.mp4", L"c.mp4", L"notes.txt"}));
    // No condition sets a folder, so files carry the default ".".
    EXPECT_EQ(list->first()->getFolder(), L".");
    EXPECT_EQ(list->getCount(), 4);
}

TEST_F(FileSearchTest, FolderAndPatternComeFromTheFirstConditionThatSetsThem)
{
    // The first condition sets only the folder, so the second's "/nowhere" is ignored while its
    // pattern is used.
    Owned<FileSearchCondition> folderOnly(
        FileSearchCondition::create(0, folder.wstring().c_str(), nullptr, 0, 0, 0));
    Owned<FileSearchCondition> pattern(FileSearchCondition::create(0, L"/nowhere", L"*.MP4", 0, 0, 0));
    auto list = find({folderOnly.get(), pattern.get()}, 0);
    ASSERT_TRUE(list);
    // The expectation needs the upper-case pattern to match the lower-case names. Order 0 puts the
    // files oldest first.
    EXPECT_EQ(namesOf(list.get()), (std::vector<std::wstring>{L"a.mp4", L"b.mp4", L"c.mp4"}));
    EXPECT_EQ(list->first()->getFolder(), folder.wstring());
    // "a.mp4" was written with its own name as content, giving 5 bytes.
    EXPECT_EQ(list->first()->getSize(), 5u);

    Owned<FileSearchCondition> none(
        FileSearchCondition::create(0, folder.wstring().c_str(), L"*.avi", 0, 0, 0));
    EXPECT_FALSE(find({none.get()}));
    Owned<FileSearchCondition> missing(FileSearchCondition::create(0, L"/no/such/folder", nullptr, 0, 0, 0));
    EXPECT_FALSE(find({missing.get()}));
}

TEST_F(FileSearchTest, CreationTimeConditionsAndSortOrder)
{
    // The middle file's time, so each sub-type splits the three files differently.
    const auto middle = static_cast<int32_t>(times[1]);
    struct Row {
        int32_t subType;
        int32_t order;
        std::vector<std::wstring> names;
    };
    const Row rows[] = {
        {FileSearchCondition::Equal, 0, {L"b.mp4"}},
        {FileSearchCondition::Greater, 0, {L"c.mp4"}},
        {FileSearchCondition::Less, 0, {L"a.mp4"}},
        {FileSearchCondition::GreaterOrEqual, 0, {L"b.mp4", L"c.mp4"}},
        {FileSearchCondition::GreaterOrEqual, 1, {L"c.mp4", L"b.mp4"}},
        {FileSearchCondition::LessOrEqual, 7, {L"b.mp4", L"a.mp4"}},
    };
    for (const auto& row : rows) {
        Owned<FileSearchCondition> where(FileSearchCondition::create(
            0, folder.wstring().c_str(), L"*.mp4", FileSearchCondition::CreationTime, row.subType, middle));
        auto list = find({where.get()}, row.order);
        ASSERT_TRUE(list);
        EXPECT_EQ(namesOf(list.get()), row.names) << row.subType << " " << row.order;
    }
}

TEST_F(FileSearchTest, SortedInsertionKeepsEqualTimesInArrivalOrder)
{
    Owned<FileSortCondition> newestFirst(FileSortCondition::create(0, FileSortCondition::CreationTime, 1));
    Owned<FileList> list(FileList::create(0, {newestFirst.get()}));
    // Traced newest first: x(20), then y(30) before x, z(20) after x, w(10) last, giving y, x, z,
    // w.
    const std::pair<const wchar_t*, int64_t> files[] = {{L"x", 20}, {L"y", 30}, {L"z", 20}, {L"w", 10}};
    for (auto [name, time] : files) {
        FileMO* file = FileMO::create(0);
        file->set(nullptr, name, platform::fs::FileEntry{"", false, 1, time, time});
        list->insert(file);
    }
    EXPECT_EQ(namesOf(list.get()), (std::vector<std::wstring>{L"y", L"x", L"z", L"w"}));

    list->rewind();
    list->next();
    list->next(); // the cursor now stands on "z"
    // Removing index 0, which is before the cursor at 2, moves the cursor back to 1, where z still
    // stands.
    Owned<FileMO> taken(list->remove(list->first()));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->getName(), L"y");
    EXPECT_EQ(list->next()->getName(), L"z");
    // The taken file is no longer held, so a second removal finds nothing.
    EXPECT_EQ(list->remove(taken.get()), nullptr);
    EXPECT_EQ(list->last()->getName(), L"w");
    list->clear();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->first(), nullptr);
}

TEST_F(FileSearchTest, FindOneFileAtATime)
{
    const FileFindHandle handle = fileFindFirst(folder.wstring().c_str(), L"*.mp4");
    ASSERT_NE(handle, 0);
    std::vector<std::wstring> names;
    while (FileMO* file = fileFindNext(handle)) {
        names.push_back(file->getName());
        file->release();
    }
    // Listing order is not fixed, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.mp4", L"b.mp4", L"c.mp4"}));
    EXPECT_EQ(fileFindNext(handle), nullptr);
    EXPECT_TRUE(fileFindClose(handle));
    EXPECT_FALSE(fileFindClose(handle));
    // A closed handle behaves like an unknown one.
    EXPECT_EQ(fileFindNext(handle), nullptr);
    EXPECT_EQ(fileFindFirst(folder.wstring().c_str(), L"*.avi"), 0);
}

TEST(FileObjectsTest, IdZeroTakesTheNextValueOfTheClassCounter)
{
    Owned<FileMO> first(FileMO::create(0));
    Owned<FileMO> second(FileMO::create(0));
    Owned<FileMO> fixed(FileMO::create(42));
    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(fixed->getId(), 42);
    Owned<FileSortCondition> sort(FileSortCondition::create(0, 4, 0));
    EXPECT_GT(sort->getId(), 0);

    // The size 0x100000005 keeps its low 32 bits, 5.
    fixed->setFromPath(L"/media/01/video/clip.mp4", platform::fs::FileEntry{"", false, 0x100000005ull, 7, 7});
    EXPECT_EQ(fixed->getFolder(), L"/media/01/video");
    EXPECT_EQ(fixed->getName(), L"clip.mp4");
    EXPECT_EQ(fixed->getSize(), 5u);
    EXPECT_EQ(fixed->getCreationTime(), 7);
}

} // namespace
