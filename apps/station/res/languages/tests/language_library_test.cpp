// The three language libraries as the program loads them.
#include "platform/ui/language_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
        const std::map<int, std::set<int>> dialogs{
            {3400, {2748, 2749, 2750, 2751, 2707, 3401, 3402, 3403, 3404, 3405}},
            {3600, {3601, 3602, 3603}},
            {159, {2737, 1030, 1011, 1015, 1013, 1018, 1032, 1009, 1038, 1040, 2733, 1035, 1007, 2713, 2714,
                   2734, 2715, 2716, 2723, 2717, 2725, 2719, 2727, 2721, 1024, 2706, 2708, 2707, 1026, 2732}},
            {161, {2709}},
            {3603, {2718, 2720, 2730, 2729, 2722, 2724, 2726, 2728, 2731}},
            {175, {-1, 2755, 2756, 2757, 2758, 2759, 2760, 2761, 2762, 2764, 2765, 2766, 2767, 2707, 2711}},
        };
        // The drop-down lists of the event search: every language lists as many items.
        const std::map<int, int> listItems{{1040, 2}, {1007, 5}, {2714, 3}, {2716, 3},
                                           {2717, 3}, {2719, 3}, {2721, 3}};
        for (const auto& [dialogId, expected] : dialogs) {
            const platform::ui::DialogTemplate* dialog = library->module().findDialog(dialogId);
            ASSERT_NE(dialog, nullptr) << dialogId;
            std::set<int> ids;
            for (int i = 0; i < dialog->controlCount; ++i) {
                const platform::ui::ControlTemplate& control = dialog->controls[i];
                ids.insert(control.id);
                if (const auto items = listItems.find(control.id);
                    dialogId == 159 && items != listItems.end()) {
                    ASSERT_NE(control.text, nullptr) << control.id;
                    const std::wstring text = control.text;
                    EXPECT_EQ(std::count(text.begin(), text.end(), L'\n') + 1, items->second) << control.id;
                }
            }
            EXPECT_EQ(ids, expected) << dialogId;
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
