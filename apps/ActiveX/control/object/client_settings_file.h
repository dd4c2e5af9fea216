#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// One control's view of its settings file "client_cfg.ini": section "CONFIG1" of the file in the
// folder named after the control library under the user's settings folder. Every control keeps
// its own cache of the keys it read or wrote: the first read of a key sticks, and a value another
// control writes later is seen only by a control that has not cached that key yet. The cache and
// the file accesses of one control are serialised by one recursive lock.
class ClientSettingsFile {
public:
    static constexpr size_t kMaxValueLength = 511;

    explicit ClientSettingsFile(std::wstring libraryName);

    // The file's path, built on first use, when its folder is also created; empty when there is
    // no settings folder to be had (the next call tries again).
    std::wstring path();
    bool exists();

    // The cached value of key, else the file's value (or def when the file lacks it), cut to
    // kMaxValueLength characters and cached. Nothing for an empty key or one the file cannot hold.
    std::optional<std::wstring> read(std::wstring_view key, std::wstring_view def);
    // Caches the value and writes it to the file. False for an empty key, a key holding '=', '['
    // or ']', a key or value holding CR, LF or NUL (nothing is cached or written then), and when
    // the file cannot be written (the cache keeps the value).
    bool write(std::wstring_view key, std::wstring_view value);

    // Held while several reads and writes must not interleave with another thread's.
    std::recursive_mutex& lock() { return lock_; }

private:
    const std::wstring libraryName_;
    std::recursive_mutex lock_;
    std::wstring path_;
    std::unordered_map<std::wstring, std::wstring> cache_;
};
