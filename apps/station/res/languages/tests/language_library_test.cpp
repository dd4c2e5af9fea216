// The three language libraries as the program loads them.
#include "platform/ui/language_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::ui::LanguageLibrary;

std::unique_ptr<LanguageLibrary> loadLibrary(const char* name)
{
    return LanguageLibrary::load(std::string(STATION_PROGRAM_DIR) + "/" + name);
}

// The printf directives of a text, in order: a translation must take the same arguments.
std::wstring directives(const wchar_t* text)
{
    std::wstring found;
    for (const wchar_t* at = text; *at; ++at) {
        if (*at != L'%')
            continue;
        found += L'%';
        while (*++at && !std::wcschr(L"diouxXeEfgGcsp%", *at))
            found += *at;
        if (!*at)
            break;
        found += *at;
    }
    return found;
}

TEST(LanguageLibraryTest, EachLibraryHoldsTheEnglishIdsWithTheSameDirectivesAndTheDialogs)
{
    const auto english = loadLibrary("BrenlowZorvel_Eng.so");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(std::wstring(english->module().findString(168)), L"incorrect username or password");
    EXPECT_EQ(std::wstring(english->module().findString(57344)), L"Dacro36");
    EXPECT_FALSE(english->productVersion().empty());

    for (const char* name : {"BrenlowZorvel_Eng.so", "BrenlowZorvel_Scn.so", "BrenlowZorvel_CH.so"}) {
        SCOPED_TRACE(name);
        const auto library = loadLibrary(name);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->productVersion(), english->productVersion());
        for (int id = 0; id <= 0xFFFF; ++id) {
            const wchar_t* original = english->module().findString(id);
            const wchar_t* translated = library->module().findString(id);
            ASSERT_EQ(translated != nullptr, original != nullptr) << id;
            if (original) {
                EXPECT_EQ(directives(translated), directives(original)) << id;
            }
        }
        for (int dialogId : {3400, 3600, 175}) {
            const platform::ui::DialogTemplate* dialog = library->module().findDialog(dialogId);
            ASSERT_NE(dialog, nullptr) << dialogId;
            std::set<int> ids;
            for (int i = 0; i < dialog->controlCount; ++i)
                ids.insert(dialog->controls[i].id);
            const std::set<int> expected =
                dialogId == 3400   ? std::set<int>{2748, 2749, 2750, 2751, 2707, 3401, 3402, 3403, 3404, 3405}
                : dialogId == 3600 ? std::set<int>{3601, 3602, 3603}
                                   : std::set<int>{-1,   2755, 2756, 2757, 2758, 2759, 2760, 2761,
                                                   2762, 2764, 2765, 2766, 2767, 2707, 2711};
            EXPECT_EQ(ids, expected);
        }
        for (int menuId : {129, 155}) {
            const platform::ui::MenuTemplate* menu = library->module().findMenu(menuId);
            ASSERT_NE(menu, nullptr) << menuId;
            std::set<int> commands;
            for (int i = 0; i < menu->itemCount; ++i)
                commands.insert(menu->items[i].command);
            const std::set<int> expected =
                menuId == 129 ? std::set<int>{0, 57600, 57601, 57603, 57604, 3801, 57616, 57665}
                              : std::set<int>{0, 10001, 3901};
            EXPECT_EQ(commands, expected) << menuId;
        }
    }
}

TEST(LanguageLibraryTest, AMissingOrForeignLibraryIsNotLoaded)
{
    EXPECT_EQ(loadLibrary("BrenlowZorvel_Xx.so"), nullptr);
    EXPECT_EQ(LanguageLibrary::load("libc.so.6"), nullptr) << "a library without the entry";
}

} // namespace
