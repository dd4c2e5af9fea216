#pragma once

#include <cstdint>
#include <string>

// Which language library the program loads: by the code page of the registry value "Language",
// else the code page of the user's locale.
namespace LanguageChoice {

inline constexpr int32_t TraditionalChinese = 950;
inline constexpr int32_t SimplifiedChinese = 936;
inline constexpr char EnglishLibrary[] = "BrenlowZorvel_Eng.so";

// The stored value when it is not 0, else the locale's code page.
int32_t codePage(int32_t registryValue, int32_t localeCodePage);
// 950 for Chinese of Taiwan, Hong Kong and Macau (zh_TW, zh_HK, zh_MO, zh_Hant), 936 for any
// other Chinese, 437 otherwise.
int32_t codePageOfLocale(const std::string& localeName);
// The locale the user chose: LC_ALL, else LC_MESSAGES, else LANG; empty when none is set.
std::string userLocaleName();
// "BrenlowZorvel_CH.so" for 950, "BrenlowZorvel_Scn.so" for 936, the English library otherwise.
const char* libraryName(int32_t codePage);

} // namespace LanguageChoice
