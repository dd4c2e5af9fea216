/*
 * Tests the configuration object against files written under a temporary home. Loading of the
 * FOUNDAMENTAL section is checked with its clamps and defaults, along with media paths resolved
 * under the user data folder and the exact bytes that saving writes. Further tests cover the
 * language value written back to the registry, path building and the refusal of names that are not
 * plain file names, and use from three threads at once. The channel-folder and key-name helpers
 * are tested too. Each object comes from create and is handed back through release.
 */
#include "apps/station/core/config/app_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apps/station/core/config/app_config_dao.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/media_folder_layout.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/config/user_data_folder.h"
#include "apps/station/core/files/text_encoding.h"
#include "platform/base/registry.h"

namespace {

using KLV::AppConfig;

constexpr wchar_t KlvKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV";

// The deleter makes unique_ptr give the object back through release instead of delete.
struct Released {
    void operator()(AppConfig* config) const { config->release(); }
};
using OwnedConfig = std::unique_ptr<AppConfig, Released>;

class AppConfigTest : public ::testing::Test {
protected:
    std::filesystem::path configFile(const char* name = "config.ini") const
    {
        // Where getConfigFilePath places a name: <user data>/etc/<name>.
        return home.userData() / "etc" / name;
    }
    void writeFoundamental(const std::string& keys, const char* name = "config.ini") const
    {
        // Overwrites the whole file, so each row starts from its own keys only.
        writeBytes(configFile(name), "[FOUNDAMENTAL]\n" + keys);
    }
    std::wstring userData() const { return home.userData().wstring(); }

