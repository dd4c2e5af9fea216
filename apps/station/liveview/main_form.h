#pragma once

#include <QPoint>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/station/core/app/live_view_settings.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/liveview/channel_move_worker.h"
#include "apps/station/liveview/channel_strip.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/control_rect.h"
#include "apps/station/liveview/layout_frames.h"
#include "apps/station/liveview/layout_host.h"
#include "apps/station/liveview/log_hand_over.h"
#include "apps/station/liveview/picture_loss_log.h"
#include "apps/station/liveview/status_round.h"
#include "platform/base/sysinfo.h"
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
class DropDownList;
class ImageButton;
class RecordedFiles;
class TalkBackPair;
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

// What the main window reads of the computer: a steady clock in milliseconds (the channel strip's
// repeat gap and the sequence), the processor counters of /proc/stat and the disk of a media
// path. Tests give their own.
struct SystemSources {
    std::function<int64_t()> tickMs;
    std::function<std::string()> processorStat;
    MediaDiskQuery mediaDisk;

    static SystemSources computer();
};

// The station's main window (dialog 172): covers the selected display, holds the 36 viewers and
// arranges them with the current layout, carries the toolbar and the status controls, receives
// the controls' events, runs the one-second status round, follows the session's changes and keeps
// the display and the computer awake while it lives. Run modally for the whole session; GUI
// thread, except the viewer access operations and where said.
class MainForm : public Form, public LayoutHost, public ChannelViewers, public LiveViewSettings {
public:
    static constexpr int32_t DialogId = 172;
    static constexpr int32_t ViewerCount = 36;
    static constexpr int32_t StatusTimer = 1000;
    static constexpr int32_t NoPendingViewer = -1;
    // How long the exit waits, in all, for the recordings it stopped to be handed over.
    static constexpr int64_t RecordingHandOverWaitMs = 3000;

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
    bool isIgnoringNextMouseUp() const { return ignoreNextMouseUp_; }
    void clearIgnoreNextMouseUp() { ignoreNextMouseUp_ = false; }
    // The viewer (1 to 36) that the serial keyboard addressed last; the one-second round makes
    // it current. Any thread.
    void setPendingKeyboardViewer(int32_t number) { pendingKeyboardViewer_ = number; }
    // Rebuilds the controls for the display as it is now; reconnect also restarts every viewer.
    void reconnectAfterSessionChange(bool reconnect);
    void onSessionChange(platform::SessionChange change);
    void setSystemSources(SystemSources sources);

    // Commands of the toolbar and the standard controls.
    // Stops the current viewer's recording when this window knows it records, else starts one;
    // whether it records now by this window's knowledge.
    bool toggleRecording();
    // Whether viewer number (1 to 36) records, as far as this window knows. Any thread.
    bool isRecordingByHand(int32_t number) const;
    // Talk-back to the audio-upload group chosen in list 111, or off when it runs.
    void toggleTalkBack();
    // On: the connected viewers of the group's channel mask talk, then the microphone starts.
    // Off: every viewer stops talking, then the microphone stops.
    void setTalkBack(bool on, const std::wstring& channelMask);
    bool isTalkingBack() const { return talkBack_ != nullptr; }
    // List 111 dropped down: talk-back off, then the configured groups by name.
    void fillAudioGroups();
    // The choice of list 112: cycling of a layout of fewer than 36 viewers every index x 5 s.
    void onSequenceSelected();
    // The channel strip by step buttons; false when it did not move.
    bool scrollChannelButtonsRight(int32_t step);
    bool scrollChannelButtonsLeft(int32_t step);
    // Asks the operator and, on yes, ends the session.
    void confirmExit();
    // Ends the session: the live view is stopped in order and the modal run ends.
    void exitSession();
    // Closes an open serial PTZ keyboard, then opens it on the port choice when enabled.
    void setJoystick(bool enabled, int32_t portChoice) override;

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
    bool setViewerKeyFramesOnly(int32_t number, bool keyFramesOnly) override;
    bool setViewerRenderFPSFactor(int32_t number, int32_t factor) override;
    int32_t currentViewerNumber() override;

protected:
    void onInitDialog() override;
    // Enter never closes the window; Escape returns to normal view.
    void onOk() override {}
    void onCancel() override;
    void onTimer(int id) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static RecordedFiles* recordedFiles();
    // A move of one channel onto another tile that the operator confirmed.
    enum class MoveKind { Move, Swap };

