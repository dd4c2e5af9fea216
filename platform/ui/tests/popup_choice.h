#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <functional>

// Plays the operator at the next popup menu: once one is open, the item of command (found in it or
// its submenus) is chosen, or, for command 0, the menu is closed without a choice.
namespace popup_choice {

inline QAction* findCommand(QMenu* menu, int command)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) {
            if (QAction* found = findCommand(submenu, command))
                return found;
        } else if (action->property("zvCommand").isValid() &&
                   action->property("zvCommand").toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

inline void chooseAtNextPopup(int command)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, command] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        if (QAction* action = command != 0 ? findCommand(menu, command) : nullptr)
            action->trigger();
        menu->close();
    });
    poll->start(10);
}

} // namespace popup_choice
