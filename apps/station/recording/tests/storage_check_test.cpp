// The storage-space manager's rounds in the running station: the main window's viewers with
// stand-in controls, the real tasks on a clock of the test's own, disks of fixed sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/recording/record_file_commands.h"
#include "apps/station/recording/schedule_task.h"
#include "apps/station/recording/tests/database_fixture.h"
#include "apps/station/recording/tests/quota_disks.h"
#include "apps/station/recording/tests/recording_station.h"
#include "platform/com/variant.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "tools/testsupport/event_loop.h"

namespace {

namespace fs = std::filesystem;
using platform::com::Variant;

// The station's clock and the test's `now` both begin here; each `nextRound` moves `now` forward
// from this point.
constexpr int64_t StartMs = 1718179200000; // 2024-06-12 08:00:00 UTC
// This disk is smaller than the 100 MB reserve that `startStation` sets, so a path on it can never
// keep the reserve free and always counts as full.
constexpr uint64_t FullDiskMB = 50;
// This is far above the reserve plus any extra, so a path on this disk always has room.
constexpr uint64_t RoomyDiskMB = 100000;
// Viewers whose controls report a recording.
constexpr int RecordingViewers[] = {3, 7};

using DiskSizes = std::array<std::optional<uint64_t>, 5>;

// The disks and the station are held in optionals so that each table row can start a fresh station
// and tear it down again inside one test.
class StorageCheckTest : public ::testing::Test {
protected:
    // This also tears down a station that a failed ASSERT left running. Resetting optionals that
    // are already empty does nothing.
    ~StorageCheckTest() override { stopStation(); }

    // Media path index lies on a disk of diskMB[index] megabytes; none: no media path.
    void startStation(const DiskSizes& diskMB, bool overwritable,
                      const std::function<void(RecordingStation&)>& beforeMainWindow = {})
    {
        // The disks are created before the station because the station is built with their
        // provider. `emplace` replaces the previous row's disks.
        disks.emplace();
        // Each row's rounds are counted from StartMs again, not from where the previous row
        // stopped.
        now = StartMs;
        // The lambda captures by reference and runs during construction. The reserve is a fixed
        // 100 MB because the percentage is 0, so disk size alone decides whether a path is full.
        station.emplace(StartMs, disks->provider(), [&](RecordingStation& s) {
            s.config->setReservedSpace(100);
            s.config->setReservedSpacePercentage(0);
            s.config->setArchiveOverwritable(overwritable);
            // There are five media path slots. An empty optional leaves its slot unset.
            for (int32_t index = 0; index < 5; ++index) {
                if (!diskMB[index])
                    continue;
                const fs::path path = s.home.root() / ("disk" + std::to_string(index));
                // Each path's directory is given its own disk size before the config points the
                // slot at it.
                disks->add(path, *diskMB[index]);
                s.config->setMediaPath(index, path.wstring().c_str());
            }
            // This is where a test can replace the task factories before the main window creates
            // its tasks, as the shutdown test does.
            if (beforeMainWindow)
                beforeMainWindow(s);
        });
        // A failed ASSERT inside this helper only returns from the helper; the calling test
        // carries on.
        ASSERT_NE(station->form->getState(), FormFailed);
        // The tasks' first rounds are done before the controls report recordings.
        ASSERT_TRUE(station->clock.setAndSettle(now, RecordingStation::TaskCount));
        // Only these viewers' controls are given an answer; the test's StopRecord checks expect a
        // call from exactly these two.
        for (int number : RecordingViewers)
            fake_media_viewer::answer(station->viewer(number), Variant(int32_t(11)));
        // The 36 viewers' calls are read once here, with no filter, before any round under test.
        for (int number = 1; number <= 36; ++number)
            station->calls(number, {});
    }
    // This rebuilds the same path `startStation` gives slot `index`, whether or not that slot was
    // configured.
    fs::path mediaPath(int32_t index) const
    {
        return station->home.root() / ("disk" + std::to_string(index));
    }
    // The manager is reached through a static accessor, so it is only valid while a station is
    // running.
    StorageSpaceManager& manager() { return *StationRecording::storageSpaceManager(); }
    // The manager's next round, two seconds on.
    void nextRound()
    {
        // `now` is an absolute time, so each call lands exactly one check interval after the
        // previous round.
        now += StorageSpaceManager::CheckIntervalMs;
        ASSERT_TRUE(station->clock.setAndSettle(now, RecordingStation::TaskCount));
    }
    // The message box presenter is cleared first so that no lambda capturing a finished row's
    // locals stays installed. The station goes before the disks whose provider it uses. Destroying
    // the log store gives the next row an empty log.
    void stopStation()
    {
        platform::ui::setMessageBoxPresenter({});
        station.reset();
        disks.reset();
        KLV::LogDAO::destroyInstance();
    }
    // The store's first line is its newest one, so this returns the latest message, or an empty
    // string if nothing was logged.
    std::wstring lastLogLine()
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        // The store's lock is held while the lines are read.
        ThreadSyncGuard guard(*store);
        return store->lines().empty() ? L"" : store->lines().front();
    }

