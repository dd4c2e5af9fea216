#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The system registry, kept in a text file in .reg form:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\KLV]
//   "Language"=dword:000003a8
//   "InstallDir"="/opt/player"
// The file is $KLV_REGISTRY, else $XDG_CONFIG_HOME/klv/registry.reg (XDG_CONFIG_HOME defaults
// to $HOME/.config). A missing file is an empty registry. Key paths compare case-insensitively, as
// do value names. Writes are atomic and serialised within the process; a new file is created mode
// 0600 (its folder too, 0700, when missing). Lines the registry does not understand are kept.
// A key path, name or string holding CR, LF or NUL is refused.
namespace platform::registry {

// keyPath is the full path with its hive, for example L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV".
// Empty when the value is missing or of another type.
std::optional<uint32_t> getDword(const std::wstring& keyPath, const std::wstring& name);
std::optional<std::wstring> getString(const std::wstring& keyPath, const std::wstring& name);

enum class Lookup {
    Found,
    Missing,
    Malformed,  // the value is there but holds no string: another type, or cut short as in a truncated file
    Unreadable, // the registry file cannot be read
};
struct StringLookup {
    Lookup result;
    std::wstring value; // when Found
};
// The string value, telling a missing value from one that cannot be read.
StringLookup lookUpString(const std::wstring& keyPath, const std::wstring& name);
bool setDword(const std::wstring& keyPath, const std::wstring& name, uint32_t value);
bool setString(const std::wstring& keyPath, const std::wstring& name, const std::wstring& value);
// False when the value does not exist.
bool deleteValue(const std::wstring& keyPath, const std::wstring& name);
// Deletes the key and every key below it; false when there is none.
bool deleteKey(const std::wstring& keyPath);

// The path of the registry file in use.
std::string filePath();

} // namespace platform::registry
