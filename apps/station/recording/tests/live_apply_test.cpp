// The fundamental settings that reach the running viewers at once: the free-space limit and the
// overwrite permission at the main window's start, and the media folders under the current path.
#include <gtest/gtest.h>

#include "apps/station/core/app/app_use_case.h"
#include "apps/station/recording/tests/recording_station.h"
#include "platform/com/variant.h"

namespace {

constexpr uint64_t MB = uint64_t(1) << 20;

// Every media path lies on a disk of diskMB.
StorageSpaceManager::SpaceProvider disksOf(uint64_t diskMB)
{
    // Every path gets the same answer: total, free and available space are each diskMB megabytes.
    return [diskMB](const std::string&) {
        return std::optional(platform::fs::SpaceInfo{diskMB * MB, diskMB * MB, diskMB * MB});
    };
}

TEST(LiveApplyTest, TheControlsStopRecording100MBBelowTheReserve)
{
    struct Row {
        uint32_t megabytes, percent;
        uint64_t diskMB;
        int32_t limit;
    };
    // The rows work out like this: a 250 MB reserve gives a limit of 150. 10 % of a 100000 MB disk
    // is 10000 MB, which gives 9900. 1 % of 9900 MB is 99 MB, under 100, which gives 0, as a 100
    // MB reserve also does.
    const Row rows[] = {
        {0, 1, 9900, 0},
        {100, 0, 100000, 0},
        {250, 0, 100000, 150},
        {100, 10, 100000, 9900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.megabytes) + " MB, " + std::to_string(row.percent) + " %");
        RecordingStation station(0, disksOf(row.diskMB), [&](RecordingStation& s) {
            s.config->setMediaPath(0, L"media");
            s.config->setReservedSpace(row.megabytes);
            s.config->setReservedSpacePercentage(row.percent);
            s.config->setArchiveOverwritable(true);
        });
        // The expected call text that the checks below compare each viewer's SetFreeSpaceLimit
        // calls against.
        const std::wstring limit = L"SetFreeSpaceLimit(" + std::to_wstring(row.limit) + L")\n";
        // At start the controls answer nothing: the limit goes no further than the first viewer,
        // while the overwrite permission reaches them all.
        for (int number = 1; number <= 36; ++number) {
            EXPECT_EQ(station.calls(number, {L"SetFreeSpaceLimit", L"SetFreeSpaceRecycle"}),
                      (number == 1 ? limit : L"") + L"SetFreeSpaceRecycle(TRUE)\n")
                << "viewer " << number;
            // Each viewer is given the answer true, and then applyFreeSpaceLimit is expected to
            // succeed and send the limit to all 36 viewers.
            fake_media_viewer::answer(station.viewer(number), platform::com::Variant::boolean(true));
        }
        EXPECT_TRUE(station.app.getAppUseCase()->applyFreeSpaceLimit());
        for (int number = 1; number <= 36; ++number)
            EXPECT_EQ(station.calls(number, {L"SetFreeSpaceLimit"}), limit) << "viewer " << number;
    }
}

TEST(LiveApplyTest, MediaFoldersLieUnderTheCurrentPathOrTheFirstOneSet)
{
    struct Row {
        const char* name;
        const wchar_t* path3;
        const wchar_t* expectedBase; // under the user data folder
        // The index of the media path expected to be current after applyMediaFolders.
        int32_t currentPath;
    };
    const Row rows[] = {
        {"no media path: MediaPath1 becomes media", L"", L"media", 0},
        {"MediaPath1 empty, MediaPath3 set", L"rec", L"rec", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The test sets only MediaPath3, index 2, and gives it path3.
        RecordingStation station(0, disksOf(100000),
                                 [&](RecordingStation& s) { s.config->setMediaPath(2, row.path3); });
        ASSERT_TRUE(station.app.getAppUseCase()->applyMediaFolders());

        const std::wstring base = (station.home.userData() / row.expectedBase).wstring();
        // MediaPath1 is rewritten to the full base only when it becomes the current path; when
        // MediaPath3 is current, MediaPath1 stays empty.
        EXPECT_EQ(station.config->getMediaPath(0), row.currentPath == 0 ? base : L"");
        EXPECT_EQ(StationRecording::storageSpaceManager()->getCurrentPath(), row.currentPath);
        // The app's current media path is the base in both rows, whichever index holds it.
        EXPECT_EQ(station.app.getCurrentMediaPath(), base);
        for (int number : {1, 36}) {
            // Channel folders have two digits: channel 1 lies in base/01 and channel 36 in
            // base/36.
            const std::wstring channel = base + (number < 10 ? L"/0" : L"/") + std::to_wstring(number);
            EXPECT_EQ(KLV::getChannel(number)->getMediaFilePath(), channel + L"/video");
            EXPECT_EQ(KLV::getChannel(number)->getSnapshotFilePath(), channel + L"/snapshot");
            // The KLV channel and its viewer must agree on both the video folder and the snapshot
            // folder.
            EXPECT_EQ(station.viewer(number).getMediaFilePath(), channel + L"/video");
            EXPECT_EQ(station.viewer(number).getSnapshotFilePath(), channel + L"/snapshot");
        }
    }
}

} // namespace