    std::optional<QuotaDisks> disks;
    std::optional<RecordingStation> station;
    int64_t now = StartMs;
};

// Each row runs one round on a current path 0 that is full. Depending on the other paths and on
// overwriting, the expected outcome is a switch, stopped recordings, a recycle, or a warning.
TEST_F(StorageCheckTest, AFullCurrentPathSwitchesStopsOrRecycles)
{
    struct Row {
        const char* name;
        DiskSizes diskMB;
        bool overwritable;
        // A recording of channel 3, whose viewer records, on path 0 (0: none).
        uint64_t recordingMB;
        // The two placeholders are replaced by the actual media path strings before comparing.
        const wchar_t* logLine; // %1 and %2 stand for the media paths 0 and 2
        // This is the manager's path after the round; 0 means it stayed on the full path.
        int32_t currentPath;
        // When true, only the recording viewers 3 and 7 must receive StopRecord().
        bool stopsRecording;
    };
    const std::optional<uint64_t> none;
    // Row three works like this: the 150 MB disk holding an 80 MB recording has 70 MB free, which
    // is below the 100 MB reserve. Deleting the recording leaves 150 MB free, so the path stays 0
    // and nothing is stopped.
    const Row rows[] = {
        {"a free path",
         {FullDiskMB, none, RoomyDiskMB, none, none},
         false,
         0,
         L"warn: space full in %1, switch media path to %2",
         2,
         false},
        {"all full, no overwriting",
         {FullDiskMB, none, FullDiskMB, none, none},
         false,
         0,
         L"warn: system free spaces are full, require manual recycle",
         0,
         true},
        {"all full, overwriting frees room",
         {150, none, none, none, none},
         true,
         80,
         L"info: overwrite old archives to recycle system free spaces",
         0,
         false},
        {"all full, overwriting finds nothing",
         {FullDiskMB, none, FullDiskMB, none, none},
         true,
         0,
         L"warn: system free spaces are still full, require manual recycle",
         0,
         false},
    };
    // Each row starts and stops its own station, so no state carries over between rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startStation(row.diskMB, row.overwritable);
        fs::path recording;
        if (row.recordingMB != 0)
            recording = QuotaDisks::record(mediaPath(0), 3, "cam.mp4", row.recordingMB);
        nextRound();

        std::wstring expected = row.logLine;
        // Each mark is two characters and is replaced only at its first occurrence. For example,
        // `%1` becomes `mediaPath(0)` as a string.
        for (const auto& [mark, index] : {std::pair{L"%1", 0}, std::pair{L"%2", 2}}) {
            if (const size_t at = expected.find(mark); at != std::wstring::npos)
                expected.replace(at, 2, mediaPath(index).wstring());
        }
        // Only the end of the line is compared, so whatever the store puts before the message does
        // not matter.
        EXPECT_TRUE(lastLogLine().ends_with(expected)) << lastLogLine();
        EXPECT_EQ(manager().getCurrentPath(), row.currentPath);
        if (!recording.empty()) {
            EXPECT_FALSE(fs::exists(recording));
        }

        // In rows that do not stop recording, no viewer may receive StopRecord at all.
        for (int number = 1; number <= 36; ++number) {
            const bool recordingViewer = number == 3 || number == 7;
            EXPECT_EQ(station->calls(number, {L"StopRecord"}),
                      row.stopsRecording && recordingViewer ? L"StopRecord()\n" : L"")
                << "viewer " << number;
        }
        // Only the switching row moves to a new path, so only that row checks the new folders.
        if (row.currentPath != 0) {
            // Every channel and viewer records under the new path, set on the GUI thread.
            const std::wstring base = mediaPath(row.currentPath).wstring();
            // Numbers below 10 get a leading 0: viewer 7 maps to `base/07/video`, and 36 maps to
            // `base/36/snapshot`.
            const auto folder = [&](int number, const wchar_t* leaf) {
                return base + (number < 10 ? L"/0" : L"/") + std::to_wstring(number) + L"/" + leaf;
            };
            // The paths are set through GUI events, so events are processed until channel 36's
            // snapshot path appears, and then all 36 channels are checked.
            ASSERT_TRUE(testsupport::processEventsUntil(
                [&] { return KLV::getChannel(36)->getSnapshotFilePath() == folder(36, L"snapshot"); }));
            for (int number = 1; number <= 36; ++number) {
                EXPECT_EQ(KLV::getChannel(number)->getMediaFilePath(), folder(number, L"video"));
                const std::wstring calls =
                    station->calls(number, {L"put MediaFilePath", L"put SnapshotFilePath"});
                // Each viewer must have been given both new folders, quoted, in its recorded
                // calls.
                EXPECT_NE(calls.find(L"put MediaFilePath(\"" + folder(number, L"video") + L"\")"),
                          std::wstring::npos)
                    << calls;
                EXPECT_NE(calls.find(L"put SnapshotFilePath(\"" + folder(number, L"snapshot") + L"\")"),
                          std::wstring::npos)
                    << calls;
            }
        }
        stopStation();
    }
}

