#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace testsupport {

// Asks target for its context menu at a point of it and hands the menu to work while it is shown
// (a menu shown with QMenu::exec runs its own event loop). False when no menu opened.
inline bool withPopupMenu(QWidget* target, QPoint at, const std::function<void(QMenu&)>& work)
{
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = true;
            work(*menu);
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();
    return shown;
}

// Picks the menu's item of that text as the keyboard does.
inline void pickMenuItem(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            menu.setActiveAction(action);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &enter);
}

} // namespace testsupport
