// The audio-upload groups through a real configuration file.
#include "apps/station/settings/audio_upload_group_table.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using KLV::AudioUploadGroupTable;

// One character per channel for 36 channels, all '0': a group with no channel.
const std::wstring kNone(36, L'0');

class AudioUploadGroupTableTest : public ::testing::Test {
protected:
    // Registers the application object and creates the configuration singleton before any table
    // reads or writes the file; home is declared before app, so the temporary home exists first.
    AudioUploadGroupTableTest()
    {
        KLV::AppObject::setInstance(&app);
        KLV::AppConfig::getInstance();
    }
    ~AudioUploadGroupTableTest() override { app.shutdown(); }

    std::filesystem::path file() const { return home.userData() / "etc" / "config.ini"; }

    TempHome home;
    KLV::AppObject app;
};

TEST_F(AudioUploadGroupTableTest, SavesInNameOrderAndDeletesTheSectionsOfRemovedGroups)
{
    // Groups are added out of order, with an uppercase name, to show that sorting compares code
    // units: 'A' (0x41) comes before 'b' (0x62).
    AudioUploadGroupTable table;
    table.setGroup(L"b", kNone);
    table.setGroup(L"A", L"1" + kNone.substr(1));
    table.setGroup(L"c", kNone);
    EXPECT_EQ(table.getGroupName(0), L"A") << "code-unit order";
    // Indexes outside 0 to count - 1, here 3 and -1, give an empty name instead of failing.
    EXPECT_EQ(table.getGroupName(3), L"");
    EXPECT_EQ(table.getGroupName(-1), L"");
    // Sections are numbered from BROADCAST00 in name order. A's channels, "1" followed by 35
    // zeros, start with GroupCHs=1000.
    ASSERT_TRUE(table.saveGroups(nullptr));
    const std::string three = readBytes(file());
    EXPECT_NE(three.find("[BROADCAST00]\nGroupName=A\nGroupCHs=1000"), std::string::npos) << three;
    EXPECT_NE(three.find("[BROADCAST02]\nGroupName=c\n"), std::string::npos) << three;

    // Removing a name that is no longer present returns false.
    ASSERT_TRUE(table.removeGroup(L"A"));
    EXPECT_FALSE(table.removeGroup(L"A"));
    // After A is removed, b and c are renumbered to 00 and 01, and the old BROADCAST02 section is
    // deleted from the file.
    ASSERT_TRUE(table.saveGroups(nullptr));
    const std::string two = readBytes(file());
    EXPECT_NE(two.find("[BROADCAST00]\nGroupName=b\n"), std::string::npos) << two;
    EXPECT_NE(two.find("[BROADCAST01]\nGroupName=c\n"), std::string::npos) << two;
    EXPECT_EQ(two.find("BROADCAST02"), std::string::npos) << two;

    AudioUploadGroupTable loaded;
    ASSERT_TRUE(loaded.loadGroups(nullptr));
    EXPECT_EQ(loaded.getGroupCount(), 2);
    EXPECT_EQ(loaded.getGroupChannels(L"c"), kNone);
    EXPECT_EQ(loaded.getGroupChannels(L"C"), L"") << "names compare exactly";
}

TEST_F(AudioUploadGroupTableTest, LoadingStopsAtTheFirstSectionWithoutAName)
{
    // There is no BROADCAST01, so loading ends after BROADCAST00 and "back" is never read.
    writeBytes(file(), "[BROADCAST00]\nGroupName=front\nGroupCHs=101\n"
                       "[BROADCAST02]\nGroupName=back\nGroupCHs=111\n");
    AudioUploadGroupTable table;
    ASSERT_TRUE(table.loadGroups(nullptr));
    EXPECT_EQ(table.getGroupCount(), 1);
    EXPECT_EQ(table.getGroupChannels(L"front"), L"101") << "a short text is kept as it was stored";
}

TEST_F(AudioUploadGroupTableTest, AFailedSaveLeavesTheFileAsItWas)
{
    // The file also holds an unrelated section. One name the file cannot hold makes the whole save
    // fail, and the file stays byte for byte as it was.
    writeBytes(file(), "[FOUNDAMENTAL]\nViewerLayout=16\n[BROADCAST00]\nGroupName=old\nGroupCHs=1\n");
    const std::string before = readBytes(file());
    AudioUploadGroupTable table;
    table.setGroup(L"a", kNone);
    table.setGroup(L"line\nbreak", kNone);
    EXPECT_FALSE(table.saveGroups(nullptr));
    EXPECT_EQ(readBytes(file()), before);
}

TEST(AudioUploadGroupNames, RefusesNamesTheFileCannotGiveBack)
{
    const struct {
        const wchar_t* name;
        bool accepted;
    } cases[] = {
        {L"", false}, {L" a", false}, {L"a ", false},  {L"\ta", false},  {L"a\nb", false},
        {L"a", true}, {L"a b", true}, {L"前门", true}, {L"=;[x]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioUploadGroupTable::isAcceptableName(c.name), c.accepted)
            << testing::PrintToString(c.name);
}

TEST(AudioUploadGroupMembership, AShortTextReadsMissingChannelsAsOutsideAndIsPaddedOnEdit)
{
    // Channels count from 1, so channel 3 is the third character. Channels past the end of the
    // text, and channel 0, count as outside.
    EXPECT_TRUE(AudioUploadGroupTable::isMember(L"101", 3));
    EXPECT_FALSE(AudioUploadGroupTable::isMember(L"101", 4));
    EXPECT_FALSE(AudioUploadGroupTable::isMember(L"101", 36));
    EXPECT_FALSE(AudioUploadGroupTable::isMember(L"101", 0));
    // Editing pads the text to 36 characters: "101" with channel 5 set becomes "10101" followed by
    // 31 zeros.
    const std::wstring edited = AudioUploadGroupTable::withMember(L"101", 5, true);
    EXPECT_EQ(edited, L"10101" + std::wstring(31, L'0'));
    const std::wstring all(36, L'1');
    EXPECT_EQ(AudioUploadGroupTable::withMember(all, 5, false), L"11110" + std::wstring(31, L'1'));
}

TEST(AudioUploadGroupTableThreads, ReadersOnOtherThreadsSeeWholeGroups)
{
    AudioUploadGroupTable table;
    // The writer rewrites 50 names, alternating all-ones and all-zeros, and removes the name 25
    // steps ahead, so groups keep appearing and vanishing.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            table.setGroup(L"g" + std::to_wstring(i % 50), std::wstring(36, i % 2 ? L'1' : L'0'));
            table.removeGroup(L"g" + std::to_wstring((i + 25) % 50));
        }
    });
    // A name can vanish between the two reads, so an empty result is allowed; any text that comes
    // back must be a whole 36-character group.
    for (int i = 0; i < 2000; ++i) {
        const std::wstring name = table.getGroupName(i % 30);
        const std::wstring channels = table.getGroupChannels(name);
        EXPECT_TRUE(channels.empty() || channels.size() == 36u);
    }
    writer.join();
}

} // namespace