// The operator's recycling request must end with exactly one OK box owned by the main window,
// shown on the GUI thread, and with one refresh of the free-space display.
TEST_F(StorageCheckTest, TheOperatorsRecyclingAnswersWithABoxOnTheGuiThread)
{
    struct Row {
        const char* name;
        uint64_t diskMB;
        bool withRecording;
        const wchar_t* text;
        unsigned icon;
    };
    // Worked case for the last row: the 50 MB disk stays below the 100 MB reserve even after its 1
    // MB recording is deleted, so the box still reports insufficient space.
    const Row rows[] = {
        {"nothing to recycle", RoomyDiskMB, false, L"No media files in media paths to recycle.",
         platform::ui::MbIconWarning},
        {"room after recycling", RoomyDiskMB, true, L"Free space recycle completes.",
         platform::ui::MbIconInformation},
        {"still full after recycling", FullDiskMB, true,
         L"Free space is still insufficient after recycle, require manual recycle.",
         platform::ui::MbIconInformation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only path 0 is configured; the other four slots stay empty.
        startStation({row.diskMB}, false);
        if (row.withRecording)
            QuotaDisks::record(mediaPath(0), 12, "cam.mp4", 1);
        std::vector<platform::ui::MessageBoxRequest> boxes;
        // This starts true and is ANDed with every box, so a single box shown off the GUI thread
        // makes it false.
        bool onGuiThread = true;
        platform::ui::setMessageBoxPresenter([&](const platform::ui::MessageBoxRequest& request) {
            boxes.push_back(request);
            onGuiThread = onGuiThread && platform::ui::isGuiThread();
            // Every box is answered as if the operator pressed OK.
            return int(platform::ui::IdOk);
        });
        int spaceShown = 0;
        // The display callback only counts calls; exactly one is awaited below.
        manager().setFreeSpaceDisplay([&] { ++spaceShown; });

        // The request is served on the manager's next round, which `nextRound` triggers.
        manager().requestRecycleNow();
        nextRound();
        // The box and the display update both arrive through GUI events, so events are processed
        // until both have happened.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return !boxes.empty() && spaceShown == 1; }));
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.text);
        EXPECT_EQ(boxes[0].caption, L"");
        EXPECT_EQ(boxes[0].style, platform::ui::MbOk | row.icon);
        EXPECT_EQ(boxes[0].owner, station->form);
        EXPECT_TRUE(onGuiThread);
        // The manager's list is expected to be empty after the operator's recycling in every row.
        EXPECT_EQ(manager().archiveCount(), 0u);
        // In the first row this file never existed; in the other rows the recycling deleted it.
        EXPECT_FALSE(fs::exists(mediaPath(0) / "12" / "video" / "cam.mp4"));
        stopStation();
    }
}

