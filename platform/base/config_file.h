#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Whole-file access for the small text files that hold configuration (ini files, the registry).
namespace platform::config_file {

// The process-wide lock of one file, found by its normalised absolute path (an absolute path is
// normalised once, when first used).
std::mutex& lockFor(const std::string& path);

// What tells one content of a file from another without reading it: the file's identity, size and
// modification time. A missing file has a version of its own.
struct FileVersion {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0; // since the epoch
    bool operator==(const FileVersion&) const = default;
};

// The file's version now; none when it cannot be examined.
std::optional<FileVersion> versionOf(const std::string& path);

// Reads the whole file into content, and its version into version when given. A missing file
// reads as empty and succeeds; a file that cannot be read, or is no regular file, fails.
bool read(const std::string& path, std::string& content, FileVersion* version = nullptr);

// Replaces the file atomically: a temporary file in the same folder is written, flushed to disk
// and renamed over it. An existing file keeps its mode; a new file is created mode 0600. The
// folder must exist. A read-only file (no write permission bit) is not replaced. On failure the
// file is unchanged. The new file's version goes to version when given.
bool replace(const std::string& path, std::string_view content, FileVersion* version = nullptr);

} // namespace platform::config_file
