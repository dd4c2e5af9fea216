// Playlists written for the external player and the player started with them, as both playback
// pages use them: the bytes of each format, the player chosen from the registry, and the start.
#include "apps/station/recording/playback/playlist.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/playback/tests/fake_program.h"
#include "platform/base/registry.h"

namespace {

// Registry keys read to find each player's install folder; the tests write and delete them case by
// case.
constexpr wchar_t kPlayerKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillo";
constexpr wchar_t kMediaPlayerKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MediaPlayer";

// A user data folder whose path holds blanks, quotes and a shell substitution, and two player
// installations, each a fake program named as the player's.
class PlaylistTest : public testing::Test {
protected:
    // HOME points at a folder whose name holds a quote, double quotes and $(x), so any path built
    // from HOME and passed through a shell would break. The playlist files land under this folder,
    // as tmpFile shows.
    PlaylistTest()
    {
        std::filesystem::create_directories(oddHome_);
        ::setenv("HOME", oddHome_.c_str(), 1);
    }
    ~PlaylistTest() override
    {
        // Releases the singletons the playlist code used, so the next test starts with fresh
        // configuration and an empty log.
        KLV::AppConfig::getInstance()->release();
        KLV::Logger::destroyInstance();
        KLV::LogDAO::destroyInstance();
    }

    // The folder where playPlaylist writes its playlist files, under the overridden HOME.
    std::string tmpFile(const char* name) const { return oddHome_ + "/Dacro36/tmp/" + name; }
    static void registerFolder(const wchar_t* key, const wchar_t* value, const std::string& folder)
    {
        // The registry stores wide strings, hence fromUtf8. An ASSERT failing here ends only this
        // helper, not the calling test.
        ASSERT_TRUE(platform::registry::setString(key, value, fromUtf8(folder)));
    }
    void registerVlc() const { registerFolder(kPlayerKey, L"InstallDir", vlcFolder_); }
    void registerMediaPlayer() const
    {
        registerFolder(kMediaPlayerKey, L"Installation Directory", mediaPlayerFolder_);
    }
    static std::vector<std::wstring> logLines()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        // The store's lock is held while copying, so the lines are read as one consistent set.
        ThreadSyncGuard guard(*store);
        return {store->lines().begin(), store->lines().end()};
    }
    // How many kept log lines hold the text.
    static long logged(const std::wstring& text)
    {
        const auto lines = logLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
    }

    TempHome home_;
    // Members are initialised in declaration order, and home_ comes first, so its root exists when
    // these paths are built from it.
    const std::string oddHome_ = home_.root().string() + "/it's a \"home\" $(x)";
    const std::string vlcFolder_ = home_.root().string() + "/Quillo player";
    const std::string mediaPlayerFolder_ = home_.root().string() + "/Media Player";
    // Fake programs that keep the arguments of each run; runs() and waitForRuns() read them back.
    FakeProgram vlc_{vlcFolder_, "vlc", 0, kPlays};
    FakeProgram mediaPlayer_{mediaPlayerFolder_, "wmplayer", 0, kPlays};
};

