#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "apps/station/core/app/storage_space.h"
#include "platform/base/files.h"
#include "shared/task.h"

class QObject;
class QWidget;
class TaskClock;

// Keeps recordings from filling the media paths. Every two seconds while a viewer records, or at
// once on the operator's request, it checks whether the current media path is full; when it is,
// recording moves to a media path that still has room, or, when none has, the oldest recordings
// are deleted if old recordings may be overwritten and all recording stops otherwise. It keeps
// the list of recordings it may delete, oldest first.
//
// The task's thread changes no widget and no channel: applying the media folders, the message
// boxes and the free-space display are handed to the GUI thread without waiting for it. Only the
// list is locked; the flags and the current index are atomic.
class StorageSpaceManager : public Task, public KLV::StorageSpace {
public:
    static constexpr int64_t CheckIntervalMs = 2000;
    // The media paths are tested again after this many recordings were taken off the list.
    static constexpr int32_t RecordingsBetweenPathTests = 10;

    // The disk space of the disk that holds a path; empty when it cannot be queried.
    using SpaceProvider = std::function<std::optional<platform::fs::SpaceInfo>(const std::string& path)>;

    // Id 0 takes the next value of the class's counter; null when it cannot be made.
    static StorageSpaceManager* create(int32_t id, TaskClock& clock,
                                       SpaceProvider space = platform::fs::space);

    // The window that owns the manager's message boxes and guards the work handed to the GUI
    // thread (none: that work is dropped). GUI thread, before the task starts.
    void setMainWindow(QWidget* window);

    // KLV::StorageSpace.
    bool stopAndDelete() override;
    int32_t getCurrentPath() const override { return currentPath_; }
    bool setCurrentPath(int32_t index) override;
    bool isPathFull(int32_t index, uint32_t extraMB) override;
    uint32_t reserveMB(uint32_t megabytes, uint32_t percent) override;
    int32_t scanArchives(bool clearFirst) override;
    void requestRecycleNow() override { recycleNow_ = true; }
    void setFreeSpaceDisplay(std::function<void()> show) override;

    // A stop ends the wait between checks at once.
    bool stop() override;
    bool run() override;

    // The current index when forceNext is false and the current path is not full when chosen;
    // otherwise the first of the following paths (round robin, never the current one) that is not
    // full when chosen; -1 when none is.
    int32_t findFreePath(bool forceNext);
    // Stops the recording of every viewer that records; true.
    bool stopAllRecording();
    // Lists a recording (time 0: its creation time); false for an empty path or a file whose
    // creation time cannot be read.
    bool addArchive(const std::string& path, int64_t creationTime);
    // Lists every file of the folder matching the pattern (letters without case) with its
    // creation time; the number listed.
    int32_t addArchivesInFolder(const std::string& folder, const std::string& pattern);
    // The check described above, once; true.
    bool checkSpace();
    // Deletes the oldest recordings until a media path has room (tested every ten deletions) or
    // the list is exhausted; true when the current path then has room.
    bool recycle(uint32_t extraMB);

    size_t archiveCount() const;

protected:
    StorageSpaceManager(int32_t id, TaskClock& clock, SpaceProvider space);

private:
    struct Archive {
        int64_t creationTime;
        std::string path;
    };

    // The reserve of a disk of totalBytes (empty: the disk could not be queried).
    static uint32_t reserveOfDisk(uint32_t megabytes, uint32_t percent, std::optional<uint64_t> totalBytes);
    std::string mediaPath(int32_t index) const;
    bool anyViewerRecording() const;
    bool stopRequested() const { return getRequestedState() == TaskState::Stopped; }
    std::optional<Archive> takeOldest();
    // Deletes the listed recording unless the file is being written or is no longer the one
    // listed; true when it was deleted. A file being written is reported once.
    bool deleteArchive(const Archive& archive);
    // Lists every recording in the media folders once after the start, so that files that were
    // never registered (left by an earlier run) are recycled too.
    void scanOnceAfterStart();
    void clearArchives();
    void applyMediaFoldersOnGui();
    void showMessageOnGui(int stringId, unsigned icon);

    TaskClock& clock_;
    const SpaceProvider space_;
    QPointer<QObject> mainWindow_;
    std::function<void()> freeSpaceDisplay_;
    std::mutex displayMutex_;

    mutable std::mutex archiveMutex_;
    // (creation time, path), oldest first; a file listed by a scan and registered is listed once.
    std::set<std::pair<int64_t, std::string>> archives_;
    // Task thread: files found being written and reported so, until their writer lets them go.
    std::set<std::string> reportedAsRecorded_;
    bool scannedAfterStart_ = false;
    std::atomic<bool> recycleNow_{false};
    std::atomic<bool> manualRun_{false};
    std::atomic<int32_t> currentPath_{0};
};
