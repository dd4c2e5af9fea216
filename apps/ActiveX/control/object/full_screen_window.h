#pragma once

#include "platform/ui/video_widget.h"

#include <QWidget>

#include <cstdint>
#include <memory>

// What the full-screen window hands to its control, all on the GUI thread.
class ScreenOwner {
public:
    // Keys, closing, deactivation: the operator wants the normal view back.
    virtual void onLeaveRequest() = 0;
    // A double click leaves too, and is reported as OnFullScreen.
    virtual void onScreenDoubleClick() = 0;
    virtual void onContextMenu(QPoint screenPoint) = 0;
    // As the control window's own mouse handlers (point in the full-screen window).
    virtual void onMouseButton(bool down, int32_t button, int32_t key, QPoint point) = 0;
    virtual bool onWheel(int32_t key, int32_t delta, QPoint screenPoint) = 0;
    virtual void onDrag(QPoint point) = 0;
    // Whether the painter shows the picture in full screen now.
    virtual bool showsFullScreen() = 0;

protected:
    ~ScreenOwner() = default;
};

// The full-screen window ("VideoRenderScreen"): a frameless top-level window with no parent, so
// that hiding the host's window leaves it shown, holding the video widget the painter draws into
// in full screen. Hidden until the control enters full screen.
class Screen : public QWidget {
public:
    static constexpr const char* kWindowName = "VideoRenderScreen";

    explicit Screen(ScreenOwner& owner);

    std::shared_ptr<platform::ui::VideoWindowPort> videoPort() const { return video_->port(); }
    // Covers the given display, shows itself on top and takes the keyboard.
    void enter(QScreen* display);
    // Goes to the bottom and hides, keeping its place.
    void leave();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ScreenOwner& owner_;
    platform::ui::VideoWidget* video_;
};

// Whether a key asks to leave full screen: Esc and the system (Windows, Super) keys.
bool isLeaveFullScreenKey(int qtKey);
