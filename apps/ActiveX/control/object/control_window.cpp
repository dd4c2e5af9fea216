/*
 * Turns Qt input and geometry events on the control's child widget into ControlWindowOwner calls,
 * translating buttons and modifiers into the numeric codes the owner's events carry. The
 * constructor routes the window's timer set to owner_.onWindowTimer. It also adds a video widget
 * that stays hidden until showVideo turns it on and lets the mouse fall through to this window. It
 * records the screen origin that hasMovedOnScreen compares against. Resizes keep the video widget
 * covering the window before the owner hears of them, and painting is left entirely to
 * owner_.drawIdle.
 */
#include "apps/ActiveX/control/object/control_window.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Bit values for the key argument: Shift gives 4 and Control 8, so Shift+Control yields 12.
constexpr int32_t kMkShift = 0x4;
constexpr int32_t kMkControl = 0x8;

} // namespace

int32_t mouseButtonCode(Qt::MouseButton button)
{
    // Buttons other than left, right and middle map to 0, which the press and release handlers
    // take as "do not report".
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 16;
    default:
        return 0;
    }
}

int32_t mouseKeyBits(Qt::KeyboardModifiers modifiers)
{
    // Only Shift and Control are reported; Alt and Meta are dropped, so Alt+Shift gives 4.
    return (modifiers & Qt::ShiftModifier ? kMkShift : 0) |
           (modifiers & Qt::ControlModifier ? kMkControl : 0);
}

ControlWindow::ControlWindow(ControlWindowOwner& owner, QWidget* parent)
    : QWidget(parent), owner_(owner), timers_([this](int id) { owner_.onWindowTimer(id); }, this),
      video_(new platform::ui::VideoWidget(this))
{
    // Qt skips erasing the background before paintEvent; what shows is whatever drawIdle paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The mouse belongs to the control window, also over the video.
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until showVideo(true), so the idle picture shows first.
    video_->hide();
    if (parent != nullptr) {
        setGeometry(parent->rect());
    }
    // Seeds the baseline, so the first hasMovedOnScreen call reports true only if the window moved
    // after construction.
    lastScreenOrigin_ = mapToGlobal(QPoint(0, 0));
}

bool ControlWindow::hasMovedOnScreen()
{
    // mapToGlobal follows every ancestor, so moving the host's top-level window counts even when
    // this widget's own position is unchanged.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    if (origin == lastScreenOrigin_) {
        return false;
    }
    lastScreenOrigin_ = origin;
    return true;
}

void ControlWindow::showVideo(bool on)
{
    // Toggles only on a change, because the pump calls this every 100 ms.
    if (video_->isVisibleTo(this) != on) {
        video_->setVisible(on);
    }
}

void ControlWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    owner_.drawIdle(painter, rect());
}

void ControlWindow::mousePressEvent(QMouseEvent* event)
{
    // Press and release of unmapped buttons (such as back and forward) are not reported, but they
    // still go to QWidget.
    if (const int32_t button = mouseButtonCode(event->button()); button != 0) {
        owner_.onMouseButton(true, button, mouseKeyBits(event->modifiers()), event->position().toPoint());
    }
    QWidget::mousePressEvent(event);
}

void ControlWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (const int32_t button = mouseButtonCode(event->button()); button != 0) {
        owner_.onMouseButton(false, button, mouseKeyBits(event->modifiers()), event->position().toPoint());
    }
    QWidget::mouseReleaseEvent(event);
}

void ControlWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler, which would pass the event on as a second press, is not called: a double
    // click reports down, up, onDoubleClick, up.
    if (event->button() == Qt::LeftButton) {
        owner_.onDoubleClick(event->position().toPoint());
    }
}

void ControlWindow::contextMenuEvent(QContextMenuEvent* event)
{
    owner_.onContextMenu(event->globalPos());
}

void ControlWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys the owner declines go to QWidget so they can propagate to the parent.
    if (!owner_.onKey(event->key())) {
        QWidget::keyPressEvent(event);
    }
}

void ControlWindow::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() is the held state, not the button that changed, so any move with the left button
    // held counts as a drag.
    if (event->buttons() & Qt::LeftButton) {
        owner_.onDrag(event->position().toPoint());
    }
    QWidget::mouseMoveEvent(event);
}

void ControlWindow::moveEvent(QMoveEvent* event)
{
    owner_.onGeometryChanged();
    QWidget::moveEvent(event);
}

void ControlWindow::resizeEvent(QResizeEvent* event)
{
    // The video widget is resized first, so the owner sees it already covering the new size.
    video_->setGeometry(rect());
    owner_.onGeometryChanged();
    QWidget::resizeEvent(event);
}

void ControlWindow::wheelEvent(QWheelEvent* event)
{
    // Only the vertical component is passed; 120 units are one notch of a standard wheel.
    const bool handled = owner_.onWheel(mouseKeyBits(event->modifiers()), event->angleDelta().y(),
                                        event->globalPosition().toPoint());
    // A wheel the owner does not handle (outside the picture) is left unaccepted, so Qt can pass
    // it on.
    event->setAccepted(handled);
}
