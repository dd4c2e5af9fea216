#include "platform/ui/menu.h"

#include "platform/ui/resources.h"

#include <QCoreApplication>
#include <QMenu>

namespace platform::ui {

namespace {
constexpr char kCommandProperty[] = "zvCommand";
}

Menu::Menu(const std::wstring& title, QWidget* parent)
    : menu_(new QMenu(QString::fromStdWString(title), parent)), ownsMenu_(parent == nullptr)
{
}

Menu::~Menu()
{
    submenus_.clear();
    if (ownsMenu_)
        delete menu_;
}

std::unique_ptr<Menu> Menu::load(int menuId, QWidget* parent)
{
    const MenuTemplate* menuTemplate = findMenuTemplate(menuId);
    return menuTemplate ? fromTemplate(*menuTemplate, parent) : nullptr;
}

std::unique_ptr<Menu> Menu::fromTemplate(const MenuTemplate& menuTemplate, QWidget* parent)
{
    auto menu = std::make_unique<Menu>(std::wstring(), parent);
    // The menu at each level of the entry being read.
    std::vector<Menu*> levels{menu.get()};
    for (int i = 0; i < menuTemplate.itemCount; ++i) {
        const MenuItemTemplate& item = menuTemplate.items[i];
        if (item.level < 0 || item.level >= int(levels.size()))
            continue;
        levels.resize(size_t(item.level) + 1);
        Menu* into = levels.back();
        const bool opensSubmenu =
            i + 1 < menuTemplate.itemCount && menuTemplate.items[i + 1].level > item.level;
        if (opensSubmenu)
            levels.push_back(into->addSubmenu(item.text ? item.text : L""));
        else if (item.text == nullptr)
            into->addSeparator();
        else
            into->addItem(item.command, item.text);
    }
    return menu;
}

QAction* Menu::addItem(int command, const std::wstring& text)
{
    QString label = QString::fromStdWString(text);
    // "&Open...\tCtrl+O": the text after the tab is the item's shortcut.
    const int tab = label.indexOf('\t');
    QAction* action = menu_->addAction(tab < 0 ? label : label.left(tab));
    if (tab >= 0)
        action->setShortcut(QKeySequence(label.mid(tab + 1)));
    action->setProperty(kCommandProperty, command);
    QObject::connect(action, &QAction::triggered, menu_, [this, command] { chosen(command); });
    return action;
}

Menu* Menu::addSubmenu(const std::wstring& title)
{
    auto submenu = std::make_unique<Menu>(title, menu_);
    submenu->parent_ = this;
    menu_->addMenu(submenu->menu_);
    submenus_.push_back(std::move(submenu));
    return submenus_.back().get();
}

void Menu::addSeparator()
{
    menu_->addSeparator();
}

Menu* Menu::submenu(int index) const
{
    return index >= 0 && index < submenuCount() ? submenus_[size_t(index)].get() : nullptr;
}

QAction* Menu::findCommand(int command) const
{
    for (QAction* action : menu_->actions()) {
        const QVariant property = action->property(kCommandProperty);
        if (property.isValid() && property.toInt() == command)
            return action;
    }
    for (const auto& submenu : submenus_) {
        if (QAction* action = submenu->findCommand(command))
            return action;
    }
    return nullptr;
}

void Menu::onCommand(std::function<void(int command)> handler)
{
    handler_ = std::move(handler);
}

void Menu::chosen(int command)
{
    tracked_ = command;
    if (handler_)
        handler_(command);
    if (parent_ != nullptr)
        parent_->chosen(command);
}

int Menu::track(const QPoint& globalPosition)
{
    tracked_ = 0;
    bool hidden = false;
    const auto connection = QObject::connect(menu_, &QMenu::aboutToHide, [&hidden] { hidden = true; });
    menu_->popup(globalPosition);
    // A loop of its own rather than QMenu::exec(): after an application-wide quit no new event
    // loop starts, but events are still served. The choice arrives within the event that hides.
    while (!hidden && menu_->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
    return tracked_;
}

} // namespace platform::ui