// A recording processed while the manager runs is added to its list. After `exitSession` stops the
// manager, the command still succeeds but adds nothing.
TEST_F(StorageCheckTest, RecordingsThatRecordFileProcessingKeepsAreListedWhileTheStationRuns)
{
    startStation({RoomyDiskMB}, false);
    const auto recordingWithAnEvent = [&](const std::string& name) {
        const fs::path folder = mediaPath(0) / "03" / "video";
        fs::create_directories(folder);
        const std::string path = (folder / name).string();
        // A finished recording holding one event record, so the command can read it.
        writeFinishedRecording(path, {bytesOf(eventRecord({}))}, 1);
        // The wide form is returned because the command takes a wide path.
        return fromUtf8(path);
    };
    EXPECT_EQ(CRecFileProcessAOECommand(3, recordingWithAnEvent("a.mp4").c_str()).execute(), 0);
    EXPECT_EQ(manager().archiveCount(), 1u);

    // Ending the session stops the manager, as the shutdown test also checks.
    station->form->exitSession();
    EXPECT_EQ(CRecFileProcessAOECommand(3, recordingWithAnEvent("b.mp4").c_str()).execute(), 0);
    EXPECT_EQ(manager().archiveCount(), 1u) << "a stopped manager lists nothing more";
}

TEST_F(StorageCheckTest, FilesThatCannotBeReadOrWereNeverRegisteredAreRecycledByAge)
{
    // 160 MB of old files on a 250 MB disk: 90 MB free, below the reserve of 100 MB.
    startStation({250}, true);
    // This file was never processed by the command, so the manager only finds it by age on disk.
    const fs::path left = QuotaDisks::record(mediaPath(0), 3, "a-left-by-an-earlier-run.mp4", 80);
    const fs::path unreadable = QuotaDisks::record(mediaPath(0), 3, "b-no-movie-box.mp4", 80);
    // The command fails on this file (-1), yet the round below still recycles it.
    EXPECT_EQ(CRecFileProcessAOECommand(3, fromUtf8(unreadable.string()).c_str()).execute(), -1);
    std::vector<fs::path> good;
    // These ten are processed in order, each returning 0, so `c-good-0` is the oldest of them.
    for (int k = 0; k < 10; ++k) {
        good.push_back(mediaPath(0) / "03" / "video" / ("c-good-" + std::to_string(k) + ".mp4"));
        writeFinishedRecording(good.back().string(), {bytesOf(eventRecord({}))}, 1);
        EXPECT_EQ(CRecFileProcessAOECommand(3, fromUtf8(good.back().string()).c_str()).execute(), 0);
    }

    nextRound();

    // Oldest first: the two old files and eight recordings go before the paths are tested again.
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(unreadable));
    for (size_t k = 0; k < good.size(); ++k)
        EXPECT_EQ(fs::exists(good[k]), k >= 8) << good[k];
    EXPECT_TRUE(lastLogLine().ends_with(L"info: overwrite old archives to recycle system free spaces"))
        << lastLogLine();
}

