/*
 * Lists the files of one folder that match a wildcard pattern and stamps each with a time from a
 * replaceable source. It keeps those inside an inclusive time range, sorts them oldest first and
 * fills in the lengths of recordings. The time source is one process-wide std::function behind a
 * mutex, so setFileTimeSource may run on any thread while each listing copies the source once.
 */
#include "apps/station/recording/playback/file_listing.h"

#include <algorithm>
#include <mutex>

#include "apps/station/recording/playback/recording_duration.h"
#include "platform/base/files.h"

namespace {

std::mutex timeSourceMutex;
// Empty by default, and when empty each file's creation time is used.
FileTimeSource timeSource;

FileTimeSource currentTimeSource()
{
    std::lock_guard lock(timeSourceMutex);
    // Returned by copy so the listing calls the source without holding the lock, and a source set
    // mid-listing doesn't affect the listing in progress.
    return timeSource;
}

} // namespace

void setFileTimeSource(FileTimeSource source)
{
    std::lock_guard lock(timeSourceMutex);
    timeSource = std::move(source);
}

std::vector<ListedFile> listFiles(const std::string& folder, const std::string& pattern, int64_t start,
                                  int64_t end)
{
    if (pattern.empty())
        return {};
    // For example, start 500 and end 100 become the range 100 to 500.
    if (start > end)
        std::swap(start, end);
    const bool everything = start == 0 && end == 0;
    // A plain substring test anywhere in the pattern, so "*.jpg" selects the snapshot branch
    // below.
    const bool snapshots = pattern.find("jpg") != std::string::npos;
    const FileTimeSource source = currentTimeSource();

    std::vector<ListedFile> files;
    for (const platform::fs::FileEntry& entry : platform::fs::list(folder, pattern)) {
        if (entry.isDirectory)
            continue;
        ListedFile file;
        file.path = folder + "/" + entry.name;
        file.name = entry.name;
        file.time = source ? source(file.path, entry) : entry.creationTime;
        if (everything || (file.time >= start && file.time <= end))
            files.push_back(std::move(file));
    }
    // Stable, so files with equal times keep the order the folder listing returned.
    std::stable_sort(files.begin(), files.end(),
                     [](const ListedFile& a, const ListedFile& b) { return a.time < b.time; });
    for (ListedFile& file : files) {
        if (snapshots) {
            // Snapshots get a length of 0; a recording gets one only when its length can be read
            // and is above zero, otherwise its optional stays empty.
            file.durationSeconds = 0;
        } else if (const std::optional<uint64_t> seconds = recordingDurationSeconds(file.path);
                   seconds && *seconds > 0) {
            file.durationSeconds = seconds;
        }
    }
    return files;
}
