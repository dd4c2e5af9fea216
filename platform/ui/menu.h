#pragma once

#include "platform/ui/dialog_template.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace platform::ui {

// A menu of commands with separators and submenus, made in code or from a menu template. Each
// item carries its command id; choosing one runs the menu's command handler. GUI thread only.
class Menu {
public:
    explicit Menu(const std::wstring& title = {}, QWidget* parent = nullptr);
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // The menu of that id in the current resources; null when there is none.
    static std::unique_ptr<Menu> load(int menuId, QWidget* parent = nullptr);
    static std::unique_ptr<Menu> fromTemplate(const MenuTemplate& menuTemplate, QWidget* parent = nullptr);

    QAction* addItem(int command, const std::wstring& text);
    Menu* addSubmenu(const std::wstring& title);
    void addSeparator();
    int submenuCount() const { return int(submenus_.size()); }
    // Null for an index without a submenu.
    Menu* submenu(int index) const;
    QMenu* qmenu() const { return menu_; }
    // The item of a command here or in a submenu; null when there is none.
    QAction* findCommand(int command) const;

    // Runs for every command chosen in this menu or its submenus.
    void onCommand(std::function<void(int command)> handler);
    // Shows the menu as a popup at the global position and waits for the operator: the command
    // chosen, 0 when none was.
    int track(const QPoint& globalPosition);

private:
    void chosen(int command);

    QMenu* menu_;
    bool ownsMenu_;
    Menu* parent_ = nullptr;
    std::vector<std::unique_ptr<Menu>> submenus_;
    std::function<void(int)> handler_;
    int tracked_ = 0;
};

} // namespace platform::ui
