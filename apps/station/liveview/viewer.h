#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/layout_host.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"
#include "shared/audio_frame_ref.h"

class QWidget;

namespace platform::com {
class HostedControl;
}

namespace KLV {

using ::AudioFrameRef;

// One viewer tile: hosts one media-viewer control and is the only way the station talks to it.
// Each wrapper calls one control member by DISPID; without a control window it gives its own
// fixed result (see each group). The viewer caches the channel settings it pushed. No lock: the
// cache is written on the GUI thread, the wrappers are also called from the station's workers.
class Viewer : public ChannelViewer, public LayoutViewer {
public:
    static constexpr const wchar_t* ProgId = L"ZorvelPavexa.ZorvelMediaViewer.1";
    static constexpr int32_t ControlIdBase = 1800;
    // The control's event interface, _IMediaViewerEvents.
    static constexpr platform::com::IID EventInterface{
        0xAB527A0C, 0x79AB, 0x46D5, {0xB7, 0xA8, 0x21, 0xF1, 0x39, 0xDB, 0xDA, 0x56}};
    static constexpr int32_t HttpPortIndex = 0;
    static constexpr int32_t RtspPortIndex = 1;

    // Viewer n with its control inside parent (control id 1800 + n); null for n <= 0 or when the
    // control cannot be created.
    static Viewer* createControl(int32_t number, QWidget* parent);

    // A viewer without a control: only the cache is set.
    explicit Viewer(int32_t number);
    ~Viewer() override;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Destroys the control's window and deletes the viewer; true.
    virtual bool destroy();
    virtual bool hasWindow() const;
    // The hosted control, for its events; null without one.
    platform::com::HostedControl* hostedControl() const { return control_.get(); }

    int32_t getNumber() const { return number_; }
    int32_t getBank() const { return (number_ - 1) / 36; }
    bool isAudioOn() const override { return audioOn_; }
    void setAudioOn(bool on) { audioOn_ = on; }

    // Channel push and connection.
    bool applyChannel(const Channel* channel) override;
    // "rtsp://host:port/path" when the host is set, the path "/" without a stream path; otherwise "".
    std::wstring mediaUrl() const;
    // Sends the HTTP port and the URL and plays; the audio-on flag is set when Play succeeds.
    bool connect();
    // An HTTP request to the camera; its uid (0 without a control window).
    int32_t RequestService(const wchar_t* uri, const wchar_t* body);

    // Cache only.
    const std::wstring& getHost() const { return host_; }
    const std::wstring& setHost(const wchar_t* host);
    int32_t getPort(int32_t index) const;
    int32_t setPort(int32_t index, int32_t port);
    const std::wstring& getStreamPath() const { return streamPath_; }
    const std::wstring& setStreamPath(const wchar_t* path);
    const std::wstring& getMediaUsername() const { return username_; }
    const std::wstring& getMediaPassword() const { return password_; }
    const std::wstring& getMediaType() const { return mediaType_; }
    const std::wstring& getMediaFilePath() const { return mediaFilePath_; }
    const std::wstring& getMediaFilePrefix() const { return mediaFilePrefix_; }
    const std::wstring& getSnapshotFilePath() const { return snapshotFilePath_; }
    int32_t getRecLimitType() const { return recLimitType_; }
    int32_t getRecLimitValue() const { return recLimitValue_; }
    bool isTransmitting() const { return transmitting_; }
    bool isDebug() const { return debug_; }

    // Cached, then sent when there is a control window (a null text changes nothing).
    std::wstring SetMediaUsername(const wchar_t* text);
    std::wstring SetMediaPassword(const wchar_t* text);
    // "multicast" (any case) is kept as "udp" and asks for multicast.
    std::wstring SetMediaType(const wchar_t* text);
    // Also allows recording from the control's popup; a null text gives "" and changes nothing.
    std::wstring SetMediaFilePath(const wchar_t* path) override;
    std::wstring SetMediaFilePrefix(const wchar_t* text);
    std::wstring SetSnapshotFilePath(const wchar_t* path) override;
    std::wstring SetSnapshotFilePrefix(const wchar_t* text);
    // Caches both; the control is always asked to split by duration. Returns the value.
    int32_t SetRecLimit(int32_t type, int32_t value);

    // Without a control window: true.
    bool Stop();
    bool StopRecord();
    bool GetFullScreen() override;
    bool IsConnected() override;

