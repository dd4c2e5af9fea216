#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// The process's current folder, at most 256 characters, in one buffer that every call
// overwrites: copy it at once.
const wchar_t* getCurrentDir();

struct PathParts {
    std::wstring folder;
    std::wstring fileName;
};
// Splits a path at its last '/': "/a/b.ini" gives "/a" and "b.ini", "/b.ini" gives "/" and
// "b.ini", "b.ini" an empty folder, and a path ending in '/' an empty file name. Null for a
// null or empty path.
std::unique_ptr<PathParts> splitPath(const wchar_t* path);

// Creates the path's folders, then the file, empty, only when it does not exist yet.
// True when the file was created.
bool createEmptyFile(const wchar_t* path);

// A file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    uint64_t intervals = 0;
};
// Seconds since the epoch of a file time; 0 for null.
std::time_t fileTimeToTime(const FileTime* fileTime);
