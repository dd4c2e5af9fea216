// The Media page over real recording and snapshot files, listed on the station's command engine:
// order and day ranges, files that cannot be read, deleting, a listing that arrives while the
// operator confirms, and opening snapshots and playing recordings.
#include "apps/station/recording/playback/file_playback_form.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <map>

#include "apps/station/recording/event_database.h"
#include "apps/station/recording/playback/file_listing.h"
#include "apps/station/recording/playback/tests/playback_station.h"
#include "platform/base/files.h"
#include "platform/media/avi_writer.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"
#include "tools/testsupport/child_process.h"

namespace {

using KLV::FilePlaybackForm;

// Fixture for the Media page: the playback station plus the shown file form, with the time the
// listing sees for each file replaced by name. This lets a test order files and place them in day
// ranges without changing times on disk.
class MediaPageTest : public PlaybackStation {
protected:
    void SetUp() override
    {
        PlaybackStation::SetUp();
        // The listing asks this source for each file's time. A name given to setTime wins, and any
        // other file keeps its entry's creation time. The key is the bare file name, so the same
        // name in two channel folders gets the same injected time.
        setFileTimeSource([this](const std::string& path, const platform::fs::FileEntry& entry) {
            // Taken with setTime's lock, so times_ is never read while a test is changing it.
            std::lock_guard lock(timesMutex_);
            const auto injected = times_.find(std::filesystem::path(path).filename().string());
            return injected == times_.end() ? entry.creationTime : injected->second;
        });
        form_ = FilePlaybackForm::getInstance(nullptr);
        form_->show();
    }
    void TearDown() override
    {
        // The source captures this fixture, so it is removed before the fixture goes away; a later
        // listing then falls back to the entries' own times.
        setFileTimeSource({});
        // Closed only if a form instance still exists at this point.
        if (FilePlaybackForm::instance())
            FilePlaybackForm::instance()->close();
        PlaybackStation::TearDown();
    }

    // The file's time as the listing sees it.
    void setTime(const std::string& name, int64_t time)
    {
        std::lock_guard lock(timesMutex_);
        times_[name] = time;
    }
    // Seconds since 1970 of a local wall-clock time. With tm_isdst at -1, mktime decides daylight
    // saving itself, so 2024-03-03 00:00:00 is local midnight in any season.
    static int64_t localTime(int year, int month, int day, int hour, int minute, int second)
    {
        std::tm fields{};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        fields.tm_isdst = -1;
        return std::mktime(&fields);
    }

    platform::ui::ReportListView* list() const { return form_->fileList(); }
    // Column 0 of each row, top to bottom, which is the order the page shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> shown;
        for (int row = 0; row < list()->itemCount(); ++row)
            shown.push_back(toUtf8(list()->itemText(row, 0)));
        return shown;
    }
    // Runs the action and waits until the listing it posts has replaced the rows.
    bool listed(const std::function<void()>& action)
    {
        // Connected before the action runs, so a reset that happens inside the action is not
        // missed. The result is false if no reset comes within waitFor's 20 s.
        bool replaced = false;
        const auto connection = QObject::connect(list()->model(), &QAbstractItemModel::modelReset,
                                                 [&replaced] { replaced = true; });
        action();
        const bool done = waitFor([&] { return replaced; });
        // Disconnected so that a later reset does not write through the reference to this call's
        // local flag after it has returned.
        QObject::disconnect(connection);
        return done;
    }
    void press(int id) const { form_->item<QAbstractButton>(id)->click(); }
    // Sets the selection of every row, so rows not named are deselected.
    void selectNames(const std::set<std::string>& wanted) const
    {
        for (int row = 0; row < list()->itemCount(); ++row)
            list()->setItemSelected(row, wanted.count(toUtf8(list()->itemText(row, 0))) > 0);
    }
    // Writes a finished recording of the given length into the channel's video folder and returns
    // its path.
    std::string recording(int32_t channel, const std::string& name, int seconds = 1)
    {
        const std::string path = videoFolder(channel) + "/" + name;
        writeFinishedRecording(path, {}, seconds);
        return path;
    }

    FilePlaybackForm* form_ = nullptr;
    std::mutex timesMutex_;
    std::map<std::string, int64_t> times_;
};