// The paths a SMIL playlist names, read back as XML.
std::vector<std::string> smilSources(const std::string& text)
{
    std::vector<std::string> sources;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    // Collects the src attribute of every media element in document order. A parse error fails the
    // test, so an escaping mistake shows up here as well as in the byte comparison.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("media"))
            sources.push_back(xml.attributes().value("src").toString().toStdString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return sources;
}

TEST_F(PlaylistTest, PlaylistBytesOfEachFormat)
{
    registerVlc();
    registerMediaPlayer();
    // SMIL lines end in CRLF, and each media line also has a blank before its CRLF, as the
    // expected bytes below show.
    const std::string smilHead = "<smil>\r\n<body>\r\n<seq>\r\n";
    const std::string smilTail = "</seq>\r\n</body>\r\n</smil>\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string m3u;
        std::string smil;
        std::vector<std::string> smilSources;
    };
    // Each case gives the exact file bytes for each format and the paths the SMIL must parse back
    // to. In the fourth case both paths holding an LF or a CR are dropped, because each would
    // otherwise split into extra playlist lines.
    const Case cases[] = {
        {"A and B",
         {"/media/01/video/A.mp4", "/media/01/video/B.mp4"},
         "/media/01/video/A.mp4\r\n/media/01/video/B.mp4\r\n",
         smilHead + "<media src=\"/media/01/video/A.mp4\"/> \r\n<media src=\"/media/01/video/B.mp4\"/> \r\n" +
             smilTail,
         {"/media/01/video/A.mp4", "/media/01/video/B.mp4"}},
        {"a percent sign stays",
         {"/media/100%/a%20b.mp4"},
         "/media/100%/a%20b.mp4\r\n",
         smilHead + "<media src=\"/media/100%/a%20b.mp4\"/> \r\n" + smilTail,
         {"/media/100%/a%20b.mp4"}},
        {"XML's special characters are escaped in SMIL only",
         {"/media/R&D <new>/\"q\".mp4"},
         "/media/R&D <new>/\"q\".mp4\r\n",
         smilHead + "<media src=\"/media/R&amp;D &lt;new&gt;/&quot;q&quot;.mp4\"/> \r\n" + smilTail,
         {"/media/R&D <new>/\"q\".mp4"}},
        {"a path with a line break is left out",
         {"/media/a.mp4", "/media/b.mp4\n/etc/passwd", "/media/c\r.mp4"},
         "/media/a.mp4\r\n",
         smilHead + "<media src=\"/media/a.mp4\"/> \r\n" + smilTail,
         {"/media/a.mp4"}},
        {"nothing selected", {}, "", smilHead + smilTail, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const PlaylistFormat format : {M3uPlaylist, SmilPlaylist}) {
            const std::string text = buildPlaylist(format, test.paths);
            // The count of runs before the request lets the test wait for exactly one more.
            const size_t runsBefore = vlc_.runs().size();
            ASSERT_TRUE(playPlaylist({vlc_.path(), format}, text, nullptr));
            // The SMIL playlist is written as playlist.wpl, the M3U one as playlist.m3u.
            const std::string file = tmpFile(format == M3uPlaylist ? "playlist.m3u" : "playlist.wpl");
            EXPECT_EQ(readFile(file), format == M3uPlaylist ? test.m3u : test.smil);
            if (format == SmilPlaylist) {
                // Parsing the text back must give the original, unescaped paths.
                EXPECT_EQ(smilSources(text), test.smilSources);
            }
            ASSERT_TRUE(vlc_.waitForRuns(runsBefore + 1));
            // The player gets the playlist file as its only argument, with the path's quotes,
            // blanks and $(x) intact. The choice was built from a path and a format alone, so no
            // options come first.
            EXPECT_EQ(vlc_.runs().back(), std::vector<std::string>{file});
        }
    }
    EXPECT_EQ(logged(L"warn: a recording whose path holds a line break is left out of the playlist"),
              4); // two paths, two formats
}

TEST_F(PlaylistTest, EachRequestReplacesThePlaylistAndAnUnwritableOneStartsNothing)
{
    const PlayerChoice player{vlc_.path(), M3uPlaylist};
    // The second request overwrites playlist.m3u rather than adding to it.
    ASSERT_TRUE(playPlaylist(player, buildPlaylist(M3uPlaylist, {"/media/A.mp4", "/media/B.mp4"}), nullptr));
    ASSERT_TRUE(playPlaylist(player, buildPlaylist(M3uPlaylist, {"/media/C.mp4"}), nullptr));
    EXPECT_EQ(readFile(tmpFile("playlist.m3u")), "/media/C.mp4\r\n");
    ASSERT_TRUE(vlc_.waitForRuns(2));
    EXPECT_EQ(std::filesystem::directory_iterator(oddHome_ + "/Dacro36/tmp")->path().filename(),
              "playlist.m3u")
        << "no temporary file is left";

    // The playlist's name is taken by a folder, then the tmp folder by a file: no player starts.
    std::filesystem::create_directory(tmpFile("playlist.wpl"));
    // A folder at the playlist's path makes the write fail, and playPlaylist returns false without
    // starting the player.
    EXPECT_FALSE(
        playPlaylist({vlc_.path(), SmilPlaylist}, buildPlaylist(SmilPlaylist, {"/media/A.mp4"}), nullptr));
    std::filesystem::remove_all(oddHome_ + "/Dacro36/tmp");
    // A plain file in place of the tmp folder makes the folder itself unusable, which is the
    // second refusal.
    writeFile(oddHome_ + "/Dacro36/tmp", "not a folder");
    EXPECT_FALSE(playPlaylist(player, buildPlaylist(M3uPlaylist, {"/media/A.mp4"}), nullptr));
    // Exactly two log lines, one warning per refused request; the successful requests logged
    // nothing.
    EXPECT_EQ(logLines().size(), 2u);
    // The first warning names the playlist's full path, the second only its file name.
    EXPECT_EQ(logged(L"warn: the playlist " + fromUtf8(tmpFile("playlist.wpl")) +
                     L" cannot be written; no player is started"),
              1);
    EXPECT_EQ(logged(L"warn: the playlist playlist.m3u cannot be written; no player is started"), 1);

    // A later request that works is the third run: the two refused ones started nothing.
    std::filesystem::remove(oddHome_ + "/Dacro36/tmp");
    ASSERT_TRUE(playPlaylist(player, buildPlaylist(M3uPlaylist, {"/media/D.mp4"}), nullptr));
    ASSERT_TRUE(vlc_.waitForRuns(3));
    EXPECT_EQ(vlc_.runs().size(), 3u);
}

