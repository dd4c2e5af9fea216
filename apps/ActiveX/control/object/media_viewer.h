#pragma once

#include "apps/ActiveX/control/object/client_settings_file.h"
#include "apps/ActiveX/control/object/control_window.h"
#include "apps/ActiveX/control/object/control_worker.h"
#include "apps/ActiveX/control/object/display_mode.h"
#include "apps/ActiveX/control/object/full_screen_window.h"
#include "apps/ActiveX/control/object/viewer_events.h"
#include "apps/ActiveX/control/streaming/control_host.h"
#include "platform/com/dispatch_object.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MediaClient;

// What a control is built with: its streaming client and the desktop it checks.
struct ViewerEnvironment {
    std::wstring libraryName = L"Pavexa";
    std::function<MediaClient*()> makeClient;
    std::function<std::unique_ptr<DisplayModes>()> makeDisplayModes = makeScreenDisplayModes;
};

// ZorvelMediaViewer: one viewer tile's control. Its dispatch interface IZorvelMediaViewer is the
// member table of media_viewer_members.cpp; its events go out through _IMediaViewerEvents.
class MediaViewer
    : public platform::com::DispatchObject<MediaViewer, platform::com::IConnectionPointContainer,
                                           platform::com::IControlWindow>,
      public ControlHost,
      private ControlWindowOwner,
      private ScreenOwner {
public:
    using BSTR = platform::com::BSTR;
    using HRESULT = platform::com::HRESULT;
    using VARIANT = platform::com::VARIANT;
    using VARIANT_BOOL = platform::com::VARIANT_BOOL;

    // Bounds of the control's waits when it stops.
    static constexpr int64_t kWorkerEndMs = 5000;
    static constexpr int64_t kClientIdleWaitMs = 10000;
    // Stop repaints the idle picture this long after the stream stopped.
    static constexpr int32_t kRepaintDelayMs = 1000;

    static const platform::com::MemberTable<MediaViewer>& members();

    explicit MediaViewer(ViewerEnvironment environment);

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const platform::com::IID& iid,
                                platform::com::IConnectionPoint** point) override;
    // IControlWindow
    HRESULT CreateWindow(QWidget* parent, int32_t controlId, QWidget** window) override;
    HRESULT DestroyWindow() override;

    // Properties of IZorvelMediaViewer.
    HRESULT get_MediaURL(BSTR* value);
    HRESULT put_MediaURL(BSTR value);
    HRESULT get_AutoStart(VARIANT_BOOL* value);
    HRESULT put_AutoStart(VARIANT_BOOL value);
    HRESULT get_UIMode(BSTR* value);
    HRESULT put_UIMode(BSTR value);
    HRESULT get_Mute(VARIANT_BOOL* value);
    HRESULT put_Mute(VARIANT_BOOL value);
    HRESULT get_MediaUsername(BSTR* value);
    HRESULT put_MediaUsername(BSTR value);
    HRESULT get_MediaPassword(BSTR* value);
    HRESULT put_MediaPassword(BSTR value);
    HRESULT get_MediaType(BSTR* value);
    HRESULT put_MediaType(BSTR value);
    HRESULT get_status(int32_t* value);
    HRESULT get_EnableReconnect(VARIANT_BOOL* value);
    HRESULT put_EnableReconnect(VARIANT_BOOL value);
    HRESULT get_MediaInfoEnabled(VARIANT_BOOL* value);
    HRESULT put_MediaInfoEnabled(VARIANT_BOOL value);
    HRESULT get_Rotation(int32_t* value);
    HRESULT put_Rotation(int32_t value);
    HRESULT get_MediaFilePath(BSTR* value);
    HRESULT put_MediaFilePath(BSTR value);
    HRESULT get_MediaFilePrefix(BSTR* value);
    HRESULT put_MediaFilePrefix(BSTR value);
    HRESULT get_CfgMDArea(int32_t* value);
    HRESULT put_CfgMDArea(int32_t value);
    HRESULT get_AudioTransEnc(int32_t* value);
    HRESULT put_AudioTransEnc(int32_t value);
    HRESULT get_AxC(int32_t* value);
    HRESULT put_AxC(int32_t value);
    HRESULT get_AutoSaveClientCfg(VARIANT_BOOL* value);
    HRESULT put_AutoSaveClientCfg(VARIANT_BOOL value);
    HRESULT get_SnapshotFilePath(BSTR* value);
    HRESULT put_SnapshotFilePath(BSTR value);
    HRESULT get_MediaFileFormat(int32_t* value);
    HRESULT put_MediaFileFormat(int32_t value);
    HRESULT get_JitterBufTime(int32_t* value);
    HRESULT put_JitterBufTime(int32_t value);
    HRESULT get_SnapshotFilePrefix(BSTR* value);
    HRESULT put_SnapshotFilePrefix(BSTR value);
    HRESULT get_VideoRenderMode(int32_t* value);
    HRESULT put_VideoRenderMode(int32_t value);
    HRESULT get_ForceGDI(VARIANT_BOOL* value);
    HRESULT put_ForceGDI(VARIANT_BOOL value);
    HRESULT get_ForceMulticast(VARIANT_BOOL* value);
    HRESULT put_ForceMulticast(VARIANT_BOOL value);
    HRESULT get_EnableOverlay(VARIANT_BOOL* value);
    HRESULT put_EnableOverlay(VARIANT_BOOL value);
    HRESULT get_EnablePopupRecord(VARIANT_BOOL* value);
    HRESULT put_EnablePopupRecord(VARIANT_BOOL value);
    HRESULT get_EnablePopupSnapshot(VARIANT_BOOL* value);
    HRESULT put_EnablePopupSnapshot(VARIANT_BOOL value);
    HRESULT get_FullScreen(VARIANT_BOOL* value);
    HRESULT put_FullScreen(VARIANT_BOOL value);
    HRESULT get_PTZControlURL(BSTR* value);
    HRESULT put_PTZControlURL(BSTR value);
    HRESULT get_MotionConfigURL(BSTR* value);
    HRESULT put_MotionConfigURL(BSTR value);
    HRESULT get_MotionDataURL(BSTR* value);
    HRESULT put_MotionDataURL(BSTR value);
    HRESULT get_AudioTransmitType(int32_t* value);
    HRESULT put_AudioTransmitType(int32_t value);
    HRESULT get_EnableGetAudio(VARIANT_BOOL* value);
    HRESULT put_EnableGetAudio(VARIANT_BOOL value);
    HRESULT get_EnableGetVideo(VARIANT_BOOL* value);
    HRESULT put_EnableGetVideo(VARIANT_BOOL value);
    HRESULT get_EnableGetEvent(VARIANT_BOOL* value);
    HRESULT put_EnableGetEvent(VARIANT_BOOL value);
    HRESULT get_BackgroundBMP(BSTR* value);
    HRESULT put_BackgroundBMP(BSTR value);
    HRESULT get_ConnectingBMP(BSTR* value);
    HRESULT put_ConnectingBMP(BSTR value);
    HRESULT get_IsConnected(VARIANT_BOOL* value);
    HRESULT put_IsConnected(VARIANT_BOOL value);

    // Methods of IZorvelMediaViewer; the last parameter is the result.
    HRESULT Play(VARIANT_BOOL* result);
    HRESULT Stop(VARIANT_BOOL* result);
    HRESULT StartRecord(BSTR fn, VARIANT_BOOL* result);
    HRESULT StopRecord(VARIANT_BOOL* result);
    HRESULT SaveCurrentImage(int32_t format, BSTR filename, VARIANT_BOOL* result);
    HRESULT AudioTransmitStart(VARIANT_BOOL* result);
    HRESULT AudioTransmitStop(VARIANT_BOOL* result);
    HRESULT StartScheduledRecord(BSTR fn, int32_t weekdays, int32_t startHour, int32_t startMin,
                                 int32_t duration, VARIANT_BOOL* result);
    HRESULT RequestService(BSTR uri, BSTR body, int32_t* result);
    HRESULT ZoomDigitally(int32_t zoom, int32_t x, int32_t y, VARIANT_BOOL* result);
    HRESULT SetRecLimit(int32_t type, int32_t val, int32_t* result);
    HRESULT GetPort(int32_t type, int32_t* result);
    HRESULT SetPort(int32_t type, int32_t val, int32_t* result);
    HRESULT GetMirror(int32_t type, VARIANT_BOOL* result);
    HRESULT SetMirror(int32_t type, VARIANT_BOOL val, VARIANT_BOOL* result);
    HRESULT ShowFileFolderDialog(BSTR def_path, int32_t style, BSTR* result);
    HRESULT SetMDArea(int32_t area, int32_t x, int32_t y, int32_t w, int32_t h, VARIANT_BOOL* result);
    HRESULT GetMDAreaX(int32_t area, int32_t* result);
    HRESULT GetMDAreaY(int32_t area, int32_t* result);
    HRESULT GetMDAreaWidth(int32_t area, int32_t* result);
    HRESULT GetMDAreaHeight(int32_t area, int32_t* result);
    HRESULT ControlDecoding(int32_t arg, int32_t arg2, VARIANT_BOOL* result);
    HRESULT LoadClientCfg(BSTR name, BSTR* result);
    HRESULT SaveClientCfg(BSTR name, BSTR val, VARIANT_BOOL* result);
    HRESULT ApplyAllSavedClientCfg(VARIANT_BOOL* result);
    HRESULT GetRGB(int32_t x, int32_t y, int32_t* result);
    HRESULT GetVideoRenderInfo(BSTR* result);
    HRESULT GetEstimatedJitter(int32_t* result);
    HRESULT GetExpectedVideoRenderDelay(int32_t* result);
    HRESULT GetExpectedAudioPlayDelay(int32_t* result);
    HRESULT MouseWheel(int32_t key, int32_t delta, int32_t x, int32_t y, VARIANT_BOOL* result);
    HRESULT SetZoomInLimit(int32_t limit, VARIANT_BOOL* result);
    HRESULT GetZoomInLimit(int32_t* result);
    HRESULT ConfigEventName(int32_t idx, BSTR name, VARIANT_BOOL* result);
    HRESULT ConfigEventEnabled(int32_t idx, VARIANT_BOOL enabled, VARIANT_BOOL* result);
    HRESULT ConfigEventActive(int32_t idx, VARIANT_BOOL active, VARIANT_BOOL* result);
    HRESULT ConfigEventHWInputs(int32_t idx, int32_t pin0, int32_t pin1, int32_t pin2, int32_t pin3,
                                VARIANT_BOOL* result);
    HRESULT ConfigEventSWInput(int32_t idx, int32_t src, int32_t channel, int32_t status,
                               VARIANT_BOOL* result);
    HRESULT ConfigEventBestEffort(int32_t idx, int32_t duration, int32_t interval, VARIANT_BOOL* result);
    HRESULT RemoveEvent(int32_t idx, VARIANT_BOOL* result);
    HRESULT SetFreeSpaceRecycle(VARIANT_BOOL recycle, VARIANT_BOOL* result);
    HRESULT SetFreeSpaceLimit(int32_t limit, VARIANT_BOOL* result);
    HRESULT SetDebug(VARIANT_BOOL debug, VARIANT_BOOL* result);
    HRESULT SetBackground(VARIANT_BOOL background, VARIANT_BOOL* result);
    HRESULT SetFullScreenEnabled(VARIANT_BOOL full, VARIANT_BOOL* result);
    HRESULT SetRenderFPSFactor(int32_t factor, VARIANT_BOOL* result);
    HRESULT GetCurrentImage(int32_t theFormat, VARIANT* theBuffer, int32_t* theBufferSize,
                            VARIANT_BOOL* result);
    HRESULT SetAudioTransmitData(VARIANT* theBuffer, VARIANT_BOOL* result);

    // The control's own operations.
    // Takes ownership; false for a null request. Any thread.
    bool QueueFinishedRequest(std::unique_ptr<FinishedRequest> request);
    void FireRequestAnswer();
    // ViewerStatus: 1 or 3 (playing, or stopping after playing), plus 8 while recording.
    int32_t GetStatusWord() const;
    bool EnsureTrueColorDisplay();

    // The settings file (client_cfg.ini). Reads and writes go through the control's own cache.
    std::wstring GetClientCfgPath();
    // Puts the five saved keys (their defaults when missing) through the control's own puts;
    // false when the file does not exist.
    bool ApplyClientCfgFile();
    // Nothing for an empty key or one the file cannot hold.
    std::optional<std::wstring> ReadClientCfg(std::wstring_view key, std::wstring_view def);
    bool WriteClientCfg(std::wstring_view key, std::wstring_view value);
    bool WriteClientCfgInt(std::wstring_view key, int32_t number);
    void SetStatusPair(int32_t current, int32_t lastDelivered);
    bool HasMovedOnScreen();

    // Full screen and the popup menu (GUI thread).
    static constexpr int32_t kSwHide = 0;
    static constexpr int32_t kSwShow = 5;
    // Panels need no hiding here: a full-screen window covers them. True for show and hide.
    bool ShowTaskbar(int32_t command);
    // Shows the full-screen window over the control's monitor and hides the host's window.
    void EnterFullScreen();
    void LeaveFullScreen();
    // The popup menu at the point; nothing while not playing or when the zoom can go neither way.
    void HandleContextMenu(QPoint screenPoint);
    // The default snapshot file name in the snapshot folder.
    std::wstring MakeSnapshotFileName();

    // ControlHost, for the client; any thread.
    bool hasWindow() const override { return hasWindow_; }
    int32_t statusWord() const override { return GetStatusWord(); }
    void setStatusPair(int32_t newStatus, int32_t oldStatus) override { SetStatusPair(newStatus, oldStatus); }
    void fireStatusChange(int32_t newStatus, int32_t oldStatus) override;
    void setTimer(int32_t timerId, int32_t periodMs) override;
    void killTimer(int32_t timerId) override;
    void repaint() override;
    void fireReconnect(int32_t transportType, bool forceMulticast) override;
    void fireMediaInfo(const std::wstring& info) override;
    void queueFinishedRequest(std::unique_ptr<FinishedRequest> request) override
    {
        QueueFinishedRequest(std::move(request));
    }
    void fireNewImage() override;
    void fireNewVideoFrame(const uint8_t* picture, int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t format) override;
    void fireNewAudioFrame(const WaveHeader& header) override;

    // Queues a message for OnError (the client's message list).
    void postMessage(int32_t level, std::wstring text);

