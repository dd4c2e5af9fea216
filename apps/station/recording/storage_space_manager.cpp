/*
 * Runs the storage-space task. run wakes every CheckIntervalMs, and while a viewer records or an
 * operator recycle is pending it calls checkSpace, which switches the current media path, stops
 * all recording, or recycles old recordings. Recycling works from archives_, a set ordered by
 * creation time. addArchive fills it from the command engine, folder scans fill it from disk, and
 * takeOldest drains it oldest first. Each entry is checked again on disk before
 * deleteRecordingFile, and a delete command then clears its database rows. Work that touches
 * widgets or channels is posted to the GUI thread through mainWindow_; archiveMutex_ guards only
 * the list.
 */
#include "apps/station/recording/storage_space_manager.h"

#include <QWidget>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/media_folder_layout.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/recording/record_file_commands.h"
#include "apps/station/recording/recording_file.h"
#include "apps/station/recording/string_ids.h"
#include "apps/station/recording/task_clock.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "shared/id_counter.h"

namespace {

constexpr int32_t MediaPathCount = KLV::AppConfig::MediaPathCount;
// Any other channel format value scans for "*.avi".
constexpr int32_t Mp4Format = 1;
constexpr int32_t DeleteFilePriority = 2;
// Megabytes here are binary: 1 MB is 1048576 bytes.
constexpr uint64_t BytesPerMB = uint64_t(1) << 20;
// Free space this large is taken for a query that went wrong, never for a full disk.
constexpr uint64_t ImplausibleFreeBytes = uint64_t(1) << 52;

std::string text(int stringId)
{
    return toUtf8(platform::ui::loadString(stringId));
}

// Recordings are MP4 or AVI files; anything else in the list is no longer what was listed.
bool hasRecordingExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder name, so "/a.b/clip" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    // Lowercased through unsigned char so that "CLIP.MP4" matches and negative chars never reach
    // tolower.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == "mp4" || extension == "avi";
}

} // namespace

StorageSpaceManager* StorageSpaceManager::create(int32_t id, TaskClock& clock, SpaceProvider space)
{
    static std::atomic<int32_t> counter{0};
    // nothrow new makes a failed allocation return null instead of throwing.
    return new (std::nothrow) StorageSpaceManager(takeId(id, counter), clock, std::move(space));
}

StorageSpaceManager::StorageSpaceManager(int32_t id, TaskClock& clock, SpaceProvider space)
    : Task(id), clock_(clock), space_(std::move(space))
{
}

void StorageSpaceManager::setMainWindow(QWidget* window)
{
    mainWindow_ = window;
}

bool StorageSpaceManager::stopAndDelete()
{
    return Task::stopAndDelete();
}

bool StorageSpaceManager::stop()
{
    Task::stop();
    // Task::stop only records the request; the wake ends run's waitFor at once instead of after up
    // to 2 s.
    clock_.wake();
    return true;
}

bool StorageSpaceManager::setCurrentPath(int32_t index)
{
    if (index < 0 || index >= MediaPathCount)
        return false;
    currentPath_ = index;
    return true;
}

void StorageSpaceManager::setFreeSpaceDisplay(std::function<void()> show)
{
    std::lock_guard lock(displayMutex_);
    freeSpaceDisplay_ = std::move(show);
}

std::string StorageSpaceManager::mediaPath(int32_t index) const
{
    const KLV::AppConfig* config = KLV::AppConfig::getInstance();
    return config ? toUtf8(config->getMediaPath(index)) : std::string();
}

uint32_t StorageSpaceManager::reserveOfDisk(uint32_t megabytes, uint32_t percent,
                                            std::optional<uint64_t> totalBytes)
{
    // A percentage of 0 means the reserve is the fixed megabyte figure.
    if (percent == 0)
        return megabytes;
    // With a percentage but no known disk size, the reserve is 0.
    if (!totalBytes)
        return 0;
    // Dividing by BytesPerMB first keeps the product small. For a 500 GB disk (476837 MB) at 5%,
    // the share is 23841 MB; with megabytes 1024 the reserve is the larger figure, 23841, clamped
    // to 32 bits.
    const uint64_t share = *totalBytes / BytesPerMB * percent / 100;
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(megabytes, share), UINT32_MAX));
}

