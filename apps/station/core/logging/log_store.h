#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "shared/thread_sync.h"

namespace KLV {

// The kept log lines, newest first, and the file "log.bin" that holds them across runs: records
// of a uint32 little-endian byte length followed by the line as UTF-16LE without terminator,
// newest first, no header or trailer.
class LogDAO : public ThreadSync {
public:
    static constexpr size_t MaxLines = 128;
    static constexpr size_t MaxRecordBytes = 2046;

    // The one store, created and loaded from the default file on first use.
    static LogDAO* getInstance();
    // Adds a line to the one store (creating it first); safe against a concurrent destroyInstance.
    static bool addToInstance(const std::wstring& line, bool flush);
    // Deletes the store, which saves its lines first.
    static bool destroyInstance();

    // <user data folder>/var/log.bin; empty when there is no user data folder.
    static std::wstring defaultPath();

    explicit LogDAO(std::wstring defaultFile = defaultPath());
    // Saves the lines to the default file.
    ~LogDAO() override;

    // False for an empty line. Drops the oldest line when the store is full, inserts the line
    // first and, with flush, saves to the default file.
    bool add(const std::wstring& line, bool flush);
    // Replaces the file (null: the default file) by the lines, written to a temporary file
    // beside it and renamed over it, so a failed write leaves the old file whole. True when at
    // least one record was written.
    bool save(const wchar_t* path = nullptr);
    // Replaces the lines by the records of the file (null: the default file), at most 128; a
    // missing file is created empty. A record cut short by the end of the file gives what was
    // read; a record longer than 2046 bytes ends the load. True when at least one line was read,
    // or the file was missing.
    bool load(const wchar_t* path = nullptr);
    // Removes every line; the file is not touched.
    bool clear();

    // The lines, newest first. Hold the lock while reading them, and do not log meanwhile.
    const std::deque<std::wstring>& lines() const { return lines_; }

private:
    std::wstring resolve(const wchar_t* path) const;

    const std::wstring defaultFile_;
    std::deque<std::wstring> lines_;
};

} // namespace KLV
