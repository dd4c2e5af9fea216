#include "apps/ActiveX/control/object/client_settings_file.h"

#include "platform/base/files.h"
#include "platform/base/profile.h"
#include "platform/base/utf8.h"
#include "shared/text_helpers.h"

#include <utility>

namespace {

constexpr wchar_t kSection[] = L"CONFIG1";
constexpr wchar_t kFileName[] = L"client_cfg.ini";

bool holdsLineBreakOrNull(std::wstring_view text)
{
    return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != text.npos;
}

// A key that reads back as itself: a '=' would end it early and a bracket make it a section.
bool isUsableKey(std::wstring_view key)
{
    return !key.empty() && !holdsLineBreakOrNull(key) && key.find_first_of(L"=[]") == key.npos;
}

} // namespace

ClientSettingsFile::ClientSettingsFile(std::wstring libraryName) : libraryName_(std::move(libraryName)) {}

std::wstring ClientSettingsFile::path()
{
    std::lock_guard guard(lock_);
    if (path_.empty()) {
        const std::string folder =
            platform::fs::userConfigFolder() + "/" + platform::utf8::fromWide(libraryName_);
        platform::fs::createDirectories(folder); // a failure shows when the file is written
        path_ = platform::utf8::toWide(folder) + L"/" + kFileName;
    }
    return path_;
}

bool ClientSettingsFile::exists()
{
    const std::wstring file = path();
    return !file.empty() && fileExists(file.c_str());
}

std::optional<std::wstring> ClientSettingsFile::read(std::wstring_view key, std::wstring_view def)
{
    if (!isUsableKey(key))
        return std::nullopt;
    std::lock_guard guard(lock_);
    const std::wstring name(key);
    if (const auto cached = cache_.find(name); cached != cache_.end())
        return cached->second;
    const std::wstring fallback(def.substr(0, def.find(L'\0')));
    wchar_t buffer[kMaxValueLength + 1];
    const uint32_t length = platform::profile::getString(kSection, name.c_str(), fallback.c_str(), buffer,
                                                         kMaxValueLength + 1, path().c_str());
    return cache_.insert_or_assign(name, std::wstring(buffer, length)).first->second;
}

bool ClientSettingsFile::write(std::wstring_view key, std::wstring_view value)
{
    if (!isUsableKey(key) || holdsLineBreakOrNull(value))
        return false;
    std::lock_guard guard(lock_);
    const std::wstring name(key);
    const std::wstring text(value);
    cache_.insert_or_assign(name, text);
    return platform::profile::writeString(kSection, name.c_str(), text.c_str(), path().c_str());
}