uint32_t StorageSpaceManager::reserveMB(uint32_t megabytes, uint32_t percent)
{
    if (percent == 0)
        return megabytes;
    // Only a percentage needs the disk, and the current path's disk is used.
    const std::optional<platform::fs::SpaceInfo> disk = space_(mediaPath(currentPath_));
    return reserveOfDisk(megabytes, percent, disk ? std::optional(disk->totalBytes) : std::nullopt);
}

bool StorageSpaceManager::isPathFull(int32_t index, uint32_t extraMB)
{
    const std::string path = mediaPath(index);
    // An unset media path counts as full, so it is never chosen.
    if (path.empty())
        return true;
    const std::optional<platform::fs::SpaceInfo> disk = space_(path);
    // A failed query or an implausible free figure counts as having room.
    if (!disk || disk->availableBytes >= ImplausibleFreeBytes)
        return false;
    // Each path is judged by the reserve of its own disk.
    const KLV::AppConfig* config = KLV::AppConfig::getInstance();
    const uint64_t reserve =
        reserveOfDisk(config->getReservedSpace(), config->getReservedSpacePercentage(), disk->totalBytes);
    // Example: 30000 MB free with a 23841 MB reserve has room at extraMB 0, but is full at extraMB
    // 8000 (30000 <= 31841).
    return disk->availableBytes / BytesPerMB <= reserve + extraMB;
}

int32_t StorageSpaceManager::findFreePath(bool forceNext)
{
    const int32_t current = currentPath_;
    // forceNext skips the current path without testing it.
    if (!forceNext && !isPathFull(current, ChoosingExtraMB))
        return current;
    // Round robin: with four paths and current 2, the order tested is 3, 0, 1.
    for (int32_t step = 1; step < MediaPathCount; ++step) {
        const int32_t index = (current + step) % MediaPathCount;
        if (!isPathFull(index, ChoosingExtraMB))
            return index;
    }
    return -1;
}

bool StorageSpaceManager::anyViewerRecording() const
{
    const KLV::MainForm* form = KLV::MainForm::instance();
    if (form == nullptr)
        return false;
    // Viewers are numbered from 1.
    for (int32_t number = 1; number <= KLV::MainForm::ViewerCount; ++number) {
        KLV::Viewer* viewer = form->getViewer(number);
        if (viewer != nullptr && viewer->isRecording())
            return true;
    }
    return false;
}

bool StorageSpaceManager::stopAllRecording()
{
    const KLV::MainForm* form = KLV::MainForm::instance();
    // With no main window nothing is stopped, and the result is still true.
    for (int32_t number = 1; form != nullptr && number <= KLV::MainForm::ViewerCount; ++number) {
        KLV::Viewer* viewer = form->getViewer(number);
        if (viewer != nullptr && viewer->isRecording())
            viewer->StopRecord();
    }
    return true;
}

bool StorageSpaceManager::addArchive(const std::string& path, int64_t creationTime)
{
    if (path.empty())
        return false;
    if (creationTime == 0) {
        const std::optional<int64_t> created = platform::fs::creationTime(path);
        if (!created)
            return false;
        creationTime = *created;
    }
    // Locked because the command engine's thread adds while the task thread takes.
    std::lock_guard lock(archiveMutex_);
    archives_.emplace(creationTime, path);
    return true;
}

int32_t StorageSpaceManager::addArchivesInFolder(const std::string& folder, const std::string& pattern)
{
    // The disk listing runs before the lock, so a slow folder read never holds up addArchive.
    const std::vector<platform::fs::FileEntry> entries = platform::fs::list(folder, pattern);
    int32_t added = 0;
    std::lock_guard lock(archiveMutex_);
    for (const platform::fs::FileEntry& entry : entries) {
        if (entry.isDirectory)
            continue;
        archives_.emplace(entry.creationTime, folder + "/" + entry.name);
        ++added;
    }
    return added;
}

