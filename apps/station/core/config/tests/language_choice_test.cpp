/*
 * Checks how the language library is chosen from a stored value and a locale, and the order in
 * which the user's locale is read from the environment.
 */
#include "apps/station/core/config/language_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LanguageChoiceTest, RegistryValueFirstThenTheLocale)
{
    // A nonzero stored value wins over the locale, so 936 with zh_TW picks the simplified library.
    // A value with no library of its own, like 1252, gives English rather than falling back to the
    // locale.
    const struct {
        int32_t registry;
        const char* locale;
        std::string library;
    } cases[] = {
        {950, "en_US.UTF-8", "BrenlowZorvel_CH.so"},
        {936, "zh_TW.UTF-8", "BrenlowZorvel_Scn.so"},
        {1252, "zh_CN.UTF-8", "BrenlowZorvel_Eng.so"},
        {0, "zh_TW.UTF-8", "BrenlowZorvel_CH.so"},
        {0, "zh_HK.Big5", "BrenlowZorvel_CH.so"},
        {0, "zh_CN.UTF-8", "BrenlowZorvel_Scn.so"},
        {0, "zh_SG", "BrenlowZorvel_Scn.so"},
        {0, "de_DE.UTF-8", "BrenlowZorvel_Eng.so"},
        {0, "C", "BrenlowZorvel_Eng.so"},
        {0, "", "BrenlowZorvel_Eng.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.registry) + " " + c.locale);
        const int32_t codePage =
            LanguageChoice::codePage(c.registry, LanguageChoice::codePageOfLocale(c.locale));
        EXPECT_EQ(LanguageChoice::libraryName(codePage), c.library);
    }
}

TEST(LanguageChoiceTest, TheUsersLocaleComesFromTheEnvironment)
{
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // The empty LC_ALL is skipped, so LC_MESSAGES wins over LANG.
    EXPECT_EQ(LanguageChoice::userLocaleName(), "zh_TW.UTF-8");
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // A non-empty LC_ALL comes first.
    EXPECT_EQ(LanguageChoice::userLocaleName(), "zh_CN.UTF-8");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // With both unset, only LANG remains.
    EXPECT_EQ(LanguageChoice::userLocaleName(), "en_US.UTF-8");
}

} // namespace
