#pragma once

#include <mutex>
#include <string>
#include <string_view>

// Whole-file access for the small text files that hold configuration (ini files, the registry).
namespace platform::config_file {

// The process-wide lock of one file, found by its normalised absolute path.
std::mutex& lockFor(const std::string& path);

// Reads the whole file into content. A missing file reads as empty and succeeds; a file that
// cannot be read, or is no regular file, fails.
bool read(const std::string& path, std::string& content);

// Replaces the file atomically: a temporary file in the same folder is written, flushed to disk
// and renamed over it. An existing file keeps its mode; a new file is created mode 0600. The
// folder must exist. A read-only file (no write permission bit) is not replaced. On failure the
// file is unchanged.
bool replace(const std::string& path, std::string_view content);

} // namespace platform::config_file