// The files are written out of order and must be listed oldest first. a.mp4 is one second before 3
// March and f.mp4 is exactly 6 March 00:00, so each sits just outside the 3–5 March range.
TEST_F(MediaPageTest, ListsOldestFirstAndWholeDaysPickedInEitherOrder)
{
    struct File {
        const char* name;
        int64_t time;
    };
    const File files[] = {
        {"d.mp4", localTime(2024, 3, 4, 12, 0, 0)},   {"a.mp4", localTime(2024, 3, 2, 23, 59, 59)},
        {"f.mp4", localTime(2024, 3, 6, 0, 0, 0)},    {"b.mp4", localTime(2024, 3, 3, 0, 0, 0)},
        {"e.mp4", localTime(2024, 3, 5, 23, 59, 59)}, {"c.mp4", localTime(2024, 3, 3, 8, 30, 0)},
    };
    for (const File& file : files) {
        recording(CurrentChannel, file.name, 1);
        setTime(file.name, file.time);
    }
    // resetView takes a zero-based index: CurrentChannel - 1 = 2 lists channel 3.
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4"}));
    // files[0] is d.mp4, the fourth oldest, so it is row 3. Its time column must match strftime's
    // "%c" in local time, and its 1-second recording shows as 00:00:01s.
    const std::time_t time = files[0].time;
    std::tm local{};
    localtime_r(&time, &local);
    char expected[128];
    std::strftime(expected, sizeof expected, "%c", &local);
    EXPECT_EQ(toUtf8(list()->itemText(3, 1)), expected);
    EXPECT_EQ(list()->itemText(3, 2), L"00:00:01s");

    // From 3 to 5 March, both whole, the days picked in either order.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        // On the reversed pass the start day is after the end day, yet the same four files must
        // come back. b.mp4 at 00:00:00 and e.mp4 at 23:59:59 show that both days count whole.
        form_->item<platform::ui::MonthCalendar>(FilePlaybackForm::StartDayCalendar)
            ->setSelectedDate(QDate(2024, 3, reversed ? 5 : 3));
        form_->item<platform::ui::MonthCalendar>(FilePlaybackForm::EndDayCalendar)
            ->setSelectedDate(QDate(2024, 3, reversed ? 3 : 5));
        ASSERT_TRUE(listed([&] { press(FilePlaybackForm::SearchButton); }));
        EXPECT_EQ(names(), (std::vector<std::string>{"b.mp4", "c.mp4", "d.mp4", "e.mp4"}));
    }
}

TEST_F(MediaPageTest, FilesThatCannotBeReadAreListedAndKept)
{
    const std::string broken = videoFolder(3) + "/broken.mp4";
    // 4000 bytes that form no recording: the listing must still show the file, with an empty
    // length.
    writeFile(broken, std::string(4000, '\x17'));
    const std::string done = recording(CurrentChannel, "done.mp4", 2);
    writeOldLayoutRecording(videoFolder(3) + "/old.mp4", {}, 4);
    lib_dvr::MP4FileWriter writer;
    const std::string growing = videoFolder(3) + "/growing.mp4";
    // The writer stays open, so growing.mp4 is an unfinished recording and, like the broken file,
    // shows no length.
    writeRecording(writer, growing, {}, 1);
    // Times 100 to 400 fix the row order checked next.
    setTime("broken.mp4", 100);
    setTime("done.mp4", 200);
    setTime("growing.mp4", 300);
    setTime("old.mp4", 400);
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    ASSERT_EQ(names(), (std::vector<std::string>{"broken.mp4", "done.mp4", "growing.mp4", "old.mp4"}));
    EXPECT_EQ(list()->itemText(0, 2), L"");
    EXPECT_EQ(list()->itemText(1, 2), L"00:00:02s");
    EXPECT_EQ(list()->itemText(2, 2), L"");
    EXPECT_EQ(list()->itemText(3, 2), L"00:00:04s") << "sound in the layout written before";
    // Listing never removes a file it cannot read.
    for (const std::string& path : {broken, done, growing})
        EXPECT_TRUE(std::filesystem::exists(path)) << path;

    // AVI recordings show the length of their video stream.
    KLV::getChannel(4)->setMediaFileFormat(2);
    const std::string avi = videoFolder(4) + "/clip.avi";
    {
        // 75 frames at 25 per second make 3 s. The page shows 00:00:03s, and ffprobe, which must
        // be on the PATH, confirms a file duration of 3.0.
        platform::media::AviWriter aviWriter;
        ASSERT_TRUE(aviWriter.create(
            avi, {.fourcc = 0x47504A4D /* MJPG */, .framesPerSecond = 25, .width = 64, .height = 48},
            std::nullopt));
        const std::vector<uint8_t> frame(300, 0x5A);
        for (int i = 0; i < 75; ++i)
            ASSERT_TRUE(aviWriter.writeVideo(frame, true));
        ASSERT_TRUE(aviWriter.close(platform::media::AviFrameTiming{40000, 1, 25}, 64, 48));
    }
    // Index 3 is channel 4, set to the AVI format above.
    ASSERT_TRUE(listed([&] { form_->resetView(3); }));
    ASSERT_EQ(names(), std::vector<std::string>{"clip.avi"});
    EXPECT_EQ(list()->itemText(0, 2), L"00:00:03s");
    const testsupport::ProgramResult probe = testsupport::runProgram(
        {"ffprobe", "-v", "quiet", "-show_entries", "format=duration", "-of", "csv=p=0", avi});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_DOUBLE_EQ(std::atof(probe.output.c_str()), 3.0) << probe.output;

    // A format without a pattern lists nothing.
    KLV::getChannel(5)->setMediaFileFormat(3);
    // Channel 5's folder holds an MP4 file, yet listing index 4 shows no rows.
    recording(5, "any.mp4");
    ASSERT_TRUE(listed([&] { form_->resetView(4); }));
    EXPECT_EQ(list()->itemCount(), 0);
}

