#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Files and folders. Paths are UTF-8 with '/' separators.
namespace platform::fs {

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Creates the folder and every missing parent. True only when the whole path is a folder afterwards.
bool createDirectories(const std::string& path);
// Creates an empty file only when nothing of that name exists yet. True when it was created.
bool createNewFile(const std::string& path);
bool removeFile(const std::string& path);

struct FileEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t creationTime = 0;     // seconds since the epoch
    int64_t modificationTime = 0; // seconds since the epoch
};

// The entries of folder whose names match pattern with Windows wildcard rules: '*' any run of
// characters, '?' one character, letters compared without case; "." and ".." are left out.
std::vector<FileEntry> list(const std::string& folder, const std::string& pattern);
bool wildcardMatch(const std::string& pattern, const std::string& name);

// A file being written holds an exclusive lock (flock) on its open file from creation to close,
// so that nothing deletes a recording in progress: Linux lets a file be deleted while it is
// written. holdWriteLock takes it on a descriptor open for writing (false when another holds it);
// isBeingWritten probes for it without waiting, from this process or another.
bool holdWriteLock(int fd);
bool isBeingWritten(const std::string& path);

// Creation time (birth time where the file system keeps it, else the modification time).
std::optional<int64_t> creationTime(const std::string& path);

struct SpaceInfo {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;      // free for any user
    uint64_t availableBytes = 0; // free for this user
};
std::optional<SpaceInfo> space(const std::string& path);
// The folder where the file system holding path (or its nearest existing parent) is mounted;
// empty when not even "/" can be examined. A relative path counts from the current directory.
std::string mountPointOf(const std::string& path);
// path itself when it exists, else its nearest existing parent (absolute); empty when none.
std::string nearestExisting(const std::string& path);

std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);
// The folder holding the running executable.
std::string executableFolder();

// The user's home folder: $HOME, else the account's home folder, else ".".
std::string homeFolder();
// Where the user's programs keep their settings: $XDG_CONFIG_HOME when it is an absolute path,
// else the home folder's ".config".
std::string userConfigFolder();

} // namespace platform::fs
