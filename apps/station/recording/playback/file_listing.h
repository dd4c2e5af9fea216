#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fs {
struct FileEntry;
}

// The recording and snapshot files of one folder as the Media page lists them.
struct ListedFile {
    std::string path; // folder, '/', name
    std::string name;
    int64_t time = 0; // seconds since 1970
    // Recordings: the length; none when the file cannot be read or lasts no time (a recording
    // still being written). Snapshots: 0.
    std::optional<uint64_t> durationSeconds;
};

// The files of folder matching pattern (Windows wildcards, no folders) whose time lies from start
// to end, both inclusive, or all of them when both are 0 (the two are ordered first). Oldest
// first; files of one time keep the order the folder lists them in. A pattern naming "jpg" lists
// snapshots, any other recordings, whose lengths are read. An empty pattern lists nothing.
// Nothing is ever deleted.
std::vector<ListedFile> listFiles(const std::string& folder, const std::string& pattern, int64_t start,
                                  int64_t end);

// The time a file is listed by: its creation time, or its last write where the file system
// keeps no creation time. Another source may be set (an empty one restores this); any thread.
using FileTimeSource = std::function<int64_t(const std::string& path, const platform::fs::FileEntry& entry)>;
void setFileTimeSource(FileTimeSource source);
