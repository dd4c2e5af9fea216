/*
 * Implements the full-screen top-level window, which holds a second video widget and forwards its
 * input to a ScreenOwner using the control window's button and modifier codes. enter moves the
 * window onto a display, shows it full screen and takes the keyboard; leave lowers and hides it.
 * Esc or a system key, closing, and losing activation to another window while the owner shows full
 * screen all become onLeaveRequest. A left double click becomes onScreenDoubleClick.
 */
#include "apps/ActiveX/control/object/full_screen_window.h"

#include "apps/ActiveX/control/object/control_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

bool isLeaveFullScreenKey(int qtKey)
{
    // Key_Meta and the two Super keys cover the system key as different platforms report it.
    return qtKey == Qt::Key_Escape || qtKey == Qt::Key_Meta || qtKey == Qt::Key_Super_L ||
           qtKey == Qt::Key_Super_R;
}

Screen::Screen(ScreenOwner& owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), owner_(owner),
      video_(new platform::ui::VideoWidget(this))
{
    setObjectName(kWindowName);
    setWindowTitle(kWindowName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Strong focus lets keyPressEvent receive Esc once enter has activated the window.
    setFocusPolicy(Qt::StrongFocus);
    // The mouse belongs to the full-screen window, also over the video.
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a primary screen the window keeps Qt's default geometry until enter.
    if (QScreen* desktop = QGuiApplication::primaryScreen())
        setGeometry(desktop->geometry());
}

void Screen::enter(QScreen* display)
{
    if (display != nullptr) {
        // A null display keeps the window's current screen and geometry.
        setScreen(display);
        setGeometry(display->geometry());
    }
    // Raising and activating after showing puts the window above the host's and gives it the
    // keyboard, which the key and deactivation handling depend on.
    showFullScreen();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void Screen::leave()
{
    lower();
    hide();
}

void Screen::resizeEvent(QResizeEvent* event)
{
    video_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool Screen::event(QEvent* event)
{
    // Another window became active while the picture was shown over the monitor; the popup menu
    // opened over the picture is no other window.
    if (event->type() == QEvent::WindowDeactivate && owner_.showsFullScreen()) {
        // An open context menu makes activePopupWidget non-null. Deactivation therefore leaves
        // full screen only when activation went to another ordinary window or to none.
        const QWidget* active = QApplication::activeWindow();
        if (active != this && QApplication::activePopupWidget() == nullptr &&
            (active == nullptr || active->windowType() != Qt::Popup))
            owner_.onLeaveRequest();
    }
    return QWidget::event(event);
}

void Screen::closeEvent(QCloseEvent* event)
{
    event->ignore(); // the control owns the window: closing only leaves full screen
    owner_.onLeaveRequest();
}

void Screen::contextMenuEvent(QContextMenuEvent* event)
{
    owner_.onContextMenu(event->globalPos());
}

void Screen::keyPressEvent(QKeyEvent* event)
{
    if (isLeaveFullScreenKey(event->key()))
        owner_.onLeaveRequest();
    else
        QWidget::keyPressEvent(event);
}

// Unlike the control window, press, release and move are not passed on to QWidget here.
void Screen::mousePressEvent(QMouseEvent* event)
{
    if (const int32_t button = mouseButtonCode(event->button()); button != 0)
        owner_.onMouseButton(true, button, mouseKeyBits(event->modifiers()), event->position().toPoint());
}

void Screen::mouseReleaseEvent(QMouseEvent* event)
{
    if (const int32_t button = mouseButtonCode(event->button()); button != 0)
        owner_.onMouseButton(false, button, mouseKeyBits(event->modifiers()), event->position().toPoint());
}

void Screen::mouseDoubleClickEvent(QMouseEvent* event)
{
    // No point is passed: the owner treats this as leaving full screen.
    if (event->button() == Qt::LeftButton)
        owner_.onScreenDoubleClick();
}

void Screen::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        owner_.onDrag(event->position().toPoint());
}

void Screen::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted when the owner does not handle it, as in the control window.
    event->setAccepted(owner_.onWheel(mouseKeyBits(event->modifiers()), event->angleDelta().y(),
                                      event->globalPosition().toPoint()));
}
