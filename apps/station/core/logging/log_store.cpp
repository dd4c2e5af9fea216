/*
 * Keeps the log lines in memory, newest at the front, and stores them in a file of length-prefixed
 * UTF-16LE records. A single shared store is created on first use under instanceMutex and loaded
 * from the default file. Deleting it saves the lines. Changes to the lines take the store's own
 * ThreadSync lock. save writes to a temporary file and renames it over the target.
 */
#include "apps/station/core/logging/log_store.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "apps/station/core/config/user_data_folder.h"
#include "apps/station/core/files/path_helpers.h"
#include "apps/station/core/files/text_encoding.h"
#include "platform/base/files.h"

namespace KLV {
namespace {
// Guards only the instance pointer; the lines are guarded by the store's own lock.
std::mutex instanceMutex;
LogDAO* instance = nullptr;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode), std::fclose);
}

bool writeRecord(std::FILE* file, const std::wstring& line)
{
    // MaxRecordBytes is even, so a cut line keeps whole 2-byte UTF-16 units.
    std::string text = toUtf16le(line);
    if (text.size() > LogDAO::MaxRecordBytes)
        text.resize(LogDAO::MaxRecordBytes);
    const auto length = static_cast<uint32_t>(text.size());
    // The length is written little-endian: a 10-character line is 20 bytes, giving the header 14
    // 00 00 00.
    const unsigned char header[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    return std::fwrite(header, 1, sizeof header, file) == sizeof header &&
           std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The caller must hold instanceMutex. The first call creates the store and loads it from the
// default file.
LogDAO* instanceLocked()
{
    if (instance == nullptr) {
        instance = new LogDAO();
        instance->load();
    }
    return instance;
}
} // namespace

LogDAO* LogDAO::getInstance()
{
    std::lock_guard lock(instanceMutex);
    return instanceLocked();
}

bool LogDAO::addToInstance(const std::wstring& line, bool flush)
{
    std::lock_guard lock(instanceMutex);
    return instanceLocked()->add(line, flush);
}

bool LogDAO::destroyInstance()
{
    std::lock_guard lock(instanceMutex);
    // Deleting the store runs the destructor, which saves the lines first.
    delete instance;
    instance = nullptr;
    return true;
}

std::wstring LogDAO::defaultPath()
{
    return UserDataFolder::pathIn(UserDataFolder::root(), UserDataFolder::Var, L"log.bin");
}

LogDAO::LogDAO(std::wstring defaultFile) : defaultFile_(std::move(defaultFile)) {}

LogDAO::~LogDAO()
{
    save();
}

std::wstring LogDAO::resolve(const wchar_t* path) const
{
    return path ? std::wstring(path) : defaultFile_;
}

bool LogDAO::add(const std::wstring& line, bool flush)
{
    if (line.empty())
        return false;
    ThreadSyncGuard guard(*this);
    // The oldest line is at the back, so that is the one dropped before the new line goes in
    // front.
    if (lines_.size() >= MaxLines)
        lines_.pop_back();
    lines_.push_front(line);
    if (flush)
        save();
    return true;
}

bool LogDAO::save(const wchar_t* path)
{
    const std::wstring target = resolve(path);
    if (target.empty())
        return false;
    createEmptyFile(target.c_str());
    const std::string file = toUtf8(target);
    // The temporary file sits beside the target, so the rename stays within one folder.
    const std::string temporary = file + ".tmp";
    ThreadSyncGuard guard(*this);
    File out = openFile(temporary, "wb");
    if (!out)
        return false;
    size_t written = 0;
    for (const std::wstring& line : lines_) {
        // Stops at the first record that fails to write, so the count check below sees the
        // shortfall.
        if (written == MaxLines || !writeRecord(out.get(), line))
            break;
        ++written;
    }
    // The rename happens only if every line was written and the flush succeeded; otherwise the
    // temporary file is removed.
    const bool complete = written == std::min(lines_.size(), MaxLines) && std::fflush(out.get()) == 0;
    out.reset();
    if (!complete || std::rename(temporary.c_str(), file.c_str()) != 0) {
        platform::fs::removeFile(temporary);
        return false;
    }
    // With no lines an empty file still replaces the old one, but the result is false.
    return written > 0;
}

bool LogDAO::load(const wchar_t* path)
{
    const std::wstring source = resolve(path);
    if (source.empty())
        return false;
    // True here means the file was missing: it has just been created and the store is emptied.
    if (createEmptyFile(source.c_str())) {
        clear();
        return true;
    }
    File in = openFile(toUtf8(source), "rb");
    if (!in)
        return false;
    ThreadSyncGuard guard(*this);
    lines_.clear();
    unsigned char text[MaxRecordBytes];
    while (lines_.size() < MaxLines) {
        unsigned char header[4];
        if (std::fread(header, 1, sizeof header, in.get()) != sizeof header)
            break;
        // header[3] is widened to uint32 before the shift, so the top byte is not shifted into the
        // sign bit of an int.
        const uint32_t length =
            header[0] | (header[1] << 8) | (header[2] << 16) | (uint32_t(header[3]) << 24);
        if (length > MaxRecordBytes)
            break; // not a record this program writes: the rest of the file cannot be trusted
        const size_t got = std::fread(text, 1, length, in.get());
        std::wstring line = fromUtf16le(text, got);
        // Empty records are skipped, matching add, which never stores an empty line.
        if (!line.empty())
            lines_.push_back(std::move(line));
        // A short read means the end of the file; the partial line has already been kept.
        if (got < length)
            break;
    }
    return !lines_.empty();
}

bool LogDAO::clear()
{
    ThreadSyncGuard guard(*this);
    lines_.clear();
    return true;
}

} // namespace KLV