TEST_F(MediaPageTest, DeletesTheSelectedFilesButKeepsOneBeingRecorded)
{
    const std::string a = videoFolder(3) + "/a.mp4", b = videoFolder(3) + "/b.mp4",
                      c = videoFolder(3) + "/c.mp4";
    // Recorded through the record-file command, so a, b and c each get media and event rows in the
    // database.
    record(CurrentChannel, a, {eventRecord({.timestamp = today(1)})});
    record(CurrentChannel, b, {eventRecord({.timestamp = today(2)})});
    record(CurrentChannel, c, {eventRecord({.timestamp = today(3)})});
    lib_dvr::MP4FileWriter writer;
    const std::string growing = videoFolder(3) + "/growing.mp4";
    writeRecording(writer, growing, {}, 1);
    {
        // growing.mp4 gets its media row directly, as a recording still in progress would.
        EventDatabase database;
        EventRecord event = eventRecord({.channel = CurrentChannel, .timestamp = today(4)});
        database.addEventMedia(event, growing.c_str());
    }
    int64_t time = 0;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "growing.mp4"})
        setTime(name, ++time);
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    selectNames({"a.mp4", "c.mp4", "growing.mp4"});
    // The presenter answers Yes (no answers queued), and the delete posts a new listing once it is
    // done.
    ASSERT_TRUE(listed([&] { press(FilePlaybackForm::DeleteButton); }));

    // Only the confirmation box appears; the kept recording is reported in the log, not in a box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The file(s) selected will be deleted.\nAre you sure?");
    EXPECT_EQ(boxes[0].caption, L"");
    EXPECT_EQ(boxes[0].owner, form_);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(c));
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(growing));
    EXPECT_EQ(names(), (std::vector<std::string>{"b.mp4", "growing.mp4"}));
    EXPECT_EQ(logged(L"info: administrator delete " + fromUtf8(a)), 1);
    EXPECT_EQ(logged(L"info: administrator delete " + fromUtf8(c)), 1);
    // Exactly two delete lines, so growing.mp4 was never logged as deleted.
    EXPECT_EQ(logged(L"administrator delete "), 2);
    EXPECT_EQ(logged(L"warn: " + fromUtf8(growing) + L" is still being recorded and is kept"), 1);
    // Each deleted file's rows went with one command; the rows of the one being recorded stay.
    ASSERT_TRUE(waitForEngine());
    EXPECT_EQ(RawDatabase(databaseFile()).rows("SELECT Path FROM MediaTable ORDER BY Path"),
              (std::vector<std::vector<std::string>>{{b}, {growing}}));
    // Four events were entered, and two remain: those of b.mp4 and growing.mp4.
    EXPECT_EQ(RawDatabase(databaseFile()).count("EventTable"), 2);
}

