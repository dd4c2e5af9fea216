/*
 * Builds paths under the per-user data folder. root derives the folder from HOME. pathIn joins a
 * base, an optional sub-folder and a checked file name, and creates the folders before returning
 * the path. isPlainFileName is the check that keeps a joined name inside its folder.
 */
#include "apps/station/core/config/user_data_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>

#include "shared/text_helpers.h"

namespace {
constexpr size_t MaxNameLength = 255;
}

namespace UserDataFolder {

std::wstring root()
{
    const char* home = std::getenv("HOME");
    // An empty HOME is treated the same as an unset one.
    if (home == nullptr || *home == '\0')
        return {};
    std::unique_ptr<wchar_t[]> wide(newWideString(home));
    return wide ? std::wstring(wide.get()) + L"/Dacro36" : std::wstring();
}

std::wstring pathIn(const std::wstring& base, const std::wstring& folder, const wchar_t* name)
{
    const bool hasName = !isEmptyWide(name);
    // The name is checked before anything is created, so a rejected name leaves the disk
    // untouched.
    if (base.empty() || (hasName && !isPlainFileName(name)))
        return {};
    const std::wstring folderPath = folder.empty() ? base : base + L"/" + folder;
    if (!createDirectoryPath(folderPath.c_str()))
        return {};
    return hasName ? folderPath + L"/" + name : folderPath;
}

} // namespace UserDataFolder

bool isPlainFileName(const wchar_t* name)
{
    // A leading '.' rules out ".", hidden names and any name starting with "..".
    if (isEmptyWide(name) || name[0] == L'.')
        return false;
    const std::wstring_view text(name);
    // C0 controls, DEL and C1 controls, in code-point terms.
    const auto isControl = [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    return text.size() <= MaxNameLength && text.find_first_of(L"/\\") == text.npos &&
           text.find(L"..") == text.npos && std::none_of(text.begin(), text.end(), isControl);
}