int32_t StorageSpaceManager::scanArchives(bool clearFirst)
{
    if (clearFirst)
        clearArchives();
    // An operator run scans every channel; an automatic run scans only channels whose viewer
    // records, with the channel number used as the viewer number.
    const bool everyChannel = manualRun_;
    const KLV::MainForm* form = KLV::MainForm::instance();
    const KLV::AppConfig* config = KLV::AppConfig::getInstance();
    std::wstring paths[MediaPathCount];
    for (int32_t index = 0; config != nullptr && index < MediaPathCount; ++index)
        paths[index] = config->getMediaPath(index);
    int32_t count = 0;
    for (int32_t number = MediaFolderLayout::FirstChannel; number <= MediaFolderLayout::LastChannel;
         ++number) {
        if (!everyChannel) {
            KLV::Viewer* viewer = form != nullptr ? form->getViewer(number) : nullptr;
            if (viewer == nullptr || !viewer->isRecording())
                continue;
        }
        const KLV::Channel* channel = KLV::getChannelRegistry().find(number);
        // An unknown channel is scanned for MP4 files.
        const int32_t format = channel != nullptr ? channel->getMediaFileFormat() : Mp4Format;
        const std::string pattern = format == Mp4Format ? "*.mp4" : "*.avi";
        for (const std::wstring& path : paths) {
            // Each configured media path is searched in that channel's video folder; unset paths
            // are skipped.
            if (!path.empty())
                count += addArchivesInFolder(toUtf8(MediaFolderLayout::videoFolder(path, number)), pattern);
        }
    }
    return count;
}

size_t StorageSpaceManager::archiveCount() const
{
    std::lock_guard lock(archiveMutex_);
    return archives_.size();
}

void StorageSpaceManager::clearArchives()
{
    std::lock_guard lock(archiveMutex_);
    archives_.clear();
}

std::optional<StorageSpaceManager::Archive> StorageSpaceManager::takeOldest()
{
    std::lock_guard lock(archiveMutex_);
    if (archives_.empty())
        return std::nullopt;
    // extract moves the path out without copying; begin is the oldest because pairs order by time,
    // then path.
    auto oldest = archives_.extract(archives_.begin());
    return Archive{oldest.value().first, std::move(oldest.value().second)};
}

bool StorageSpaceManager::deleteArchive(const Archive& archive)
{
    // The list may be stale: the file may have gone, or its name been taken by another file.
    if (!hasRecordingExtension(archive.path) || !platform::fs::isRegularFile(archive.path) ||
        platform::fs::creationTime(archive.path) != archive.creationTime)
        return false;
    // A path already in reportedAsRecorded_ is tried with false, so it is not reported a second
    // time.
    const bool reported = reportedAsRecorded_.contains(archive.path);
    if (!deleteRecordingFile(archive.path, !reported)) {
        // Only a failure on a file still being written is remembered; other failures are
        // forgotten.
        if (!reported && platform::fs::isBeingWritten(archive.path))
            reportedAsRecorded_.insert(archive.path);
        return false;
    }
    // The event database forgets the file's rows.
    auto command = std::make_unique<CDeleteFileAOECommand>(archive.path.c_str());
    // push takes the command only on success; otherwise unique_ptr frees it. The file is already
    // gone, so the result is true either way.
    if (CActiveObjectEngine::getInstance()->push(command.get(), DeleteFilePriority))
        command.release();
    return true;
}

void StorageSpaceManager::scanOnceAfterStart()
{
    // scannedAfterStart_ is used only on the task thread, so it needs no lock.
    if (scannedAfterStart_)
        return;
    scannedAfterStart_ = true;
    scanArchives(false);
}

bool StorageSpaceManager::recycle(uint32_t extraMB)
{
    const bool manual = manualRun_;
    if (manual) {
        // An operator run rebuilds the list from disk; when it finds nothing, the operator is told
        // and nothing is deleted.
        if (scanArchives(true) == 0) {
            showMessageOnGui(StringId::NoMediaToRecycle, platform::ui::MbIconWarning);
            return false;
        }
    } else {
        scanOnceAfterStart();
        // An automatic run scans fully once after start, and later only when the list is empty.
        if (archiveCount() == 0 && scanArchives(true) == 0)
            return false;
    }
    // Files whose writer let them go are dropped, so a later write can be reported again.
    std::erase_if(reportedAsRecorded_,
                  [](const std::string& path) { return !platform::fs::isBeingWritten(path); });

    int32_t takenSinceTest = 0;
    while (!stopRequested()) {
        // Trace: deletions 1 to 10 run untested. The 11th pass tests first and then deletes
        // without counting, so later tests come after 21, 32 and so on.
        if (takenSinceTest == RecordingsBetweenPathTests) {
            takenSinceTest = 0;
            int32_t roomy = 0;
            // The first path from index 0 that has room for extraMB becomes current, whichever
            // path is being recycled.
            while (roomy < MediaPathCount && isPathFull(roomy, extraMB))
                ++roomy;
            if (roomy < MediaPathCount) {
                currentPath_ = roomy;
                break;
            }
        } else {
            ++takenSinceTest;
        }
        const std::optional<Archive> oldest = takeOldest();
        if (!oldest)
            break;
        // A recording that cannot be deleted is simply dropped from the list.
        deleteArchive(*oldest);
    }

    // Room is judged here without the extra margin.
    const bool hasRoom = !isPathFull(currentPath_, 0);
    if (manual) {
        showMessageOnGui(hasRoom ? StringId::RecycleCompletes : StringId::StillFullAfterRecycle,
                         platform::ui::MbIconInformation);
        // The operator's list is discarded, so the next automatic run starts from a fresh scan.
        clearArchives();
    }
    return hasRoom;
}