TEST_F(StorageCheckTest, ARecordingBeingWrittenIsReportedOnceHoweverManyRoundsKeepIt)
{
    // Path 0 is full and overwritable, so every round tries to recycle and meets the open file.
    startStation({FullDiskMB}, true);
    const fs::path open = mediaPath(0) / "03" / "video" / "open.mp4";
    fs::create_directories(open.parent_path());
    auto writer = std::make_unique<lib_dvr::MP4FileWriter>();
    // `createNew` leaves the file open for writing while `writer` is alive.
    ASSERT_TRUE(writer->createNew(open.c_str()));
    // Matching lines are counted under the store's lock, across the whole log rather than only the
    // last line.
    const auto keptLines = [&] {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        ThreadSyncGuard guard(*store);
        return std::count_if(store->lines().begin(), store->lines().end(), [](const std::wstring& line) {
            return line.ends_with(L" is still being recorded and is kept");
        });
    };

    // After three rounds there must be only one line: the file is reported the first time it is
    // kept and not on later rounds.
    for (int round = 0; round < 3; ++round)
        nextRound();
    EXPECT_EQ(keptLines(), 1);
    EXPECT_TRUE(fs::exists(open));

    // Once its writer lets it go it is recycled like any other.
    writer.reset();
    nextRound();
    EXPECT_FALSE(fs::exists(open));
    // Deleting the file adds no further "kept" line.
    EXPECT_EQ(keptLines(), 1);
}

// This sets the test's flag when deleted, so the test can tell when shutdown frees the task rather
// than merely stopping it.
class ObservedScheduleTask : public ScheduleTask {
public:
    ObservedScheduleTask(TaskClock& clock, bool& deleted) : ScheduleTask(1, clock), deleted_(deleted) {}
    ~ObservedScheduleTask() override { deleted_ = true; }

private:
    // This refers to a local of the test, which outlives the station because `shutdown` runs
    // before the test returns.
    bool& deleted_;
};

// This manager likewise flags its own deletion while keeping the base class's behaviour.
class ObservedStorageSpaceManager : public StorageSpaceManager {
public:
    ObservedStorageSpaceManager(TaskClock& clock, SpaceProvider space, bool& deleted)
        : StorageSpaceManager(1, clock, std::move(space)), deleted_(deleted)
    {
    }
    ~ObservedStorageSpaceManager() override { deleted_ = true; }

private:
    bool& deleted_;
};

TEST_F(StorageCheckTest, TheMainWindowStopsBothTasksBeforeItsViewersGoAndShutDownDeletesThem)
{
    bool scheduleTaskDeleted = false;
    bool managerDeleted = false;
    startStation({RoomyDiskMB}, false, [&](RecordingStation& s) {
        // The factories are set in the hook that runs before the main window, so the window
        // creates these observed tasks on the station's clock.
        s.app.setScheduleTaskFactory([&] { return new ObservedScheduleTask(s.clock, scheduleTaskDeleted); });
        s.app.setStorageSpaceFactory(
            [&] { return new ObservedStorageSpaceManager(s.clock, disks->provider(), managerDeleted); });
    });
    ScheduleTask* scheduleTask = StationRecording::scheduleTask();
    ASSERT_EQ(scheduleTask->getState(), TaskState::Running);
    ASSERT_EQ(manager().getState(), TaskState::Running);

    // Both wait on a clock that stands still: only the stop ends their waits.
    station->form->exitSession();
    // After `exitSession` the viewers are gone and both tasks are stopped, but neither task has
    // been deleted yet.
    EXPECT_EQ(station->form->getViewer(1), nullptr);
    EXPECT_EQ(scheduleTask->getState(), TaskState::Stopped);
    EXPECT_EQ(manager().getState(), TaskState::Stopped);
    EXPECT_FALSE(scheduleTaskDeleted);
    EXPECT_FALSE(managerDeleted);

    // Only `shutdown` deletes the two tasks.
    station->app.shutdown();
    EXPECT_TRUE(scheduleTaskDeleted);
    EXPECT_TRUE(managerDeleted);
}

} // namespace
