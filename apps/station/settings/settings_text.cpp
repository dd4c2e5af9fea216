/*
 * Fills one value into a loaded resource string, reads the logged-in user's id through the
 * application object, and combines the two into an info log line.
 */
#include "apps/station/settings/settings_text.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "platform/ui/resources.h"

namespace KLV {

std::wstring formatString(int stringId, const std::wstring& text)
{
    std::wstring formatted = platform::ui::loadString(stringId);
    // Only the first "%s" is replaced; a string without one is returned as loaded.
    if (const size_t at = formatted.find(L"%s"); at != std::wstring::npos)
        formatted.replace(at, 2, text);
    return formatted;
}

std::wstring currentLoginId()
{
    const AppObject* app = AppObject::getInstance();
    const User* user = app ? app->getCurrentUser() : nullptr;
    // Empty when there is no application object or no current user.
    return user ? user->getLoginId() : std::wstring();
}

void logWithLoginId(int stringId)
{
    logInfo("%s", toUtf8(formatString(stringId, currentLoginId())).c_str());
}

} // namespace KLV