    void createViewers();
    void createControls();
    void destroyControls();
    void placeChannelStrip();
    void setToolbarVisible(bool visible);
    // The steps of the window's destruction, once.
    void shutDownLiveView();
    void stopRecordingsAndAwaitHandOver();
    void muteCurrentViewer();
    void restoreMutedViewer();
    int64_t tickMs() const { return sources_.tickMs(); }

    // The event sink: OnMediaRecorded is handled on the thread that fires it; the others on the
    // GUI thread, at once when fired there.
    platform::com::EventHandler makeEventSink();
    void onViewerEvent(int controlId, platform::com::DISPID id,
                       const platform::com::EventArguments& arguments);
    void OnError(int controlId, int32_t code, const std::wstring& text);
    // Logs lines of the viewers' losses of pictures, off the GUI thread.
    void logPictureLosses(int32_t level, const std::vector<PictureLossLog::Line>& lines);
    void OnDoubleClick(int controlId);
    void OnMouseDown(int controlId, int32_t button);
    void OnMouseUp(int controlId, int32_t button, int32_t x, int32_t y);
    void OnStatusChange(int controlId, int32_t current, int32_t previous);
    void OnEvent(int controlId, const std::wstring& text);
    void OnMediaRecorded(int controlId, const std::wstring& path);
    void OnFullScreen(int controlId);
    void OnRecord(int controlId, int32_t status);

    // The one-second round.
    void onStatusTimer();
    void showDiskGauge();
    void guardCpuOverload(int32_t load);

    // Channel moves: the drop asks the operator, the worker carries out the confirmed move.
    Viewer* viewerAtWindowPoint(QPoint point) const;
    void requestChannelMove(int32_t source, int32_t target);
    void moveChannel(int32_t source, int32_t target, MoveKind confirmed);
    void rollBackTalkBack(const std::wstring& channelMask);

    std::vector<Viewer*> viewers_;
    Viewer* current_ = nullptr;
    ViewerLayout* layout_ = nullptr;
    int32_t viewMode_ = ViewerMode::Normal;
    bool ignoreNextMouseUp_ = false;
    std::atomic<int32_t> pendingKeyboardViewer_{NoPendingViewer};
    bool joystickOpen_ = false;
    std::atomic<bool> logAlertPosted_{false};
    std::atomic<bool> shuttingDown_{false};
    bool shutDown_ = false;
    LayoutFrames frames_;
    SystemSources sources_ = SystemSources::computer();

    std::map<int32_t, ImageButton*> buttons_;
    std::map<int32_t, Image*> pictures_;
    std::array<ImageButton*, ViewerCount> channelButtons_{};
    ChannelStrip strip_;
    CPureStatic* statusText_ = nullptr;
    QProgressBar* diskUsage_ = nullptr;
    QSlider* ptzSpeed_ = nullptr;
    CPureStatic* freeSpaceText_ = nullptr;
    QPushButton* talkButton_ = nullptr;
    DropDownList* audioGroups_ = nullptr;
    QComboBox* sequence_ = nullptr;

    // Whether each viewer records, as far as this window knows (ManualRecordingFlags).
    std::array<std::atomic<bool>, ViewerCount> recordingByHand_{};
    std::unique_ptr<TalkBackPair> talkBack_;
    int32_t sequenceIndex_ = 0;
    int64_t lastSequenceStep_ = 0;
    platform::sysinfo::ProcessorLoad processorLoad_;
    CpuOverloadGuard overloadGuard_;

    // Held only while a channel move runs.
    std::recursive_mutex moveLock_;
    ChannelMoveWorker moveWorker_;

    // The event sink's log lines, written off the GUI thread.
    LogHandOver sinkLog_;
    PictureLossLog pictureLosses_;

    // The viewers whose stopped recordings the exit waits for (control ids).
    std::mutex handOverLock_;
    std::condition_variable handedOver_;
    std::set<int> awaitedRecordings_;

    std::unique_ptr<platform::SessionWatch> sessionWatch_;
    std::unique_ptr<platform::KeepAwake> keepAwake_;
    // What a lock or a console disconnect muted, to be turned back on later.
    Viewer* mutedViewer_ = nullptr;
    bool mutedHadSound_ = false;
    bool consoleDisconnected_ = false;
    bool remoteSession_ = false;
};

} // namespace KLV