    TempHome home;
    OwnedConfig config{AppConfig::create()};
};

TEST_F(AppConfigTest, FoundamentalKeyTable)
{
    struct Row {
        const char* keys;
        int32_t layout;
        uint32_t space;
        uint32_t percent;
        int32_t fps;
        int32_t joystick;
        bool overwritable;
        bool keyFramesOnly;
    };
    // As the rows show for reserved space: a percentage above 100, or a negative one, ends at 100;
    // a space from 1 to 99 leaves the default 100; a missing space beside a nonzero percentage
    // gives 0; and when both end at 0 the space is 100.
    const Row rows[] = {
        {"", 36, 100, 0, 1, 0, false, false},
        {"ReservedSpace=0\nReservedSpacePercentage=0\n", 36, 100, 0, 1, 0, false, false},
        {"ReservedSpace=50\n", 36, 100, 0, 1, 0, false, false},
        {"ReservedSpace=0\nReservedSpacePercentage=20\n", 36, 0, 20, 1, 0, false, false},
        {"ReservedSpace=250\nReservedSpacePercentage=150\n", 36, 250, 100, 1, 0, false, false},
        {"ReservedSpacePercentage=-5\n", 36, 0, 100, 1, 0, false, false},
        {"ReservedSpace=1\nReservedSpacePercentage=-1\n", 36, 100, 100, 1, 0, false, false},
        {"ViewerLayout=5\n", 36, 100, 0, 1, 0, false, false},
        {"ViewerLayout=13\n", 13, 100, 0, 1, 0, false, false},
        {"ViewerLayout=abc\n", 36, 100, 0, 1, 0, false, false},
        {"RenderFPSFactor=9\n", 36, 100, 0, 5, 0, false, false},
        {"RenderFPSFactor=0\n", 36, 100, 0, 1, 0, false, false},
        {"RenderFPSFactor=-3\n", 36, 100, 0, 1, 0, false, false},
        {"RenderFPSFactor=3\n", 36, 100, 0, 3, 0, false, false},
        {"ArchiveOverwritable=2\nPlayKeyFrameOnly=1\n", 36, 100, 0, 1, 0, true, true},
        {"JoystickPort=-2\n", 36, 100, 0, 1, -2, false, false},
    };
    // A fresh object per row, so no value carries over from the previous row; load(nullptr) reads
    // config.ini.
    for (const auto& row : rows) {
        writeFoundamental(row.keys);
        OwnedConfig loaded(AppConfig::create());
        ASSERT_TRUE(loaded->load(nullptr)) << row.keys;
        // Layouts 5 and unreadable text keep 36 while 13 is taken. The FPS factor is clamped to 1
        // to 5, so 9 gives 5 and 0 or -3 give 1. Any nonzero flag reads as true, and a negative
        // joystick port is kept.
        EXPECT_EQ(loaded->getViewerLayout(), row.layout) << row.keys;
        EXPECT_EQ(loaded->getReservedSpace(), row.space) << row.keys;
        EXPECT_EQ(loaded->getReservedSpacePercentage(), row.percent) << row.keys;
        EXPECT_EQ(loaded->getRenderFPSFactor(), row.fps) << row.keys;
        EXPECT_EQ(loaded->getJoystickPort(), row.joystick) << row.keys;
        EXPECT_EQ(loaded->getArchiveOverwritable(), row.overwritable) << row.keys;
        EXPECT_EQ(loaded->getPlayKeyFrameOnly(), row.keyFramesOnly) << row.keys;
    }
}

TEST_F(AppConfigTest, ConstructionDefaultsAndSetterRules)
{
    EXPECT_EQ(config->getViewerLayout(), 36);
    EXPECT_EQ(config->getReservedSpace(), 100u);
    // Construction gives 10, while loading a file without the key gives 0, as in the first row
    // above.
    EXPECT_EQ(config->getReservedSpacePercentage(), 10u);
    EXPECT_EQ(config->getRenderFPSFactor(), 1);
    EXPECT_EQ(config->getLanguage(), 0);
    EXPECT_EQ(config->getMediaPath(0), L"");

    EXPECT_EQ(config->setViewerLayout(9), 9);
    // A refused layout keeps the previous value, and the setter returns that value: 7 leaves 9.
    EXPECT_EQ(config->setViewerLayout(7), 9);
    // 99 is refused, leaving 100, but 0 is taken.
    EXPECT_EQ(config->setReservedSpace(99), 100u);
    EXPECT_EQ(config->setReservedSpace(0), 0u);
    EXPECT_EQ(config->setReservedSpacePercentage(101), 100u);
    // Setters return the value now held, so 6 shows the clamp at 5 and 101 the clamp at 100.
    EXPECT_EQ(config->setRenderFPSFactor(6), 5);
    EXPECT_TRUE(config->setPlayKeyFrameOnly(true));
    EXPECT_TRUE(config->getPlayKeyFrameOnly());
}

TEST_F(AppConfigTest, MediaPathsResolveUnderTheUserDataFolder)
{
    struct Row {
        std::string keys;
        std::vector<std::wstring> paths;
        int32_t announced;
    };
    const std::wstring base = userData();
    const std::string tooLong(250, 'x');
    // With no path set, MediaPath1 becomes media under the user data folder and nothing is
    // announced. A relative path resolves under the user data folder and an absolute one stays as
    // written. The announced index is the first path set, counted from 0: MediaPath2 gives 1. A
    // 250-character value counts as not set.
    const Row rows[] = {
        {"", {base + L"/media", L"", L"", L"", L""}, -1},
        {"MediaPath2=/srv/rec\n", {L"", L"/srv/rec", L"", L"", L""}, 1},
        {"MediaPath3=rec\nMediaPath5=/mnt/b\n", {L"", L"", base + L"/rec", L"", L"/mnt/b"}, 2},
        {"MediaPath1=" + tooLong + "\n", {base + L"/media", L"", L"", L"", L""}, -1},
    };
    for (const auto& row : rows) {
        writeFoundamental(row.keys);
        OwnedConfig loaded(AppConfig::create());
        // Set before loading to show that load replaces every path: index 3 comes back empty in
        // each row.
        loaded->setMediaPath(3, L"/left/over");
        int32_t announced = -1;
        loaded->setFirstMediaPathHandler([&](int32_t index) { announced = index; });
        ASSERT_TRUE(loaded->load(nullptr));
        for (int32_t index = 0; index < AppConfig::MediaPathCount; ++index)
            EXPECT_EQ(loaded->getMediaPath(index), row.paths[index]) << row.keys << " path " << index;
        EXPECT_EQ(announced, row.announced) << row.keys;
    }
    // Only indices 0 to MediaPathCount minus 1 are taken.
    EXPECT_FALSE(config->setMediaPath(5, L"/x"));
    EXPECT_FALSE(config->setMediaPath(-1, L"/x"));
}

TEST_F(AppConfigTest, SaveWritesKeys2To13InOrderWithResolvedPaths)
{
    writeFoundamental("MediaPath2=rec\n");
    ASSERT_TRUE(config->load(nullptr));
    config->setViewerLayout(16);
    config->setReservedSpace(2048);
    config->setArchiveOverwritable(true);
    config->setJoystickPort(2);
    // Removing config.ini shows that save writes only the named file and does not recreate the
    // current one.
    std::filesystem::remove(configFile());
    ASSERT_TRUE(config->save(L"saved.ini"));

    // Name and Ver are not written. The relative rec is stored resolved. The percentage is 0
    // because the loaded file had none, and flags are written as 1 or 0.
    const std::string expected = "[FOUNDAMENTAL]\n"
                                 "ViewerLayout=16\n"
                                 "ReservedSpace=2048\n"
                                 "ReservedSpacePercentage=0\n"
                                 "MediaPath1=\n"
                                 "MediaPath2=" +
                                 toUtf8(userData()) +
                                 "/rec\n"
                                 "MediaPath3=\n"
                                 "MediaPath4=\n"
                                 "MediaPath5=\n"
                                 "ArchiveOverwritable=1\n"
                                 "PlayKeyFrameOnly=0\n"
                                 "RenderFPSFactor=1\n"
                                 "JoystickPort=2\n";
    EXPECT_EQ(readBytes(configFile("saved.ini")), expected);
    EXPECT_FALSE(std::filesystem::exists(configFile()));

    OwnedConfig reloaded(AppConfig::create());
    // Reloading shows that the stored absolute path and the layout come back unchanged.
    ASSERT_TRUE(reloaded->load(L"saved.ini"));
    EXPECT_EQ(reloaded->getMediaPath(1), userData() + L"/rec");
    EXPECT_EQ(reloaded->getViewerLayout(), 16);
}

TEST_F(AppConfigTest, AConfigurationWithoutMediaPathsSavesTheDefaultMediaFolder)
{
    // Loading a name with no file creates it, readable and writable by its owner only.
    ASSERT_TRUE(config->load(L"fresh.ini"));
    EXPECT_EQ(std::filesystem::status(configFile("fresh.ini")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(config->save(L"fresh.ini"));
    const auto file = ConfigurationFile::atPath(configFile("fresh.ini").wstring());
    ASSERT_TRUE(file);
    // Section and key are asked for in lower case and still found, so lookup ignores case.
    EXPECT_EQ(file->readString(L"foundamental", L"mediapath1", L"", 255), userData() + L"/media");
}

TEST_F(AppConfigTest, LoadingWritesTheLanguageBack)
{
    ASSERT_TRUE(config->load(nullptr));
    EXPECT_EQ(config->getLanguage(), 0);
    // With no stored language, load writes 0 back.
    EXPECT_EQ(platform::registry::getDword(KlvKey, L"Language"), 0u);

    ASSERT_TRUE(platform::registry::setDword(KlvKey, L"Language", 936));
    ASSERT_TRUE(config->load(nullptr));
    EXPECT_EQ(config->getLanguage(), 936);
    EXPECT_EQ(platform::registry::getDword(KlvKey, L"Language"), 936u);

    // writeLanguage and readLanguage make a round trip through the stored value.
    config->writeLanguage(950);
    EXPECT_EQ(config->readLanguage(), 950);
}

TEST_F(AppConfigTest, FolderPaths)
{
    const std::wstring base = userData();
    EXPECT_EQ(config->getUserDataDir(), base);
    EXPECT_EQ(config->getConfigFilePath(nullptr), base + L"/etc/config.ini");
    EXPECT_EQ(config->getConfigFilePath(L"site.ini"), base + L"/etc/site.ini");
    EXPECT_EQ(config->getVarPath(L"log.bin", false), base + L"/var/log.bin");
    EXPECT_EQ(config->getTmpPath(L"list.m3u"), base + L"/tmp/list.m3u");
    // An empty name with no leaf gives the var folder itself.
    EXPECT_EQ(config->getVarSubPath(L"", nullptr), base + L"/var");
    EXPECT_EQ(config->getVarSubPath(L"site.ini", L"PlaybackDB.QDB"), base + L"/var/site.ini/PlaybackDB.QDB");
    // getVarSubPath creates the folder it returns, and getTmpPath creates tmp.
    EXPECT_TRUE(std::filesystem::is_directory(home.userData() / "var" / "site.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(home.userData() / "tmp"));

    const auto previous = std::filesystem::current_path();
    // With true, the path lies under the current directory, here the temporary root; the directory
    // is changed back straight after.
    std::filesystem::current_path(home.root());
    EXPECT_EQ(config->getEtcPath(L"a.ini", true), home.root().wstring() + L"/etc/a.ini");
    std::filesystem::current_path(previous);

    // A null name follows the process-wide current name; it is put back so later tests see
    // config.ini.
    setCurrentConfigName(L"other.ini");
    EXPECT_EQ(config->getConfigFilePath(nullptr), base + L"/etc/other.ini");
    // A null name is accepted and takes the current name.
    EXPECT_TRUE(config->setConfigName(nullptr));
    EXPECT_EQ(config->getConfigName(), L"other.ini");
    setCurrentConfigName(L"config.ini");
}

TEST_F(AppConfigTest, ANameThatIsNotAPlainFileNameReachesNoFile)
{
    // A parent step, a deeper escape and an absolute path: each must give an empty path and make
    // every call fail.
    for (const wchar_t* name : {L"../etc/config.ini", L"../../outside.ini", L"/tmp/abs.ini"}) {
        EXPECT_EQ(config->getConfigFilePath(name), L"") << toUtf8(name);
        EXPECT_EQ(config->getVarSubPath(name, L"PlaybackDB.QDB"), L"") << toUtf8(name);
        EXPECT_EQ(config->getTmpPath(name), L"") << toUtf8(name);
        EXPECT_FALSE(config->load(name)) << toUtf8(name);
        EXPECT_FALSE(config->save(name)) << toUtf8(name);
        EXPECT_FALSE(ConfigurationFile::open(name)) << toUtf8(name);
    }
    // Nothing was created outside the user data folder.
    EXPECT_FALSE(std::filesystem::exists(home.root() / "outside.ini"));
    EXPECT_TRUE(config->setConfigName(L"site.ini"));
    // A refused name leaves the previous one in place.
    EXPECT_FALSE(config->setConfigName(L"../evil"));
    EXPECT_EQ(config->getConfigName(), L"site.ini");
    // The empty name is accepted here although isPlainFileName refuses it.
    EXPECT_TRUE(config->setConfigName(L""));
}

TEST_F(AppConfigTest, GuiStorageAndEngineThreadsShareTheObject)
{
    std::atomic<bool> done{false};
    // Reads must always see one of the two whole strings or the empty one, never a mix, while the
    // main thread swaps them.
    std::thread storage([&] {
        while (!done) {
            const std::wstring path = config->getMediaPath(0);
            EXPECT_TRUE(path == L"/media/one" || path == L"/media/number/two" || path.empty());
            config->getReservedSpace();
        }
    });
    std::thread engine([&] {
        // Races getConfigName and getVarSubPath against setConfigName; both names are plain, so
        // the folder is never empty.
        while (!done) {
            const std::wstring folder =
                config->getVarSubPath(config->getConfigName().c_str(), L"PlaybackDB.QDB");
            EXPECT_FALSE(folder.empty());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        config->setMediaPath(0, i % 2 ? L"/media/one" : L"/media/number/two");
        config->setConfigName(i % 2 ? L"a.ini" : L"bb.ini");
        config->setReservedSpace(static_cast<uint32_t>(i));
    }
    done = true;
    storage.join();
    engine.join();
}

TEST(PlainFileNameTest, Table)
{
    struct Row {
        std::wstring name;
        bool plain;
    };
    // 255 characters is the longest name accepted. Refused: the empty name, dot names, a leading
    // dot, either slash, any "..", C0 controls, DEL and U+0085. U+00A0 and CJK characters pass.
    const Row rows[] = {
        {L"config.ini", true},
        {L"site 2.ini", true},
        {L"\u6444\u50cf\u673a.ini", true},
        {std::wstring(255, L'a'), true},
        {std::wstring(256, L'a'), false},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L".hidden.ini", false},
        {L"../etc/config.ini", false},
        {L"a/b.ini", false},
        {L"a\\b.ini", false},
        {L"/etc/passwd", false},
        {L"a..b", false},
        {L"site\n.ini", false},
        {L"site.ini\r", false},
        {L"tab\t.ini", false},
        {L"bell\a.ini", false},
        {L"delete\x7f.ini", false},
        {L"next line\x85.ini", false},
        {L"no-break\xa0space.ini", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isPlainFileName(row.name.c_str()), row.plain) << toUtf8(row.name);
    EXPECT_FALSE(isPlainFileName(nullptr));
}

TEST(MediaFolderLayoutTest, ChannelFolders)
{
    EXPECT_EQ(MediaFolderLayout::videoFolder(L"/m", 1), L"/m/01/video");
    EXPECT_EQ(MediaFolderLayout::snapshotFolder(L"/m", 36), L"/m/36/snapshot");
    // Channels 0 and 37 fall outside 1 to 36.
    EXPECT_EQ(MediaFolderLayout::videoFolder(L"/m", 0), L"");
    EXPECT_EQ(MediaFolderLayout::snapshotFolder(L"/m", 37), L"");
}

TEST(FoundamentalKeyNameTest, NamesByIndex)
{
    const KLV::AppConfigDAO dao;
    EXPECT_STREQ(dao.keyName(0), L"Name");
    EXPECT_STREQ(dao.keyName(4), L"ReservedSpacePercentage");
    EXPECT_STREQ(dao.keyName(9), L"MediaPath5");
    EXPECT_STREQ(dao.keyName(13), L"JoystickPort");
    EXPECT_STREQ(dao.keyName(14), L"");
    EXPECT_STREQ(dao.keyName(-1), L"");
}

} // namespace
