/*
 * Keeps one registry string per account under one key and reads it back as that account's default
 * password hash. install only writes values that are absent, so a value already present survives
 * even when it is invalid. hash then checks the format of what it reads and turns each kind of
 * failure into an empty string and a log line.
 */
#include "apps/station/core/accounts/default_passwords.h"

#include <algorithm>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "platform/base/registry.h"

namespace KLV::DefaultPasswords {

namespace {

using platform::registry::Lookup;

constexpr wchar_t kKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV";

struct Setting {
    const wchar_t* valueName;
    const wchar_t* installationHash; // the hash of the installation's default password
};

constexpr Setting kAdministrator{L"AdminDefaultPasswordHash", L"eb0894f5732ef385addab3deb2e9c8b3"};
constexpr Setting kGuest{L"GuestDefaultPasswordHash", L"c36b356b55f94f49a2c02af1630ba754"};

// Any index other than User::AdministratorIndex, including an out-of-range one, selects the guest
// setting.
const Setting& settingOf(int32_t index)
{
    return index == User::AdministratorIndex ? kAdministrator : kGuest;
}

// Accepts exactly 32 lowercase hexadecimal characters; a 31-character value, or one that contains
// 'A', fails.
bool isPasswordHash(const std::wstring& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
           });
}

} // namespace

void install()
{
    const std::string file = platform::registry::filePath();
    for (int32_t index : {User::AdministratorIndex, User::GuestIndex}) {
        const Setting& setting = settingOf(index);
        // Only Lookup::Missing leads to a write; Found, Malformed and Unreadable all leave the
        // stored value as it is.
        if (platform::registry::lookUpString(kKey, setting.valueName).result != Lookup::Missing)
            continue;
        const std::string name = toUtf8(setting.valueName);
        // The warning follows a successful write, because from then on the account falls back to
        // the installation default.
        if (platform::registry::setString(kKey, setting.valueName, setting.installationHash)) {
            logWarn("the default password of %s is in use (%s written to %s)",
                    toUtf8(User::fixedLoginId(index)).c_str(), name.c_str(), file.c_str());
        } else {
            logError("cannot write the registry value %s to %s", name.c_str(), file.c_str());
        }
    }
}

std::wstring hash(int32_t index)
{
    const Setting& setting = settingOf(index);
    const platform::registry::StringLookup found = platform::registry::lookUpString(kKey, setting.valueName);
    const std::string name = toUtf8(setting.valueName);
    const std::string file = platform::registry::filePath();
    switch (found.result) {
    case Lookup::Found:
        // A value that is present but fails the format check goes on to the error log and the
        // shared empty return instead of being handed to the caller.
        if (isPasswordHash(found.value))
            return found.value;
        logError("the registry value %s in %s holds no password hash", name.c_str(), file.c_str());
        break;
    case Lookup::Missing:
        logError("the registry value %s is missing from %s", name.c_str(), file.c_str());
        break;
    case Lookup::Malformed:
        logError("the registry value %s in %s cannot be read", name.c_str(), file.c_str());
        break;
    case Lookup::Unreadable:
        logError("the registry file %s cannot be read for the value %s", file.c_str(), name.c_str());
        break;
    }
    return {};
}

} // namespace KLV::DefaultPasswords
