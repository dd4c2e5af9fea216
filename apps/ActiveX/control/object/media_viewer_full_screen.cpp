// The control's full screen: the full-screen window, entering and leaving, and the FullScreen
// property.
#include "apps/ActiveX/control/object/media_viewer.h"

#include "apps/ActiveX/control/streaming/media_client.h"

using namespace platform::com;

bool MediaViewer::ShowTaskbar(int32_t command)
{
    return command == kSwShow || command == kSwHide;
}

void MediaViewer::EnterFullScreen()
{
    // The monitor is read from the control's window before that window is hidden, so the
    // full-screen window opens on the monitor the control was on; nothing happens when the
    // full-screen window was never made.
    withWindow([this](ControlWindow& window) {
        if (!screen_) {
            return;
        }
        ShowTaskbar(kSwHide);
        QScreen* display = window.screen();
        window.window()->hide();
        screen_->enter(display);
    });
}

void MediaViewer::LeaveFullScreen()
{
    // The host's window is shown again even when there is no full-screen window to leave.
    withWindow([this](ControlWindow& window) {
        if (screen_) {
            screen_->leave();
        }
        ShowTaskbar(kSwShow);
        window.window()->show();
    });
}

void MediaViewer::onLeaveRequest()
{
    // When the host has not allowed full screen (SetFullScreenEnabled), the control only fires
    // OnFullScreen and leaves the change to the host; otherwise it flips the client's state itself
    // and gives the restored window the focus.
    if (!client_->isFullScreen()) {
        return;
    }
    if (!fullScreenEnabled_) {
        events_.fireEvent(pavexa::kOnFullScreen, {});
        return;
    }
    client_->toggleFullScreen();
    withWindow([this](ControlWindow& window) {
        if (screen_) {
            screen_->hide();
        }
        ShowTaskbar(kSwShow);
        window.window()->show();
        window.setFocus();
    });
}

void MediaViewer::onScreenDoubleClick()
{
    onLeaveRequest();
    // Fired after onLeaveRequest, whether or not full screen was on.
    events_.fireEvent(pavexa::kOnFullScreen, {});
}

bool MediaViewer::showsFullScreen()
{
    return client_->isFullScreen();
}

bool MediaViewer::onKey(int qtKey)
{
    // The key is consumed only when all three hold; otherwise false lets it go on.
    if (!fullScreenEnabled_ || !client_->isFullScreen() || !isLeaveFullScreenKey(qtKey)) {
        return false;
    }
    onLeaveRequest();
    return true;
}

QRect MediaViewer::pictureArea()
{
    // Holds windowLock_ while reading window_ and screen_; an empty QRect when there is no window.
    std::lock_guard lock(windowLock_);
    if (screen_ && client_->isFullScreen()) {
        return screen_->geometry();
    }
    return window_ ? QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()) : QRect();
}

HRESULT MediaViewer::get_FullScreen(VARIANT_BOOL* value)
{
    *value = client_->isFullScreen() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT MediaViewer::put_FullScreen(VARIANT_BOOL value)
{
    const bool wanted = value != 0;
    // S_FALSE, with nothing changed, when the state is already the wanted one, when nothing plays,
    // or when the client refuses the toggle; the client's state flips before the windows follow
    // it.
    if (wanted == client_->isFullScreen() || !client_->isPlaying() || !client_->toggleFullScreen()) {
        return S_FALSE;
    }
    if (wanted) {
        EnterFullScreen();
    } else {
        LeaveFullScreen();
    }
    events_.fireEvent(pavexa::kOnFullScreen, {});
    return S_OK;
}
