// Menus from templates and popups that return the operator's choice, on real Qt menus.
#include "platform/ui/menu.h"

#include "platform/ui/resources.h"
#include "platform/ui/tests/popup_choice.h"

#include <gtest/gtest.h>

#include <QMenu>

#include <iterator>

namespace {

using platform::ui::Menu;
using platform::ui::MenuItemTemplate;
using platform::ui::MenuTemplate;

constexpr MenuItemTemplate fileItems[] = {
    {0, L"&File", 0},
    {1, L"&New\tCtrl+N", 57600},
    {1, L"&Open...\tCtrl+O", 57601},
    {1, nullptr, 0},
    {1, L"More", 0},
    {2, L"Deeper", 0},
    {3, L"Deepest", 77},
    {1, L"E&xit", 57665},
    {0, L"&Other", 0},
    {1, L"Camera 1", 10001},
    {5, L"skipped: no such level", 9},
};
constexpr MenuTemplate fileMenu{129, fileItems, int(std::size(fileItems))};

TEST(MenuTest, ATemplateBuildsNestedSubmenusWithTheirCommandsAndShortcuts)
{
    const auto menu = Menu::fromTemplate(fileMenu);
    ASSERT_EQ(menu->submenuCount(), 2);
    Menu* file = menu->submenu(0);
    EXPECT_EQ(file->qmenu()->title(), "&File");
    ASSERT_EQ(file->qmenu()->actions().size(), 5) << "New, Open, a separator, More, Exit";
    EXPECT_TRUE(file->qmenu()->actions()[2]->isSeparator());
    QAction* open = menu->findCommand(57601);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "&Open...");
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
    ASSERT_NE(menu->findCommand(77), nullptr) << "three levels down";
    EXPECT_EQ(file->submenu(0)->submenu(0)->qmenu()->title(), "Deeper");
    EXPECT_EQ(menu->findCommand(9), nullptr);
    EXPECT_EQ(menu->findCommand(0), nullptr) << "submenus carry no command";

    std::vector<int> chosen;
    menu->onCommand([&](int command) { chosen.push_back(command); });
    menu->findCommand(77)->trigger();
    menu->findCommand(57665)->trigger();
    EXPECT_EQ(chosen, (std::vector<int>{77, 57665}));
}

TEST(MenuTest, APopupReturnsTheCommandChosenInItsSubmenusOrNothing)
{
    Menu menu;
    for (int channel = 1; channel <= 3; ++channel) {
        Menu* submenu = menu.addSubmenu(L"CH 0" + std::to_wstring(channel));
        submenu->addItem(3 * channel - 2, L"UDP");
        submenu->addItem(3 * channel - 1, L"TCP");
    }
    popup_choice::chooseAtNextPopup(5);
    EXPECT_EQ(menu.track(QPoint(100, 100)), 5);
    popup_choice::chooseAtNextPopup(0);
    EXPECT_EQ(menu.track(QPoint(100, 100)), 0);
}

TEST(MenuTest, LanguageResourcesHoldMenusById)
{
    const platform::ui::ResourceTables tables{nullptr, 0, nullptr, 0, &fileMenu, 1};
    platform::ui::ResourceModule module(tables);
    platform::ui::setResourceModule(&module);
    EXPECT_NE(Menu::load(129), nullptr);
    EXPECT_EQ(Menu::load(155), nullptr);
    platform::ui::setResourceModule(nullptr);
}

} // namespace