bool StorageSpaceManager::checkSpace()
{
    // manualRun_ tells scanArchives and recycle that this is an operator run.
    manualRun_ = recycleNow_.load();
    if (manualRun_) {
        const int32_t old = currentPath_;
        recycle(ChoosingExtraMB);
        const int32_t now = currentPath_;
        recycleNow_ = false;
        manualRun_ = false;
        if (now != old) {
            logWarn(text(StringId::SwitchMediaPath).c_str(), mediaPath(old).c_str(), mediaPath(now).c_str());
            applyMediaFoldersOnGui();
        }
        // The callback is copied under its lock and posted outside it, so setFreeSpaceDisplay
        // never waits on the post.
        std::function<void()> show;
        {
            std::lock_guard lock(displayMutex_);
            show = freeSpaceDisplay_;
        }
        if (show)
            platform::ui::postToGui(mainWindow_, std::move(show));
        return true;
    }

    const int32_t current = currentPath_;
    // The current path is full only without any margin, but findFreePath then asks for
    // ChoosingExtraMB, so a switch goes only to a path with that margin.
    if (!isPathFull(current, 0))
        return true;
    const int32_t next = findFreePath(true);
    if (next >= 0) {
        logWarn(text(StringId::SwitchMediaPath).c_str(), mediaPath(current).c_str(), mediaPath(next).c_str());
        currentPath_ = next;
        applyMediaFoldersOnGui();
        return true;
    }
    const KLV::AppConfig* config = KLV::AppConfig::getInstance();
    // When overwriting is not allowed, recording stops and nothing is deleted.
    if (!config->getArchiveOverwritable()) {
        logWarn("%s", text(StringId::FullRequireRecycle).c_str());
        stopAllRecording();
        return true;
    }
    if (recycle(ChoosingExtraMB))
        logInfo("%s", text(StringId::OverwriteOldArchives).c_str());
    else
        logWarn("%s", text(StringId::StillFullRequireRecycle).c_str());
    // recycle may have moved currentPath_ to a path with room, so the folders are applied again.
    if (currentPath_ != current)
        applyMediaFoldersOnGui();
    return true;
}

bool StorageSpaceManager::run()
{
    // Checks run only while a viewer records or an operator recycle is pending; otherwise the task
    // just waits.
    if (recycleNow_ || anyViewerRecording())
        checkSpace();
    clock_.waitFor(CheckIntervalMs, [this] { return stopRequested(); });
    return true;
}

void StorageSpaceManager::applyMediaFoldersOnGui()
{
    // Captures nothing: the application object is looked up on the GUI thread when the work runs.
    platform::ui::postToGui(mainWindow_, [] {
        if (KLV::AppObject* app = KLV::AppObject::getInstance())
            app->getAppUseCase()->applyMediaFolders();
    });
}

void StorageSpaceManager::showMessageOnGui(int stringId, unsigned icon)
{
    // The QPointer is captured, so qobject_cast yields a null parent once the window is gone.
    platform::ui::postToGui(mainWindow_, [window = mainWindow_, stringId, icon] {
        platform::ui::messageBox(qobject_cast<QWidget*>(window.data()), platform::ui::loadString(stringId),
                                 L"", platform::ui::MbOk | icon);
    });
}
