// The control's popup menu: zoom, full screen, and (when the host allows) recording and snapshots.
#include "apps/ActiveX/control/object/media_viewer.h"

#include "apps/ActiveX/control/streaming/media_client.h"

#include <QMenu>

using namespace platform::com;

namespace {

// Numbering starts at 1, so no command equals the 0 that toInt gives for an action without data;
// such an action falls to the default case.
enum PopupCommand { kZoomIn = 1, kZoomOut, kOriginalSize, kFullScreenCommand, kRecord, kSnapshot };

// Stores the command in the action's data, so the switch after exec can map the chosen action back
// to a command. Disabled entries still appear.
QAction* addCommand(QMenu& menu, const char* text, PopupCommand command, bool enabled = true)
{
    QAction* action = menu.addAction(QString::fromLatin1(text));
    action->setData(static_cast<int>(command));
    action->setEnabled(enabled);
    return action;
}

} // namespace

std::wstring MediaViewer::MakeSnapshotFileName()
{
    return client_->snapshots().buildSnapshotFileName(L"", L"jpg");
}

void MediaViewer::HandleContextMenu(QPoint screenPoint)
{
    const bool canZoomIn = client_->canZoomIn();
    const bool canZoomOut = client_->isZoomed();
    // No menu at all unless playing and at least one zoom direction is possible, so Full Screen,
    // Record and Snapshot are unreachable otherwise.
    if (!client_->isPlaying() || (!canZoomIn && !canZoomOut)) {
        return;
    }
    // The lock is held only to read the window pointer and is released before the modal exec loop
    // runs.
    std::unique_lock lock(windowLock_);
    QWidget* owner = window_.data();
    lock.unlock();
    QMenu menu(owner);
    addCommand(menu, "+ ZOOM IN", kZoomIn, canZoomIn);
    addCommand(menu, "- ZOOM OUT", kZoomOut, canZoomOut);
    addCommand(menu, "Original Size", kOriginalSize, canZoomOut);
    menu.addSeparator();
    addCommand(menu, "Full Screen", kFullScreenCommand);
    if (popupRecord_) {
        menu.addSeparator();
        addCommand(menu, "Record", kRecord);
    }
    if (popupSnapshot_) {
        menu.addSeparator();
        addCommand(menu, "Snapshot", kSnapshot);
    }
    const QRect area = pictureArea();
    const QAction* chosen = menu.exec(screenPoint);
    if (chosen == nullptr) {
        return;
    }
    // The zoom centre is the point where the menu opened, relative to the picture area read before
    // exec. For example, screen (500,300) with the area's top-left at (100,50) gives (400,250).
    const QPoint at = screenPoint - area.topLeft();
    switch (chosen->data().toInt()) {
    case kZoomIn:
        client_->zoom(+1, at.x(), at.y());
        break;
    case kZoomOut:
        client_->zoom(-1, at.x(), at.y());
        break;
    case kOriginalSize:
        client_->resetZoom();
        break;
    case kFullScreenCommand:
        // With full screen disabled, the host only gets an event with no arguments.
        if (!fullScreenEnabled_) {
            events_.fireEvent(pavexa::kOnFullScreen, {});
        } else if (client_->isFullScreen()) {
            client_->toggleFullScreen();
            LeaveFullScreen();
        } else if (client_->toggleFullScreen()) {
            EnterFullScreen();
        }
        break;
    case kRecord: {
        VARIANT_BOOL done = VARIANT_FALSE;
        MediaRecorder* recorder = client_->currentRecorder();
        if (recorder != nullptr && recorder->isRecording()) {
            StopRecord(&done);
        } else {
            StartRecord(nullptr, &done);
        }
        // Record reports 1 or 0.
        const Variant status(done == VARIANT_TRUE ? 1 : 0);
        events_.fireEvent(pavexa::kOnRecord, {&status});
        break;
    }
    case kSnapshot: {
        VARIANT_BOOL taken = VARIANT_FALSE;
        const Variant name(MakeSnapshotFileName());
        SaveCurrentImage(0, name.bstrVal, &taken);
        // Snapshot reports the raw VARIANT_BOOL value, not the 1/0 that Record uses.
        const Variant status(static_cast<int32_t>(taken));
        events_.fireEvent(pavexa::kOnSnapshot, {&status});
        break;
    }
    default:
        break;
    }
}