TEST_F(MediaPageTest, AListingArrivingWhileTheOperatorConfirmsDeletesWhatWasSelected)
{
    const std::string a = recording(CurrentChannel, "a.mp4"), b = recording(CurrentChannel, "b.mp4");
    setTime("a.mp4", 10);
    setTime("b.mp4", 20);
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    selectNames({"a.mp4"});
    // While the question is shown, an older file appears and a listing puts it in the first row.
    const std::string older = recording(CurrentChannel, "older.mp4");
    setTime("older.mp4", 5);
    // Runs inside the presenter, while the confirmation is up. The new listing moves a.mp4 from
    // row 0 to row 1, so a delete that read row positions after the answer would hit older.mp4
    // instead.
    duringBox = [&] {
        EXPECT_TRUE(listed([&] { form_->onChannelSelected(); }));
        EXPECT_EQ(names(), (std::vector<std::string>{"older.mp4", "a.mp4", "b.mp4"}));
    };
    press(FilePlaybackForm::DeleteButton);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(older));
    EXPECT_TRUE(std::filesystem::exists(b));
    // The listing after the delete may still be on its way, so the rows are polled.
    EXPECT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"older.mp4", "b.mp4"}; }));
}

TEST_F(MediaPageTest, PlayingNothingSelectedStartsNoM3uPlayerButPlaysTheEmptySmilFrame)
{
    recording(CurrentChannel, "a.mp4");
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    ASSERT_EQ(list()->itemCount(), 1);

    // The VLC-based player: an M3U list of no rows is empty, so nothing is written or started.
    press(FilePlaybackForm::PlayButton);
    // No playlist file and no log line: nothing is written or started for an empty M3U list.
    EXPECT_FALSE(std::filesystem::exists(playlistFile()));
    EXPECT_EQ(logged(L"play media file(s)"), 0);

    // Only the media player: its SMIL list keeps its frame and is played.
    const OnlyOnPath noInstalledPlayer(root() + "/bin");
    const std::string mediaPlayerFolder = root() + "/Media Player";
    FakeProgram mediaPlayer(mediaPlayerFolder, "wmplayer", 0, kPlays);
    // Removes the registered install folder the fixture set, leaving the media player's install
    // directory as the only way to a player.
    platform::registry::deleteKey(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillo");
    ASSERT_TRUE(platform::registry::setString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MediaPlayer",
                                              L"Installation Directory", fromUtf8(mediaPlayerFolder)));
    press(FilePlaybackForm::PlayButton);
    // The SMIL list keeps its frame with an empty seq and is passed as the only argument.
    const std::string smil = root() + "/Dacro36/tmp/playlist.wpl";
    EXPECT_EQ(readFile(smil), "<smil>\r\n<body>\r\n<seq>\r\n</seq>\r\n</body>\r\n</smil>\r\n");
    ASSERT_TRUE(mediaPlayer.waitForRuns(1));
    EXPECT_EQ(mediaPlayer.runs(), (std::vector<std::vector<std::string>>{{smil}}));
    EXPECT_EQ(logged(L"info: admin play media file(s)"), 1);
    EXPECT_TRUE(player_.runs().empty());
}

TEST_F(MediaPageTest, OpensSnapshotsWithTheDesktopAndPlaysRecordingsInThePlayer)
{
    const std::string bin = root() + "/bin";
    FakeProgram opener(bin, "xdg-open");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    struct RestorePath {
        std::string path;
        // Restores PATH when the test ends, also when an ASSERT returns early.
        ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
    } restore{path};

    const std::string first = snapshotFolder(3) + "/first.jpg", second = snapshotFolder(3) + "/second.jpg";
    writeFile(first, "picture");
    writeFile(second, "picture");
    // Not a picture, so the snapshot listing leaves it out.
    writeFile(snapshotFolder(3) + "/notes.txt", "not a picture");
    setTime("first.jpg", today(9, 15));
    setTime("second.jpg", today(9, 45));
    const std::string a = recording(CurrentChannel, "a.mp4"), b = recording(CurrentChannel, "b.mp4");
    setTime("a.mp4", today(9));
    setTime("b.mp4", today(9, 30));
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));

    // Recordings: the selected ones in the player, in list order.
    selectNames({"a.mp4", "b.mp4"});
    press(FilePlaybackForm::PlayButton);
    ASSERT_TRUE(player_.waitForRuns(1));
    // One line per selected recording, each ended by CRLF, in list order.
    EXPECT_EQ(readFile(playlistFile()), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(logged(L"info: admin play media file(s)"), 1);
    keepScreenshot(form_, "media_page");

    // Snapshots: nothing selected opens the first picture, else the first selected.
    ASSERT_TRUE(listed([&] { press(FilePlaybackForm::SnapshotChoice); }));
    EXPECT_EQ(form_->itemText(FilePlaybackForm::PlayButton), L"Open");
    EXPECT_EQ(names(), (std::vector<std::string>{"first.jpg", "second.jpg"}));
    EXPECT_EQ(list()->itemText(0, 2), L"00:00:00s");
    // Nothing is selected, so the first picture is opened. The selection made next is for the
    // second press.
    press(FilePlaybackForm::PlayButton);
    selectNames({"second.jpg"});
    // Waiting for the first run before pressing again keeps the two runs in a known order in the
    // notes.
    ASSERT_TRUE(opener.waitForRuns(1));
    press(FilePlaybackForm::PlayButton);
    ASSERT_TRUE(opener.waitForRuns(2));
    EXPECT_EQ(opener.runs(), (std::vector<std::vector<std::string>>{{first}, {second}}));
    EXPECT_EQ(logged(L"info: admin open " + fromUtf8(first)), 1);

    // A channel without snapshots opens nothing.
    ASSERT_TRUE(listed([&] {
        auto* channels = form_->item<QListWidget>(FilePlaybackForm::ChannelList);
        // A channel whose snapshot folder holds nothing: the listing comes back empty.
        channels->setCurrentRow(6);
    }));
    EXPECT_EQ(list()->itemCount(), 0);
    press(FilePlaybackForm::PlayButton);
    // Gives a wrongly started opener time to note its run; the count must stay at 2.
    testsupport::processEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(opener.runs().size(), 2u);
    ASSERT_TRUE(listed([&] { press(FilePlaybackForm::VideoChoice); }));
    EXPECT_EQ(form_->itemText(FilePlaybackForm::PlayButton), L"Play");
}

