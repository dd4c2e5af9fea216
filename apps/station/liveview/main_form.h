#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "apps/station/core/app/live_view_settings.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/core/forms/ui_control.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/control_rect.h"
#include "apps/station/liveview/layout_frames.h"
#include "apps/station/liveview/layout_host.h"
#include "platform/com/event_sink.h"

class CPureStatic;
class Image;
class QComboBox;
class QProgressBar;
class QPushButton;
class QSlider;

namespace platform {
class KeepAwake;
class SessionWatch;
enum class SessionChange;
} // namespace platform

namespace KLV {

class Channel;
class ImageButton;
class RecordedFiles;
class Viewer;
class ViewerLayout;

// The recording side's background tasks as the main window drives them: started once the viewers
// are connected, and stopped and awaited (bounded, by the task convention) before the viewers go.
class LiveViewTasks {
public:
    virtual ~LiveViewTasks() = default;
    // False when a task the session needs does not exist.
    virtual bool start() = 0;
    virtual void stopAndWait() = 0;
};

// The station's main window (dialog 172): covers the selected display, holds the 36 viewers and
// arranges them with the current layout, carries the toolbar and the status controls, follows
// the session's changes and keeps the display and the computer awake while it lives. Run
// modally for the whole session; GUI thread, except the viewer access operations.
class MainForm : public Form,
                 public LayoutHost,
                 public ChannelViewers,
                 public LiveViewSettings,
                 private UIControlMsgAgent {
public:
    static constexpr int32_t DialogId = 172;
    static constexpr int32_t ViewerCount = 36;
    static constexpr int32_t StatusTimer = 1000;
    static constexpr int32_t NoPendingViewer = -1;

    // The one main window, created on first use; its state is FormFailed when its template is
    // missing. forget() is for the application object, which deletes the window.
    static MainForm* getInstance();
    static MainForm* instance();
    // The form factory of the application object.
    static Form* makeMainForm() { return getInstance(); }
    // The recording tasks, set before the session starts; none: nothing to start or await.
    static void setLiveViewTasks(LiveViewTasks* tasks);
    // The recording module's side of finished recordings; none: they stay unprocessed.
    static void setRecordedFiles(RecordedFiles* files);

    MainForm();
    ~MainForm() override;

    // The viewer of number 1 to 36; null for another number, one that could not be created, or
    // once shut-down began. Any thread.
    Viewer* getViewer(int32_t number) const;
    Viewer* getViewerOfChannel(const Channel* channel) const;
    std::vector<Viewer*> getViewers() const;
    int32_t indexOfViewer(const Viewer* viewer) const;
    Viewer* getCurrentViewer() const;
    // Makes viewer current and arranges around it; null changes nothing. Returns the current one.
    Viewer* selectViewer(Viewer* viewer);
    ViewerLayout* getLayout() const;
    // Only a layout is taken; null keeps the current one.
    void setLayout(ViewerLayout* layout) override;
    int32_t getViewMode() const { return viewMode_; }
    void setViewMode(int32_t mode);
    ControlRect getControlRect(int32_t id) const;
    int32_t getPtzSpeed() const;
    // The Log button blinks while on.
    void setLogAlert(bool on);
    // The viewer (1 to 36) that the serial keyboard addressed last; the one-second round makes
    // it current. Any thread.
    void setPendingKeyboardViewer(int32_t number) { pendingKeyboardViewer_ = number; }
    bool isIgnoringNextMouseUp() const { return ignoreNextMouseUp_; }
    void clearIgnoreNextMouseUp() { ignoreNextMouseUp_ = false; }
    // Rebuilds the controls for the display as it is now; reconnect also restarts every viewer.
    void reconnectAfterSessionChange(bool reconnect);
    void onSessionChange(platform::SessionChange change);
    // Ends the session: the live view is stopped in order and the modal run ends.
    void exitSession();

    // LayoutHost.
    std::vector<LayoutViewer*> layoutViewers() override;
    LayoutViewer* currentLayoutViewer() override;
    void ignoreNextMouseUp() override { ignoreNextMouseUp_ = true; }
    LayoutFrames& layoutFrames() override { return frames_; }
    LayoutSettings layoutSettings() override;
    // ChannelViewers.
    ChannelViewer* viewerOfChannel(int32_t channelNumber) override;
    // LiveViewSettings.
    bool setViewerFreeSpaceLimit(int32_t number, int32_t megabytes) override;
    bool setViewerFreeSpaceRecycle(int32_t number, bool on) override;
    bool setChannelFolders(int32_t number, const std::wstring& videoFolder,
                           const std::wstring& snapshotFolder) override;

protected:
    void onInitDialog() override;
    // Enter never closes the window; Escape returns to normal view.
    void onOk() override {}
    void onCancel() override;
    void onTimer(int id) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Entry points of the toolbar commands and the viewers' one-second status round; the
    // recording side fills them.
    virtual void onToolbarCommand(int32_t id);
    // An event of the control with that id (1800 + viewer number), on the GUI thread.
    virtual void onViewerEvent(int controlId, platform::com::DISPID id,
                               const platform::com::EventArguments& arguments);
    virtual void onStatusTimer();
    // List 112's choice of sequence interval was made or is to be applied again.
    virtual void onSequenceSelected();

private:
    bool onLButtonUp(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;

    void createViewers();
    void createControls();
    void destroyControls();
    void placeChannelStrip();
    void setToolbarVisible(bool visible);
    // The steps of the window's destruction, once.
    void shutDownLiveView();
    void muteCurrentViewer();
    void restoreMutedViewer();

    std::vector<Viewer*> viewers_;
    Viewer* current_ = nullptr;
    ViewerLayout* layout_ = nullptr;
    int32_t viewMode_ = ViewerMode::Normal;
    bool ignoreNextMouseUp_ = false;
    std::atomic<int32_t> pendingKeyboardViewer_{NoPendingViewer};
    std::atomic<bool> shuttingDown_{false};
    bool shutDown_ = false;
    LayoutFrames frames_;

    std::map<int32_t, ImageButton*> buttons_;
    std::map<int32_t, Image*> pictures_;
    std::array<ImageButton*, ViewerCount> channelButtons_{};
    int32_t channelOffset_ = 0;
    CPureStatic* statusText_ = nullptr;
    QProgressBar* diskUsage_ = nullptr;
    QSlider* ptzSpeed_ = nullptr;
    CPureStatic* freeSpaceText_ = nullptr;
    QPushButton* talkButton_ = nullptr;
    QComboBox* audioGroups_ = nullptr;
    QComboBox* sequence_ = nullptr;

    std::unique_ptr<platform::SessionWatch> sessionWatch_;
    std::unique_ptr<platform::KeepAwake> keepAwake_;
    // What a lock or a console disconnect muted, to be turned back on later.
    Viewer* mutedViewer_ = nullptr;
    bool mutedHadSound_ = false;
    bool consoleDisconnected_ = false;
    bool remoteSession_ = false;
};

} // namespace KLV
