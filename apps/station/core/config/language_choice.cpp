/*
 * Picks a code page and a language library. A nonzero stored value wins; otherwise a locale is
 * classified by its prefix, and each code page maps to one library name.
 */
#include "apps/station/core/config/language_choice.h"

#include <cstdlib>

namespace LanguageChoice {

namespace {
constexpr int32_t OtherCodePage = 437;

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind from position 0 can only match at the start.
    return text.rfind(prefix, 0) == 0;
}
} // namespace

int32_t codePage(int32_t registryValue, int32_t localeCodePage)
{
    return registryValue != 0 ? registryValue : localeCodePage;
}

int32_t codePageOfLocale(const std::string& localeName)
{
    // Any locale not beginning with zh, including "C" and the empty name, gives 437.
    if (!startsWith(localeName, "zh"))
        return OtherCodePage;
    for (const char* traditional : {"zh_TW", "zh_HK", "zh_MO", "zh_Hant"}) {
        if (startsWith(localeName, traditional))
            return TraditionalChinese;
    }
    return SimplifiedChinese;
}

std::string userLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to the empty string is skipped like an unset one, so an empty LC_ALL
        // falls through to LC_MESSAGES.
        if (value && *value)
            return value;
    }
    return {};
}

const char* libraryName(int32_t codePage)
{
    switch (codePage) {
    case TraditionalChinese:
        return "BrenlowZorvel_CH.so";
    case SimplifiedChinese:
        return "BrenlowZorvel_Scn.so";
    default:
        return EnglishLibrary;
    }
}

} // namespace LanguageChoice