// VLC is asked for its window interface, so that one which cannot show it ends with an error.
TEST_F(PlaylistTest, ThePlayerIsFoundInItsInstallFolderThenOnThePathAndGetsThePlaylistAfterItsOptions)
{
    // A folder path far longer than 129 characters, which the cases below expect to count as no
    // installation.
    const std::string tooLong = home_.root().string() + "/" + std::string(130, 'p');
    const std::string bin = home_.root().string() + "/bin";
    const OnlyOnPath onlyBin(bin); // a player installed on the machine is not found
    struct Case {
        const char* name;
        std::function<void()> registerPlayers;
        const char* onPath; // a program of that name in the PATH's folder, or none
        PlaylistFormat format;
        std::string program;
        std::vector<std::string> options;
    };
    const std::vector<std::string> vlcOptions{"--intf", "qt"};
    // The cases fix the order of choice. The program in kPlayerKey's folder comes first, with M3U
    // and the window-interface options. Next comes vlc on the PATH, which wins over a registered
    // media player (sixth case). Then the media player with SMIL and no options. When nothing is
    // found, the format is SMIL with an empty program.
    const Case cases[] = {
        {"both installed: the VLC-based player with M3U",
         [&] {
             registerVlc();
             registerMediaPlayer();
         },
         nullptr, M3uPlaylist, vlcFolder_ + "/vlc", vlcOptions},
        {"only the media player: SMIL",
         [&] { registerMediaPlayer(); },
         nullptr,
         SmilPlaylist,
         mediaPlayerFolder_ + "/wmplayer",
         {}},
        {"neither: SMIL without a player", [] {}, nullptr, SmilPlaylist, "", {}},
        {"a folder over 129 characters counts as none",
         [&] {
             registerFolder(kPlayerKey, L"InstallDir", tooLong);
             registerFolder(kMediaPlayerKey, L"Installation Directory", tooLong);
         },
         nullptr,
         SmilPlaylist,
         "",
         {}},
        {"nothing registered, vlc on the PATH", [] {}, "vlc", M3uPlaylist, bin + "/vlc", vlcOptions},
        {"a registered folder without the program, vlc on the PATH",
         [&] {
             registerFolder(kPlayerKey, L"InstallDir", home_.root().string());
             registerMediaPlayer();
         },
         "vlc", M3uPlaylist, bin + "/vlc", vlcOptions},
        {"the install folder comes before the PATH", [&] { registerVlc(); }, "vlc", M3uPlaylist,
         vlcFolder_ + "/vlc", vlcOptions},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts with no keys and no bin folder, so nothing carries over from the
        // previous case.
        platform::registry::deleteKey(kPlayerKey);
        platform::registry::deleteKey(kMediaPlayerKey);
        std::filesystem::remove_all(bin);
        if (test.onPath)
            FakeProgram(bin, test.onPath);
        test.registerPlayers();
        // choosePlayer reads the registry and the PATH at the moment of the call.
        const PlayerChoice player = choosePlayer();
        EXPECT_EQ(player.format, test.format);
        EXPECT_EQ(player.program, test.program);
        EXPECT_EQ(player.options, test.options);
    }

    // No player: the playlist is written, nothing starts.
    platform::registry::deleteKey(kPlayerKey);
    std::filesystem::remove_all(bin);
    // With no key and no bin left, the empty program makes playPlaylist return false, yet the
    // playlist file has still been written.
    EXPECT_FALSE(playPlaylist({"", SmilPlaylist}, buildPlaylist(SmilPlaylist, {"/media/A.mp4"}), nullptr));
    EXPECT_TRUE(std::filesystem::exists(tmpFile("playlist.wpl")));

    registerMediaPlayer();
    // With only the media player registered, choosePlayer picks it with SMIL. It gets the .wpl
    // file as its one argument, and vlc_ never ran in this test.
    ASSERT_TRUE(playPlaylist(choosePlayer(), buildPlaylist(SmilPlaylist, {"/media/A.mp4"}), nullptr));
    ASSERT_TRUE(mediaPlayer_.waitForRuns(1));
    EXPECT_EQ(mediaPlayer_.runs(), (std::vector<std::vector<std::string>>{{tmpFile("playlist.wpl")}}));
    EXPECT_TRUE(vlc_.runs().empty());
}

} // namespace
