#pragma once

class QWidget;

namespace KLV {

class Form;

// The playback window and its Media page as the application object, the screen lock and the main
// window reach them. They live with the recording side, which provides them at start-up.
class PlaybackWindows {
public:
    virtual ~PlaybackWindows() = default;

    // The file playback form, created with that parent on first use.
    virtual Form* getFilePlaybackForm(QWidget* parent) = 0;
    // The playback window, created hidden on first use; null when it cannot be made.
    virtual QWidget* getPlaybackWindow() = 0;
    // The Playback button: the window centred on the selected display, shown on top and
    // brought to today and the current viewer's channel.
    virtual void openPlaybackWindow() = 0;
    // Destroys the playback window (not its Media page).
    virtual void releasePlaybackWindow() = 0;
};

} // namespace KLV