    // Without a control window: false (or 0, "").
    bool isRecording();
    bool StartRecord();
    // Saves the current picture as "<snapshot folder>/<prefix>YYYYMMDD_hhmmss_mmm.jpg" (local
    // time), making the folder when needed. Refused, with a warning logged, while there is no
    // storage-space manager or the current media path is full.
    bool takeSnapshot();
    bool StartScheduledRecord(int32_t weekdays, int32_t startHour, int32_t startMinute, int32_t duration);
    bool ControlDecoding(int32_t code, int32_t argument) override;
    // Sound on (the control's Mute off).
    bool GetMute();
    bool SetMute(bool on) override;
    bool AudioTransmitStart();
    // The talk-back flag is cleared when the stop succeeds or there is no control.
    bool AudioTransmitStop();
    bool ConfigEventName(int32_t index, std::string_view name) override;
    bool ConfigEventEnabled(int32_t index, bool enabled) override;
    bool ConfigEventActive(int32_t index, bool active);
    bool ConfigEventHWInputs(int32_t index, int32_t pin1, int32_t pin2, int32_t pin3, int32_t pin4) override;
    bool ConfigEventSWInput(int32_t index, int32_t source, int32_t channel, int32_t status) override;
    bool ConfigEventBestEffort(int32_t index, int32_t duration, int32_t interval) override;
    bool RemoveEvent(int32_t index);
    bool SetFreeSpaceRecycle(bool on);
    bool SetFreeSpaceLimit(int32_t megabytes);
    std::wstring GetVideoRenderInfo();
    bool SetDebug(bool on);
    bool SetBackground(bool on) override;
    bool SetFullScreenEnabled(bool on);
    bool SetRenderFPSFactor(int32_t factor) override;
    bool GetCurrentImage(int32_t format, platform::com::VARIANT* buffer, int32_t* size);
    bool SetFullScreen(bool on);
    // 1 MP4 or 2 AVI; 0 for anything else.
    int32_t GetMediaFileFormat();
    // 1 stays 1, anything else is sent as 2.
    void SetMediaFileFormat(int32_t format);
    int32_t GetRotation();
    void SetRotation(int32_t degrees);
    int32_t GetAxC();
    // 1: the station feeds talk-back PCM with SetAudioTransmitData; 0: the control's microphone.
    int32_t GetAudioTransmitType();
    void SetAudioTransmitType(int32_t type);
    // The frame is valid only during the call.
    bool SetAudioTransmitData(AudioFrameRef* frame);

    // Sent whenever a control exists (its callers call them only then).
    int32_t GetJitterBufTime();
    int32_t SetJitterBufTime(int32_t ms);
    int32_t GetZoomInLimit();
    int32_t SetZoomInLimit(int32_t limit);
    int32_t GetAudioTransEnc();
    int32_t SetAudioTransEnc(int32_t codec);
    void SetBackgroundBMP(const wchar_t* path);
    void SetConnectingBMP(const wchar_t* path);

    // Layouts: the control's window in main-window coordinates.
    void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void hide() override;
    // The window gets the keyboard focus.
    void focus();

private:
    // Calls by DISPID; each gives false (or the failure) when the control is missing.
    template <typename... Arguments>
    bool call(int32_t id, platform::com::Variant* result, const Arguments&... arguments);
    bool get(int32_t id, platform::com::Variant* result);
    bool put(int32_t id, const platform::com::VARIANT& value);
    template <typename... Arguments> bool callBool(int32_t id, const Arguments&... arguments);
    bool getBool(int32_t id, bool missing);
    int32_t getInt(int32_t id, int32_t missing);

    const int32_t number_;
    std::unique_ptr<platform::com::HostedControl> control_;
    QPointer<QWidget> window_;
    std::wstring host_;
    int32_t ports_[2] = {80, 554};
    std::wstring streamPath_;
    std::wstring username_;
    std::wstring password_;
    std::wstring mediaType_;
    std::wstring mediaFilePath_;
    std::wstring mediaFilePrefix_;
    int32_t recLimitType_ = 0;
    int32_t recLimitValue_ = 60;
    std::wstring snapshotPrefix_;
    std::wstring snapshotFilePath_;
    std::atomic<bool> transmitting_{false};
    std::atomic<bool> debug_{false};
    std::atomic<bool> audioOn_{true};
};

} // namespace KLV
