#pragma once

#include <QPointer>

#include <memory>

#include "platform/ui/dialog.h"

class CDBPlayback;

namespace KLV {
class FilePlaybackForm;
class LayoutScroller;
class PlaybackWindow;
} // namespace KLV

namespace platform::ui {
class TabControl;
}

// The playback window (dialog 161): a window of the main window holding a tab control with two
// pages, "Event" (the event search) and "Media" (the file playback form). One per process; the
// Playback button opens it, the screen lock and the exit hide it, the application object's
// shut-down destroys it. The Media page belongs to the application object, which closes it: the
// window gives it back before it goes. GUI thread.
class CPlaybackBase : public platform::ui::Dialog {
public:
    static constexpr int DialogId = 161;
    static constexpr int TabControlId = 2709;
    static constexpr int EventTab = 0;
    static constexpr int MediaTab = 1;

    // Created on first use, hidden, with the main form as parent.
    static CPlaybackBase* getInstance();
    // The window, null when there is none.
    static CPlaybackBase* instance();
    // Destroys the window; true.
    static bool release();

    ~CPlaybackBase() override;

    // Centred on the selected display, shown on top, restored, refreshed. On a display smaller
    // than its layout it takes the display's free area and scroll bars reach the rest.
    void open();
    // Both pages to today and the main window's current channel; the visible page stays.
    void refresh();

    CDBPlayback* eventPage() const { return eventPage_; }
    KLV::FilePlaybackForm* mediaPage() const;
    platform::ui::TabControl* tabs() const;
    KLV::LayoutScroller* scroller() const { return scroller_.get(); }

protected:
    void onInitDialog() override;
    void moveEvent(QMoveEvent* event) override;

private:
    explicit CPlaybackBase(QWidget* parent);
    void onTabChanging(int leaving);
    // Fits the window, with its frame, into the selected display's free area and centres it there.
    void placeOnDisplay();

    QPointer<KLV::FilePlaybackForm> mediaPage_;
    CDBPlayback* eventPage_ = nullptr;
    std::unique_ptr<KLV::LayoutScroller> scroller_;
    // Placed again once the window manager has framed the window it opened.
    bool placeWhenFramed_ = false;
};

// The playback window as the application object's part: the main window opens it, the screen
// lock hides it, and deleting the part destroys it.
std::unique_ptr<KLV::PlaybackWindow> makePlaybackWindow();
