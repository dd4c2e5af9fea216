#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/profile.h"

// The name of the current configuration: "config.ini" at start, then the name of every
// configuration that loads successfully. Safe to use from any thread.
std::wstring currentConfigName();
void setCurrentConfigName(const std::wstring& name);

// One configuration: the ini file <user data folder>/etc/<name>, read and written with the
// profile functions one value per call. Numbers are written as plain decimal text whatever the
// program's locale.
class ConfigurationFile {
public:
    // The configuration of that name (null or empty: the current configuration) as the
    // configuration object builds its path; a missing file is created empty. Empty when the
    // path cannot be built.
    static std::optional<ConfigurationFile> open(const wchar_t* name);
    // The same for a path already built; empty for an empty path.
    static std::optional<ConfigurationFile> atPath(const std::wstring& path);

    const std::wstring& path() const { return path_; }

    // The value as the profile functions read an integer (an unsigned result taken as int32),
    // def when the key is missing.
    int32_t readInt(const wchar_t* section, const wchar_t* key, int32_t def) const;
    // The value, def when the key is missing, cut to maxLength characters.
    std::wstring readString(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                            size_t maxLength) const;
    // The whole value however long, def when the key is missing.
    std::wstring readWholeString(const wchar_t* section, const wchar_t* key, const wchar_t* def) const;
    bool writeInt(const wchar_t* section, const wchar_t* key, int64_t value) const;
    bool writeString(const wchar_t* section, const wchar_t* key, const std::wstring& value) const;
    // Hold it while loading many values: the file is looked at once rather than at every value.
    platform::profile::ReadBatch readBatch() const { return platform::profile::ReadBatch(path_.c_str()); }

private:
    explicit ConfigurationFile(std::wstring path) : path_(std::move(path)) {}

    std::wstring path_;
};
