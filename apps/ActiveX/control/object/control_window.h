#pragma once

#include "platform/ui/timer_set.h"
#include "platform/ui/video_widget.h"

#include <QWidget>

#include <cstdint>

// What the control window hands to its control, all on the GUI thread.
class ControlWindowOwner {
public:
    virtual void onWindowTimer(int32_t timerId) = 0;
    // The idle picture: nothing while playing, else the connecting or background bitmap, or gray.
    virtual void drawIdle(QPainter& painter, const QRect& bounds) = 0;
    // button: 1 left, 2 right, 16 middle; key: MK_SHIFT (4) and MK_CONTROL (8).
    virtual void onMouseButton(bool down, int32_t button, int32_t key, QPoint point) = 0;
    virtual void onDoubleClick(QPoint point) = 0;
    // The mouse moved with the left button held (a drag).
    virtual void onDrag(QPoint point) = 0;
    // point in screen coordinates; false when it lies outside the window.
    virtual bool onWheel(int32_t key, int32_t delta, QPoint screenPoint) = 0;
    // The window was moved or resized.
    virtual void onGeometryChanged() = 0;
    // The popup menu's request (right button or menu key), point in screen coordinates.
    virtual void onContextMenu(QPoint screenPoint) = 0;
    // A key pressed in the window; false when the control does not handle it.
    virtual bool onKey(int qtKey) = 0;

protected:
    ~ControlWindowOwner() = default;
};

// The control's window: a child of the host's widget, with the control's timers. The live video
// covers it while a stream plays; otherwise it shows the idle picture.
class ControlWindow : public QWidget {
public:
    // Timer ids (ViewerTimer).
    static constexpr int32_t kHealthTimer = 1;
    static constexpr int32_t kPumpTimer = 3;
    static constexpr int32_t kRepaintTimer = 5;

    ControlWindow(ControlWindowOwner& owner, QWidget* parent);

    platform::ui::TimerSet& timers() { return timers_; }
    std::shared_ptr<platform::ui::VideoWindowPort> videoPort() const { return video_->port(); }
    void showVideo(bool on);
    // True when the window's origin moved on the screen since the last call.
    bool hasMovedOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ControlWindowOwner& owner_;
    platform::ui::TimerSet timers_;
    platform::ui::VideoWidget* video_;
    QPoint lastScreenOrigin_;
};

// MK_SHIFT and MK_CONTROL of the keyboard modifiers.
int32_t mouseKeyBits(Qt::KeyboardModifiers modifiers);
// The control's button number: 1 left, 2 right, 16 middle; 0 for any other.
int32_t mouseButtonCode(Qt::MouseButton button);