// A player found on the PATH plays, asked for its window interface; a player that cannot be started
// or ends at once with an error, and a snapshot without the desktop's opener, are told in a box over
// the page and in the log. A player the operator closes as soon as it plays is no failure.
TEST_F(MediaPageTest, APlayerOrOpenerThatCannotRunIsToldToTheOperator)
{
    const std::string bin = root() + "/bin";
    std::filesystem::create_directories(bin);
    const OnlyOnPath onlyBin(bin);
    // With the player removed and only the empty bin on PATH, no player can be found at all.
    std::filesystem::remove(player_.path()); // the registered install folder holds no player
    recording(CurrentChannel, "a.mp4");
    setTime("a.mp4", today(9));
    writeFile(snapshotFolder(CurrentChannel) + "/shot.jpg", "picture");
    setTime("shot.jpg", today(9, 30));
    ASSERT_TRUE(listed([&] { form_->resetView(CurrentChannel - 1); }));
    selectNames({"a.mp4"});

    // Checks for exactly one box, owned by the form and holding the text. The log must have "warn:
    // " plus that box text once. Clearing boxes readies the check for the next step.
    const auto toldOnce = [&](const std::wstring& text) {
        EXPECT_TRUE(waitFor([&] { return !boxes.empty(); }));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, form_);
        EXPECT_NE(boxes[0].text.find(text), std::wstring::npos) << toUtf8(boxes[0].text);
        EXPECT_EQ(logged(L"warn: " + boxes[0].text), 1);
        boxes.clear();
    };
    press(FilePlaybackForm::PlayButton);
    toldOnce(L"No player could be started");

    // As VLC ends when run as root, or without the window interface it is asked for.
    {
        FakeProgram endsAtOnce(bin, "vlc", 1);
        press(FilePlaybackForm::PlayButton);
        ASSERT_TRUE(endsAtOnce.waitForRuns(1));
        toldOnce(L"The player ended at once (exit code 1)");
    }
    // Running for kPlays outlasts the at-once window. With 0 s the player ends at once but with
    // code 0, which must not count as a failure.
    for (const std::chrono::seconds runsFor : {kPlays, std::chrono::seconds(0)}) {
        SCOPED_TRACE("closed after " + std::to_string(runsFor.count()) + " s");
        FakeProgram onPath(bin, "vlc", 0, runsFor);
        const size_t runs = onPath.runs().size();
        press(FilePlaybackForm::PlayButton);
        ASSERT_TRUE(onPath.waitForRuns(runs + 1));
        EXPECT_EQ(onPath.runs().back(), (std::vector<std::string>{"--intf", "qt", playlistFile()}));
        // Gives time for any failure box to be posted before checking that none was.
        testsupport::processEventsFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(boxes.empty());
    }

    ASSERT_TRUE(listed([&] { press(FilePlaybackForm::SnapshotChoice); }));
    press(FilePlaybackForm::PlayButton);
    toldOnce(fromUtf8(snapshotFolder(CurrentChannel)) + L"/shot.jpg cannot be opened: the program xdg-open");
}

} // namespace
