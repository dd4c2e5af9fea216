/*
 * Keeps the name of the current configuration behind a mutex and gives ConfigurationFile its body.
 * open asks the configuration object to build the path for a name, and atPath creates a missing
 * file with owner-only permissions. Every read or write then goes straight to the profile
 * functions with that path. Strings are read into a fixed-size buffer, and readWholeString grows
 * that buffer until a value no longer fills it. Integers become decimal text through to_chars, so
 * writing never depends on the locale.
 */
#include "apps/station/core/config/configuration_file.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/path_helpers.h"
#include "platform/base/files.h"
#include "platform/base/profile.h"
#include "platform/base/utf8.h"

namespace {
std::mutex nameMutex;
// A function-local static, so the initial name exists before any caller whatever the order of
// static initialization; both callers hold nameMutex while touching it.
std::wstring& nameHeld()
{
    static std::wstring name = L"config.ini";
    return name;
}
} // namespace

// Returns a copy made under the lock, so the caller never keeps a reference that a concurrent
// setCurrentConfigName could change.
std::wstring currentConfigName()
{
    std::lock_guard lock(nameMutex);
    return nameHeld();
}

void setCurrentConfigName(const std::wstring& name)
{
    std::lock_guard lock(nameMutex);
    nameHeld() = name;
}

std::optional<ConfigurationFile> ConfigurationFile::open(const wchar_t* name)
{
    // Without a configuration object there is no way to build the path, so no file is returned.
    KLV::AppConfig* config = KLV::AppConfig::getInstance();
    if (config == nullptr)
        return std::nullopt;
    // An empty path from getConfigFilePath, for example for a name with a parent step, becomes
    // nullopt in atPath.
    return atPath(config->getConfigFilePath(name));
}

std::optional<ConfigurationFile> ConfigurationFile::atPath(const std::wstring& path)
{
    if (path.empty())
        return std::nullopt;
    // Saving opens the file many times: one look when it is there already.
    if (!platform::fs::exists(platform::utf8::fromWide(path)) && createEmptyFile(path.c_str())) {
        // Configurations hold the accounts' password hashes: readable by their owner only.
        std::error_code ignored;
        // Runs only when this call created the file; an existing file keeps its mode, and a
        // failure to change it is ignored so the file still opens.
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    }
    return ConfigurationFile(path);
}

int32_t ConfigurationFile::readInt(const wchar_t* section, const wchar_t* key, int32_t def) const
{
    // The cast turns an unsigned result at or above 2^31 into a negative value, for example
    // 4294967294 into -2.
    return static_cast<int32_t>(platform::profile::getInt(section, key, def, path_.c_str()));
}

std::wstring ConfigurationFile::readString(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                           size_t maxLength) const
{
    // One extra character for the terminator; maxLength 255 allocates 256.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[maxLength + 1]);
    const uint32_t length = platform::profile::getString(section, key, def, buffer.get(),
                                                         static_cast<uint32_t>(maxLength + 1), path_.c_str());
    // Built from the returned length, not from the terminator.
    return std::wstring(buffer.get(), length);
}

std::wstring ConfigurationFile::readWholeString(const wchar_t* section, const wchar_t* key,
                                                const wchar_t* def) const
{
    // The profile functions cut a value to the buffer; a value that fills it may go on.
    for (size_t maxLength = 1023;; maxLength = maxLength * 2 + 1) {
        std::wstring value = readString(section, key, def, maxLength);
        // Limits run 1023, 2047, 4095 and so on. A value shorter than the limit is known to be
        // whole, but one of exactly maxLength characters may have been cut, so it is read again
        // with a larger buffer.
        if (value.size() < maxLength)
            return value;
    }
}

bool ConfigurationFile::writeInt(const wchar_t* section, const wchar_t* key, int64_t value) const
{
    // 24 characters hold any int64 in decimal: at most 19 digits and a minus sign. to_chars writes
    // no terminator, so the text is taken from digits to end.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return writeString(section, key, std::wstring(digits, end));
}

bool ConfigurationFile::writeString(const wchar_t* section, const wchar_t* key,
                                    const std::wstring& value) const
{
    return platform::profile::writeString(section, key, value.c_str(), path_.c_str());
}