protected:
    ~MediaViewer() override;
    void* findInterface(const platform::com::IID& iid) override;

private:
    // ControlWindowOwner
    void onWindowTimer(int32_t timerId) override;
    void drawIdle(QPainter& painter, const QRect& bounds) override;
    void onMouseButton(bool down, int32_t button, int32_t key, QPoint point) override;
    void onDoubleClick(QPoint point) override;
    void onDrag(QPoint point) override;
    bool onWheel(int32_t key, int32_t delta, QPoint screenPoint) override;
    void onGeometryChanged() override;
    void onContextMenu(QPoint screenPoint) override;
    bool onKey(int qtKey) override;
    // ScreenOwner
    void onLeaveRequest() override;
    void onScreenDoubleClick() override;
    bool showsFullScreen() override;

    // The window the picture is shown in now, in screen coordinates: the full-screen window's
    // while in full screen, else the control's.
    QRect pictureArea();
    // A few words over the lower third of the tile: why the camera does not play, or shows nothing.
    void drawProblem(QPainter& painter, const QRect& bounds, const std::wstring& problem);

    void pump();
    void workerCycle();
    void reportFinishedRecordings();
    void startWorker();
    // Runs work on the GUI thread with the window (at once when called there), dropped when the
    // window is gone by then.
    void withWindow(std::function<void(ControlWindow&)> work);
    bool endWorker();
    bool waitForClientIdle(int64_t timeoutMs);

    static HRESULT textOut(const std::wstring& text, BSTR* value);
    // Writes key with the value its owner kept, when AutoSaveClientCfg is on.
    void autoSaveClientCfg(const wchar_t* key, std::wstring_view value);
    // A recording member: runs the client's operation, reporting a changed status word at once.
    HRESULT recordingMember(const std::function<bool()>& operation, VARIANT_BOOL* result);

    const ViewerEnvironment environment_;
    MediaClient* client_;
    pavexa::ViewerEvents events_{*this};

    std::atomic<bool> hasWindow_{false};
    mutable std::mutex windowLock_;
    QPointer<ControlWindow> window_;
    QPointer<Screen> screen_;
    ControlWorker worker_;
    // Timer 1 as the client last asked for it: armed by a start, killed by a stop (Stop).
    std::atomic<bool> healthTimerArmed_{false};

    // Mouse state of the window (GUI thread).
    QPoint pressPoint_;
    bool leftButtonDown_ = false;
    bool dragged_ = false;

    std::mutex statusLock_;
    int32_t currentStatus_ = 0;
    int32_t lastDeliveredStatus_ = 0;

    std::mutex requestLock_;
    std::deque<std::unique_ptr<FinishedRequest>> finishedRequests_;

    // What GetCurrentImage handed out last, valid until its next call or the control's end.
    std::mutex currentImageLock_;
    std::vector<uint8_t> currentImage_;

    // Settings the control keeps itself.
    mutable std::mutex textLock_;
    std::wstring uiMode_ = L"none";
    std::wstring mediaType_ = L"UDP";
    std::wstring backgroundBmp_;
    std::wstring connectingBmp_;
    std::atomic<int32_t> audioTransEnc_{1};
    std::atomic<bool> popupRecord_{false};
    std::atomic<bool> popupSnapshot_{false};
    std::atomic<bool> autoSaveClientCfg_{false};
    std::atomic<bool> fullScreenEnabled_{false};
    ClientSettingsFile settingsFile_{environment_.libraryName};

    // Client settings the client does not report back yet; the control keeps what it handed over.
    std::wstring userName_;
    std::wstring password_;
    std::atomic<bool> autoStart_{false};
    std::atomic<bool> enableReconnect_{true};
    std::atomic<bool> mediaInfoEnabled_{false};
    std::atomic<bool> forceMulticast_{false};
    std::atomic<bool> enableGetAudio_{false};
    std::atomic<bool> forceGdi_{false};
    std::atomic<int32_t> httpPort_{80};
    std::atomic<int32_t> axc_{0};
};
