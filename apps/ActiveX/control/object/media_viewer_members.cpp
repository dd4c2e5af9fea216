// IZorvelMediaViewer: the member table and the members.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/base/utf8.h"
#include "shared/folder_chooser.h"

#include <QWidget>

#include <cstdio>

using namespace platform::com;

namespace {

bool isTrue(VARIANT_BOOL value)
{
    // Only VARIANT_TRUE (-1) counts, so a 1 passed by a script reads as false here; the members
    // that test value != 0 instead take 1 as true.
    return value == VARIANT_TRUE;
}

VARIANT_BOOL toBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The gets documented as answering 1 for true.
VARIANT_BOOL toBool01(bool value)
{
    // 1 rather than VARIANT_TRUE (-1), so these gets answer 1 or 0.
    return value ? 1 : 0;
}

std::wstring textOf(BSTR value)
{
    return std::wstring(bstrText(value));
}

// "udp", "tcp", "http" in any case: TransportType 1, 2, 3; 0 for anything else.
int32_t transportOf(std::wstring_view text)
{
    // Lowercased byte by byte after conversion to UTF-8, so only ASCII letters fold: "UDP" gives
    // 1, "Tcp" gives 2, "rtsp" gives 0.
    std::string narrow = platform::utf8::fromWide(text);
    for (char& c : narrow) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (narrow == "udp") {
        return 1;
    }
    if (narrow == "tcp") {
        return 2;
    }
    return narrow == "http" ? 3 : 0;
}

} // namespace

const MemberTable<MediaViewer>& MediaViewer::members()
{
    using V = MediaViewer;
    // Built once, on the first call, as a function-local static. Each entry binds a name and a
    // dispatch id to the accessors: property with a get and a put, get alone for the read-only
    // status, method for the rest. A caller that binds by id reaches whatever member the id is
    // given here, so changing an id changes what such callers call.
    static const auto table =
        MemberTable<V>()
            .property(L"MediaURL", 0x00000001, &V::get_MediaURL, &V::put_MediaURL)
            .property(L"AutoStart", 0x00000002, &V::get_AutoStart, &V::put_AutoStart)
            .property(L"UIMode", 0x00000003, &V::get_UIMode, &V::put_UIMode)
            .property(L"Mute", 0x00000004, &V::get_Mute, &V::put_Mute)
            .property(L"MediaUsername", 0x00000006, &V::get_MediaUsername, &V::put_MediaUsername)
            .property(L"MediaPassword", 0x00000007, &V::get_MediaPassword, &V::put_MediaPassword)
            .property(L"MediaType", 0x00000009, &V::get_MediaType, &V::put_MediaType)
            .get(L"status", 0x0000000F, &V::get_status)
            .property(L"EnableReconnect", 0x00000075, &V::get_EnableReconnect, &V::put_EnableReconnect)
            .property(L"MediaInfoEnabled", 0x00FF0003, &V::get_MediaInfoEnabled, &V::put_MediaInfoEnabled)
            .property(L"Rotation", 0x00FF0004, &V::get_Rotation, &V::put_Rotation)
            .property(L"MediaFilePath", 0x00FF0005, &V::get_MediaFilePath, &V::put_MediaFilePath)
            .property(L"MediaFilePrefix", 0x00FF0006, &V::get_MediaFilePrefix, &V::put_MediaFilePrefix)
            .property(L"CfgMDArea", 0x00FF0008, &V::get_CfgMDArea, &V::put_CfgMDArea)
            .property(L"AudioTransEnc", 0x00FF0009, &V::get_AudioTransEnc, &V::put_AudioTransEnc)
            .property(L"AxC", 0x00FF000A, &V::get_AxC, &V::put_AxC)
            .property(L"AutoSaveClientCfg", 0x00FF0010, &V::get_AutoSaveClientCfg, &V::put_AutoSaveClientCfg)
            .property(L"SnapshotFilePath", 0x00FF0016, &V::get_SnapshotFilePath, &V::put_SnapshotFilePath)
            .property(L"MediaFileFormat", 0x00FF0017, &V::get_MediaFileFormat, &V::put_MediaFileFormat)
            .property(L"JitterBufTime", 0x00FF0018, &V::get_JitterBufTime, &V::put_JitterBufTime)
            .property(L"SnapshotFilePrefix", 0x00FF0019, &V::get_SnapshotFilePrefix,
                      &V::put_SnapshotFilePrefix)
            .property(L"VideoRenderMode", 0x00FF0020, &V::get_VideoRenderMode, &V::put_VideoRenderMode)
            .property(L"ForceGDI", 0x00FF0021, &V::get_ForceGDI, &V::put_ForceGDI)
            .property(L"ForceMulticast", 0x00FF0022, &V::get_ForceMulticast, &V::put_ForceMulticast)
            .property(L"EnableOverlay", 0x00FF0023, &V::get_EnableOverlay, &V::put_EnableOverlay)
            .property(L"EnablePopupRecord", 0x00FF0024, &V::get_EnablePopupRecord, &V::put_EnablePopupRecord)
            .property(L"EnablePopupSnapshot", 0x00FF0025, &V::get_EnablePopupSnapshot,
                      &V::put_EnablePopupSnapshot)
            .property(L"FullScreen", 0x00FF0026, &V::get_FullScreen, &V::put_FullScreen)
            .property(L"PTZControlURL", 0x00FF0027, &V::get_PTZControlURL, &V::put_PTZControlURL)
            .property(L"MotionConfigURL", 0x00FF0028, &V::get_MotionConfigURL, &V::put_MotionConfigURL)
            .property(L"MotionDataURL", 0x00FF0029, &V::get_MotionDataURL, &V::put_MotionDataURL)
            .property(L"AudioTransmitType", 0x00FF002A, &V::get_AudioTransmitType, &V::put_AudioTransmitType)
            .property(L"EnableGetAudio", 0x00FF002B, &V::get_EnableGetAudio, &V::put_EnableGetAudio)
            .property(L"EnableGetVideo", 0x00FF002C, &V::get_EnableGetVideo, &V::put_EnableGetVideo)
            .property(L"EnableGetEvent", 0x00FF002D, &V::get_EnableGetEvent, &V::put_EnableGetEvent)
            .property(L"BackgroundBMP", 0x00FF002E, &V::get_BackgroundBMP, &V::put_BackgroundBMP)
            .property(L"ConnectingBMP", 0x00FF002F, &V::get_ConnectingBMP, &V::put_ConnectingBMP)
            .property(L"IsConnected", 0x00FF0030, &V::get_IsConnected, &V::put_IsConnected)
            .method(L"Play", 0x00000065, &V::Play)
            .method(L"Stop", 0x00000066, &V::Stop)
            .method(L"StartRecord", 0x00000068, &V::StartRecord)
            .method(L"StopRecord", 0x00000069, &V::StopRecord)
            .method(L"SaveCurrentImage", 0x0000006F, &V::SaveCurrentImage)
            .method(L"AudioTransmitStart", 0x00000076, &V::AudioTransmitStart)
            .method(L"AudioTransmitStop", 0x00000079, &V::AudioTransmitStop)
            .method(L"StartScheduledRecord", 0x00000080, &V::StartScheduledRecord)
            .method(L"RequestService", 0x00FF0001, &V::RequestService)
            .method(L"ZoomDigitally", 0x00FF0002, &V::ZoomDigitally)
            .method(L"SetRecLimit", 0x00FF0007, &V::SetRecLimit)
            .method(L"GetPort", 0x00FF000B, &V::GetPort)
            .method(L"SetPort", 0x00FF000C, &V::SetPort)
            .method(L"GetMirror", 0x00FF000D, &V::GetMirror)
            .method(L"SetMirror", 0x00FF000E, &V::SetMirror)
            .method(L"ShowFileFolderDialog", 0x00FF000F, &V::ShowFileFolderDialog)
            .method(L"SetMDArea", 0x00FF0011, &V::SetMDArea)
            .method(L"GetMDAreaX", 0x00FF0012, &V::GetMDAreaX)
            .method(L"GetMDAreaY", 0x00FF0013, &V::GetMDAreaY)
            .method(L"GetMDAreaWidth", 0x00FF0014, &V::GetMDAreaWidth)
            .method(L"GetMDAreaHeight", 0x00FF0015, &V::GetMDAreaHeight)
            .method(L"ControlDecoding", 0x00FF001A, &V::ControlDecoding)
            .method(L"LoadClientCfg", 0x00FF001B, &V::LoadClientCfg)
            .method(L"SaveClientCfg", 0x00FF001C, &V::SaveClientCfg)
            .method(L"ApplyAllSavedClientCfg", 0x00FF001D, &V::ApplyAllSavedClientCfg)
            .method(L"GetRGB", 0x00FF001E, &V::GetRGB)
            .method(L"GetVideoRenderInfo", 0x00FF001F, &V::GetVideoRenderInfo)
            .method(L"GetEstimatedJitter", 0x00FF0050, &V::GetEstimatedJitter)
            .method(L"GetExpectedVideoRenderDelay", 0x00FF0051, &V::GetExpectedVideoRenderDelay)
            .method(L"GetExpectedAudioPlayDelay", 0x00FF0052, &V::GetExpectedAudioPlayDelay)
            .method(L"MouseWheel", 0x00FF0053, &V::MouseWheel)
            .method(L"SetZoomInLimit", 0x00FF0054, &V::SetZoomInLimit)
            .method(L"GetZoomInLimit", 0x00FF0055, &V::GetZoomInLimit)
            .method(L"ConfigEventName", 0x00FF0056, &V::ConfigEventName)
            .method(L"ConfigEventEnabled", 0x00FF0057, &V::ConfigEventEnabled)
            .method(L"ConfigEventActive", 0x00FF0058, &V::ConfigEventActive)
            .method(L"ConfigEventHWInputs", 0x00FF0059, &V::ConfigEventHWInputs)
            .method(L"ConfigEventSWInput", 0x00FF005A, &V::ConfigEventSWInput)
            .method(L"ConfigEventBestEffort", 0x00FF005B, &V::ConfigEventBestEffort)
            .method(L"RemoveEvent", 0x00FF005C, &V::RemoveEvent)
            .method(L"SetFreeSpaceRecycle", 0x00FF005D, &V::SetFreeSpaceRecycle)
            .method(L"SetFreeSpaceLimit", 0x00FF005E, &V::SetFreeSpaceLimit)
            .method(L"SetDebug", 0x00FF005F, &V::SetDebug)
            .method(L"SetBackground", 0x00FF0060, &V::SetBackground)
            .method(L"SetFullScreenEnabled", 0x00FF0061, &V::SetFullScreenEnabled)
            .method(L"SetRenderFPSFactor", 0x00FF0062, &V::SetRenderFPSFactor)
            .method(L"GetCurrentImage", 0x00FF0063, &V::GetCurrentImage)
            .method(L"SetAudioTransmitData", 0x00FF0064, &V::SetAudioTransmitData);
    return table;
}

// ---------------------------------------------------------------------------------------------
// Properties

HRESULT MediaViewer::get_MediaURL(BSTR* value)
{
    return textOut(client_->url(), value);
}

HRESULT MediaViewer::put_MediaURL(BSTR value)
{
    client_->setUrl(textOf(value).c_str());
    return S_OK;
}

HRESULT MediaViewer::get_AutoStart(VARIANT_BOOL* value)
{
    *value = toBool(autoStart_);
    return S_OK;
}

HRESULT MediaViewer::put_AutoStart(VARIANT_BOOL value)
{
    // Kept in the control first, so get_AutoStart answers from the control's copy and not from the
    // client.
    autoStart_ = isTrue(value);
    client_->setAutoStart(autoStart_);
    return S_OK;
}

HRESULT MediaViewer::get_UIMode(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(uiMode_, value);
}

HRESULT MediaViewer::put_UIMode(BSTR value)
{
    const std::wstring mode = textOf(value);
    // Only "none" and "MDConfig", in exactly this case, are taken; any other text returns S_OK
    // with the mode and the client's area unchanged.
    if (mode == L"none") {
        client_->setMotionConfigArea(0);
    } else if (mode == L"MDConfig") {
        const int32_t area = client_->motionConfigArea();
        // A configured area stays; with none (0) area 1 is chosen, so switching to MDConfig always
        // leaves some area selected.
        client_->setMotionConfigArea(area != 0 ? area : 1);
    } else {
        return S_OK;
    }
    std::lock_guard lock(textLock_);
    uiMode_ = mode;
    return S_OK;
}

HRESULT MediaViewer::get_Mute(VARIANT_BOOL* value)
{
    // Without an audio output the sound is never on.
    const AudioOutput* output = client_->audioOutput();
    *value = toBool(output == nullptr || !output->soundOn());
    return S_OK;
}

HRESULT MediaViewer::put_Mute(VARIANT_BOOL value)
{
    // Without an audio output the put is dropped and still returns S_OK.
    if (AudioOutput* output = client_->audioOutput())
        output->setSoundOn(!isTrue(value));
    return S_OK;
}

HRESULT MediaViewer::get_MediaUsername(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(userName_, value);
}

HRESULT MediaViewer::put_MediaUsername(BSTR value)
{
    // A null BSTR keeps the name already set.
    if (value == nullptr) {
        return S_OK;
    }
    std::lock_guard lock(textLock_);
    // Stored and handed to the client under textLock_, so the control's copy and the client's stay
    // paired.
    userName_ = textOf(value);
    client_->setUserName(userName_.c_str());
    return S_OK;
}

HRESULT MediaViewer::get_MediaPassword(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(password_, value);
}

HRESULT MediaViewer::put_MediaPassword(BSTR value)
{
    if (value == nullptr) {
        return S_OK;
    }
    std::lock_guard lock(textLock_);
    password_ = textOf(value);
    client_->setPassword(password_.c_str());
    return S_OK;
}

HRESULT MediaViewer::get_MediaType(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(mediaType_, value);
}

HRESULT MediaViewer::put_MediaType(BSTR value)
{
    const std::wstring text = textOf(value);
    // Unrecognised text (transport 0) leaves the transport and the stored text as they were, and
    // the text kept from before is what gets saved.
    const int32_t transport = transportOf(text);
    std::unique_lock lock(textLock_);
    if (transport != 0) {
        client_->setTransportType(transport);
        mediaType_ = text;
    }
    // Copied under the lock, so the settings file is written after textLock_ is released.
    const std::wstring kept = mediaType_;
    lock.unlock();
    autoSaveClientCfg(L"MediaType", kept);
    return S_OK;
}

HRESULT MediaViewer::get_status(int32_t* value)
{
    *value = GetStatusWord();
    return S_OK;
}

HRESULT MediaViewer::get_EnableReconnect(VARIANT_BOOL* value)
{
    *value = toBool(enableReconnect_);
    return S_OK;
}

HRESULT MediaViewer::put_EnableReconnect(VARIANT_BOOL value)
{
    // Stored before it is handed over, so get_EnableReconnect reports what the control passed to
    // the client.
    enableReconnect_ = isTrue(value);
    client_->setEnableReconnect(enableReconnect_);
    return S_OK;
}

HRESULT MediaViewer::get_MediaInfoEnabled(VARIANT_BOOL* value)
{
    *value = toBool(mediaInfoEnabled_);
    return S_OK;
}

HRESULT MediaViewer::put_MediaInfoEnabled(VARIANT_BOOL value)
{
    mediaInfoEnabled_ = isTrue(value);
    client_->setMediaInfoEnabled(mediaInfoEnabled_);
    return S_OK;
}

HRESULT MediaViewer::get_Rotation(int32_t* value)
{
    *value = client_->rotation();
    return S_OK;
}

HRESULT MediaViewer::put_Rotation(int32_t value)
{
    client_->setRotation(value);
    return S_OK;
}

HRESULT MediaViewer::get_MediaFilePath(BSTR* value)
{
    return textOut(client_->recordFolder(), value);
}

HRESULT MediaViewer::put_MediaFilePath(BSTR value)
{
    client_->setRecordFolder(textOf(value));
    // What is saved is the folder the client holds after the set, not the raw input.
    autoSaveClientCfg(L"MediaFilePath", client_->recordFolder());
    return S_OK;
}

HRESULT MediaViewer::get_MediaFilePrefix(BSTR* value)
{
    return textOut(client_->recordPrefix(), value);
}

HRESULT MediaViewer::put_MediaFilePrefix(BSTR value)
{
    client_->setRecordPrefix(textOf(value));
    autoSaveClientCfg(L"MediaFilePrefix", client_->recordPrefix());
    return S_OK;
}

HRESULT MediaViewer::get_CfgMDArea(int32_t* value)
{
    *value = client_->motionConfigArea();
    return S_OK;
}

HRESULT MediaViewer::put_CfgMDArea(int32_t value)
{
    // Any value, 0 included, switches uiMode_ to "MDConfig".
    client_->setMotionConfigArea(value);
    std::lock_guard lock(textLock_);
    uiMode_ = L"MDConfig";
    return S_OK;
}

HRESULT MediaViewer::get_AudioTransEnc(int32_t* value)
{
    *value = audioTransEnc_;
    return S_OK;
}

HRESULT MediaViewer::put_AudioTransEnc(int32_t value)
{
    // 0 and 1 both become 2, and only 2 to 8 are taken: 1 is stored as 2, while 9 or -1 returns
    // S_FALSE and leaves the codec unchanged.
    if (value == 0 || value == 1) {
        value = 2;
    }
    if (value < 2 || value > 8) {
        return S_FALSE;
    }
    audioTransEnc_ = value;
    client_->talkback().setCodec(value);
    return S_OK;
}

HRESULT MediaViewer::get_AxC(int32_t* value)
{
    *value = axc_;
    return S_OK;
}

HRESULT MediaViewer::put_AxC(int32_t value)
{
    axc_ = value;
    client_->setAxC(value);
    return S_OK;
}

HRESULT MediaViewer::get_AutoSaveClientCfg(VARIANT_BOOL* value)
{
    *value = toBool(autoSaveClientCfg_);
    return S_OK;
}

HRESULT MediaViewer::put_AutoSaveClientCfg(VARIANT_BOOL value)
{
    // Only the flag; the puts of MediaType, the file paths and the prefixes, and SaveCurrentImage
    // consult it when they write the settings file.
    autoSaveClientCfg_ = isTrue(value);
    return S_OK;
}

HRESULT MediaViewer::get_SnapshotFilePath(BSTR* value)
{
    return textOut(client_->snapshots().folder(), value);
}

HRESULT MediaViewer::put_SnapshotFilePath(BSTR value)
{
    client_->snapshots().setFolder(textOf(value));
    autoSaveClientCfg(L"SnapshotFilePath", client_->snapshots().folder());
    return S_OK;
}

HRESULT MediaViewer::get_MediaFileFormat(int32_t* value)
{
    *value = client_->recordFormat();
    return S_OK;
}

HRESULT MediaViewer::put_MediaFileFormat(int32_t value)
{
    client_->setRecordFormat(value);
    return S_OK;
}

HRESULT MediaViewer::get_JitterBufTime(int32_t* value)
{
    *value = client_->jitterBufTime();
    return S_OK;
}

HRESULT MediaViewer::put_JitterBufTime(int32_t value)
{
    client_->setJitterBufTime(value);
    return S_OK;
}

HRESULT MediaViewer::get_SnapshotFilePrefix(BSTR* value)
{
    return textOut(client_->snapshots().prefix(), value);
}

HRESULT MediaViewer::put_SnapshotFilePrefix(BSTR value)
{
    client_->snapshots().setPrefix(textOf(value));
    autoSaveClientCfg(L"SnapshotFilePrefix", client_->snapshots().prefix());
    return S_OK;
}

HRESULT MediaViewer::get_VideoRenderMode(int32_t*)
{
    return S_OK;
}

HRESULT MediaViewer::put_VideoRenderMode(int32_t)
{
    return S_OK;
}

HRESULT MediaViewer::get_ForceGDI(VARIANT_BOOL* value)
{
    *value = toBool01(forceGdi_);
    return S_OK;
}

HRESULT MediaViewer::put_ForceGDI(VARIANT_BOOL value)
{
    forceGdi_ = isTrue(value);
    client_->setForceGdi(forceGdi_);
    return S_OK;
}

HRESULT MediaViewer::get_ForceMulticast(VARIANT_BOOL* value)
{
    *value = toBool01(forceMulticast_);
    return S_OK;
}

HRESULT MediaViewer::put_ForceMulticast(VARIANT_BOOL value)
{
    forceMulticast_ = isTrue(value);
    client_->setForceMulticast(forceMulticast_);
    return S_OK;
}

HRESULT MediaViewer::get_EnableOverlay(VARIANT_BOOL* value)
{
    *value = toBool01(client_->enableOverlay());
    return S_OK;
}

HRESULT MediaViewer::put_EnableOverlay(VARIANT_BOOL value)
{
    client_->setEnableOverlay(isTrue(value));
    return S_OK;
}

HRESULT MediaViewer::get_EnablePopupRecord(VARIANT_BOOL* value)
{
    *value = toBool01(popupRecord_);
    return S_OK;
}

HRESULT MediaViewer::put_EnablePopupRecord(VARIANT_BOOL value)
{
    popupRecord_ = isTrue(value);
    return S_OK;
}

HRESULT MediaViewer::get_EnablePopupSnapshot(VARIANT_BOOL* value)
{
    *value = toBool01(popupSnapshot_);
    return S_OK;
}

HRESULT MediaViewer::put_EnablePopupSnapshot(VARIANT_BOOL value)
{
    popupSnapshot_ = isTrue(value);
    return S_OK;
}

HRESULT MediaViewer::get_PTZControlURL(BSTR*)
{
    return S_OK;
}

HRESULT MediaViewer::put_PTZControlURL(BSTR)
{
    return S_OK;
}

HRESULT MediaViewer::get_MotionConfigURL(BSTR*)
{
    return S_OK;
}

HRESULT MediaViewer::put_MotionConfigURL(BSTR)
{
    return S_OK;
}

HRESULT MediaViewer::get_MotionDataURL(BSTR*)
{
    return S_OK;
}

HRESULT MediaViewer::put_MotionDataURL(BSTR)
{
    return S_OK;
}

HRESULT MediaViewer::get_AudioTransmitType(int32_t* value)
{
    *value = client_->talkback().source();
    return S_OK;
}

HRESULT MediaViewer::put_AudioTransmitType(int32_t value)
{
    client_->talkback().setSource(value);
    return S_OK;
}

HRESULT MediaViewer::get_EnableGetAudio(VARIANT_BOOL* value)
{
    *value = toBool01(enableGetAudio_);
    return S_OK;
}

HRESULT MediaViewer::put_EnableGetAudio(VARIANT_BOOL value)
{
    // Tests value != 0, so both 1 and -1 turn audio on, unlike the puts that use isTrue.
    enableGetAudio_ = value != 0;
    client_->setEnableGetAudio(enableGetAudio_);
    return S_OK;
}

HRESULT MediaViewer::get_EnableGetVideo(VARIANT_BOOL* value)
{
    *value = toBool01(client_->enableGetVideo());
    return S_OK;
}

HRESULT MediaViewer::put_EnableGetVideo(VARIANT_BOOL value)
{
    client_->setEnableGetVideo(value != 0);
    return S_OK;
}

HRESULT MediaViewer::get_EnableGetEvent(VARIANT_BOOL* value)
{
    *value = toBool01(client_->enableGetEvent());
    return S_OK;
}

HRESULT MediaViewer::put_EnableGetEvent(VARIANT_BOOL value)
{
    client_->setEnableGetEvent(value != 0);
    return S_OK;
}

HRESULT MediaViewer::get_BackgroundBMP(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(backgroundBmp_, value);
}

HRESULT MediaViewer::put_BackgroundBMP(BSTR value)
{
    std::lock_guard lock(textLock_);
    backgroundBmp_ = textOf(value);
    return S_OK;
}

HRESULT MediaViewer::get_ConnectingBMP(BSTR* value)
{
    std::lock_guard lock(textLock_);
    return textOut(connectingBmp_, value);
}

HRESULT MediaViewer::put_ConnectingBMP(BSTR value)
{
    std::lock_guard lock(textLock_);
    connectingBmp_ = textOf(value);
    return S_OK;
}

HRESULT MediaViewer::get_IsConnected(VARIANT_BOOL* value)
{
    *value = toBool01(client_->isPlaying());
    return S_OK;
}

HRESULT MediaViewer::put_IsConnected(VARIANT_BOOL)
{
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Methods

HRESULT MediaViewer::Play(VARIANT_BOOL* result)
{
    *result = toBool(client_->start());
    return S_OK;
}

HRESULT MediaViewer::Stop(VARIANT_BOOL* result)
{
    // The worker ends before the client stops, so its health check cannot restart the stream.
    endWorker();
    *result = toBool(client_->stop());
    // Armed whatever stop returned, so the idle picture is redrawn even when the stop failed.
    setTimer(ControlWindow::kRepaintTimer, kRepaintDelayMs);
    return S_OK;
}

HRESULT MediaViewer::StartRecord(BSTR fn, VARIANT_BOOL* result)
{
    // The file name is handed to the client before the start, and it stays set even when the start
    // fails.
    client_->setRecordFileName(textOf(fn));
    return recordingMember([this] { return client_->startRecord(); }, result);
}

HRESULT MediaViewer::StopRecord(VARIANT_BOOL* result)
{
    return recordingMember([this] { return client_->stopRecord(); }, result);
}

HRESULT MediaViewer::SaveCurrentImage(int32_t, BSTR filename, VARIANT_BOOL* result)
{
    // Always a JPEG file, whatever the format says; without a name the default name.
    *result = toBool(client_->takeSnapshot(textOf(filename)));
    // Saves whatever snapshot folder the client holds after the snapshot, when AutoSaveClientCfg
    // is on.
    autoSaveClientCfg(L"SnapshotFilePath", client_->snapshots().folder());
    return S_OK;
}

HRESULT MediaViewer::AudioTransmitStart(VARIANT_BOOL* result)
{
    *result = toBool(client_->startAudioTransmit());
    return S_OK;
}

HRESULT MediaViewer::AudioTransmitStop(VARIANT_BOOL* result)
{
    *result = toBool(client_->talkback().stop());
    return S_OK;
}

HRESULT MediaViewer::StartScheduledRecord(BSTR fn, int32_t weekdays, int32_t startHour, int32_t startMin,
                                          int32_t duration, VARIANT_BOOL* result)
{
    client_->setRecordFileName(textOf(fn));
    return recordingMember(
        [=, this] { return client_->startScheduledRecord(weekdays, startHour, startMin, duration); }, result);
}

HRESULT MediaViewer::RequestService(BSTR uri, BSTR body, int32_t* result)
{
    *result = client_->requestService(textOf(uri).c_str(), textOf(body).c_str());
    return S_OK;
}

HRESULT MediaViewer::ZoomDigitally(int32_t zoom, int32_t x, int32_t y, VARIANT_BOOL* result)
{
    *result = toBool01(client_->zoom(zoom, x, y));
    return S_OK;
}

HRESULT MediaViewer::SetRecLimit(int32_t type, int32_t val, int32_t* result)
{
    *result = client_->setRecLimit(type, val);
    return S_OK;
}

HRESULT MediaViewer::GetPort(int32_t type, int32_t* result)
{
    *result = type == 0 ? client_->rtspPort() : type == 1 ? httpPort_.load() : 0;
    return S_OK;
}

HRESULT MediaViewer::SetPort(int32_t type, int32_t val, int32_t* result)
{
    // The result echoes val for types 0 and 1; for any other type nothing changes and the result
    // is 0.
    if (type == 0) {
        client_->setRtspPort(val);
    } else if (type == 1) {
        httpPort_ = val;
        client_->setHttpPort(val);
    } else {
        *result = 0;
        return S_OK;
    }
    *result = val;
    return S_OK;
}

HRESULT MediaViewer::GetMirror(int32_t type, VARIANT_BOOL* result)
{
    *result = toBool((type == 1 || type == 2) && (client_->mirrorFlags() & type) != 0);
    return S_OK;
}

HRESULT MediaViewer::SetMirror(int32_t type, VARIANT_BOOL val, VARIANT_BOOL* result)
{
    if (type != 1 && type != 2) {
        client_->setMirrorFlags(client_->mirrorFlags()); // redrawn in every case
        *result = VARIANT_FALSE;
        return S_OK;
    }
    // With flags 1 and type 2, true gives 1 | 2 = 3 and false gives 1 & ~2 = 1; the result is read
    // back from the client, so it reports what the client keeps.
    const int32_t flags = isTrue(val) ? client_->mirrorFlags() | type : client_->mirrorFlags() & ~type;
    client_->setMirrorFlags(flags);
    *result = toBool((client_->mirrorFlags() & type) != 0);
    return S_OK;
}

HRESULT MediaViewer::ShowFileFolderDialog(BSTR def_path, int32_t, BSTR* result)
{
    const std::wstring start(bstrText(def_path));
    // The window pointer is copied under windowLock_, and the lock is released before the folder
    // dialog opens, so other users of the lock are not held up while the dialog is shown.
    std::unique_lock lock(windowLock_);
    QWidget* owner = window_.data();
    lock.unlock();
    wchar_t chosen[FolderBufferLength];
    // On cancel the member returns S_OK and leaves result untouched; the style argument is
    // ignored.
    if (!chooseFolder(owner, start.c_str(), chosen, FolderBufferLength))
        return S_OK;
    return textOut(chosen, result);
}

HRESULT MediaViewer::SetMDArea(int32_t area, int32_t x, int32_t y, int32_t w, int32_t h, VARIANT_BOOL* result)
{
    *result = toBool(client_->setMotionArea(area, x, y, w, h));
    return S_OK;
}

HRESULT MediaViewer::GetMDAreaX(int32_t area, int32_t* result)
{
    const std::optional<platform::ui::Rect> rect = client_->motionArea(area);
    *result = rect ? rect->left : -1;
    return S_OK;
}

HRESULT MediaViewer::GetMDAreaY(int32_t area, int32_t* result)
{
    const std::optional<platform::ui::Rect> rect = client_->motionArea(area);
    *result = rect ? rect->top : -1;
    return S_OK;
}

HRESULT MediaViewer::GetMDAreaWidth(int32_t area, int32_t* result)
{
    const std::optional<platform::ui::Rect> rect = client_->motionArea(area);
    *result = rect ? rect->width() : -1;
    return S_OK;
}

HRESULT MediaViewer::GetMDAreaHeight(int32_t area, int32_t* result)
{
    const std::optional<platform::ui::Rect> rect = client_->motionArea(area);
    *result = rect ? rect->height() : -1;
    return S_OK;
}

HRESULT MediaViewer::ControlDecoding(int32_t arg, int32_t arg2, VARIANT_BOOL* result)
{
    // 9901 maps to mode 1, 9902 to 2 and 9903 to 3; any other arg gives mode 0, and arg2 is passed
    // through unchanged.
    const int32_t mode = arg == 9901 ? 1 : arg == 9902 ? 2 : arg == 9903 ? 3 : 0;
    client_->setDecodingMode(mode, arg2);
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT MediaViewer::GetRGB(int32_t x, int32_t y, int32_t* result)
{
    *result = client_->getPixel(x, y);
    return S_OK;
}

HRESULT MediaViewer::GetVideoRenderInfo(BSTR* result)
{
    return textOut(client_->videoRenderInfo(), result);
}

HRESULT MediaViewer::GetEstimatedJitter(int32_t* result)
{
    *result = client_->estimatedJitterMs();
    return S_OK;
}

HRESULT MediaViewer::GetExpectedVideoRenderDelay(int32_t* result)
{
    *result = client_->expectedRenderDelay();
    return S_OK;
}

HRESULT MediaViewer::GetExpectedAudioPlayDelay(int32_t* result)
{
    const AudioOutput* output = client_->audioOutput();
    *result = output != nullptr ? output->expectedPlayDelayMs() : 0;
    return S_OK;
}

HRESULT MediaViewer::MouseWheel(int32_t key, int32_t delta, int32_t x, int32_t y, VARIANT_BOOL* result)
{
    *result = toBool(onWheel(key, delta, QPoint(static_cast<int16_t>(x), y)));
    return S_OK;
}

HRESULT MediaViewer::SetZoomInLimit(int32_t limit, VARIANT_BOOL* result)
{
    *result = toBool(client_->setZoomInLimit(limit));
    return S_OK;
}

HRESULT MediaViewer::GetZoomInLimit(int32_t* result)
{
    *result = client_->zoomInLimit();
    return S_OK;
}

HRESULT MediaViewer::ConfigEventName(int32_t idx, BSTR name, VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configName(idx, platform::utf8::fromWide(bstrText(name))));
    return S_OK;
}

HRESULT MediaViewer::ConfigEventEnabled(int32_t idx, VARIANT_BOOL enabled, VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configEnabled(idx, isTrue(enabled)));
    return S_OK;
}

HRESULT MediaViewer::ConfigEventActive(int32_t idx, VARIANT_BOOL active, VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configActive(idx, isTrue(active)));
    return S_OK;
}

HRESULT MediaViewer::ConfigEventHWInputs(int32_t idx, int32_t pin0, int32_t pin1, int32_t pin2, int32_t pin3,
                                         VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configHardwareInputs(idx, pin0, pin1, pin2, pin3));
    return S_OK;
}

HRESULT MediaViewer::ConfigEventSWInput(int32_t idx, int32_t src, int32_t channel, int32_t status,
                                        VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configSoftwareInput(idx, src, channel, status));
    return S_OK;
}

HRESULT MediaViewer::ConfigEventBestEffort(int32_t idx, int32_t duration, int32_t interval,
                                           VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().configBestEffort(idx, duration, interval));
    return S_OK;
}

HRESULT MediaViewer::RemoveEvent(int32_t idx, VARIANT_BOOL* result)
{
    *result = toBool(client_->triggers().remove(idx));
    return S_OK;
}

HRESULT MediaViewer::SetFreeSpaceRecycle(VARIANT_BOOL recycle, VARIANT_BOOL* result)
{
    *result = toBool(client_->setFreeSpaceRecycle(recycle != 0));
    return S_OK;
}

HRESULT MediaViewer::SetFreeSpaceLimit(int32_t limit, VARIANT_BOOL* result)
{
    *result = toBool(client_->setFreeSpaceLimit(limit));
    return S_OK;
}

HRESULT MediaViewer::SetDebug(VARIANT_BOOL debug, VARIANT_BOOL* result)
{
    // The result is true in every case; the same holds for SetBackground, SetFullScreenEnabled and
    // SetRenderFPSFactor.
    client_->messages().setDebug(isTrue(debug));
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT MediaViewer::SetBackground(VARIANT_BOOL background, VARIANT_BOOL* result)
{
    client_->setBackground(isTrue(background));
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT MediaViewer::SetFullScreenEnabled(VARIANT_BOOL full, VARIANT_BOOL* result)
{
    // Only the flag; onLeaveRequest and onKey consult it when the user leaves full screen.
    fullScreenEnabled_ = isTrue(full);
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT MediaViewer::SetRenderFPSFactor(int32_t factor, VARIANT_BOOL* result)
{
    client_->setRenderFpsFactor(factor);
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT MediaViewer::GetCurrentImage(int32_t theFormat, VARIANT* theBuffer, int32_t* theBufferSize,
                                     VARIANT_BOOL* result)
{
    // The host reads the bytes in the control's own copy, which the next call replaces.
    std::lock_guard lock(currentImageLock_);
    // Encoded under currentImageLock_, so a concurrent call cannot replace the buffer while it is
    // being filled.
    const bool encoded = client_->snapshots().encodeCurrent(theFormat, currentImage_);
    if (theBuffer != nullptr) {
        VariantClear(theBuffer);
        // By reference into the control's vector: the host gets a pointer, not a copy, and on
        // failure a null pointer with size 0.
        theBuffer->vt = VT_BYREF | VT_UI1;
        theBuffer->pbVal = encoded ? currentImage_.data() : nullptr;
    }
    if (theBufferSize != nullptr) {
        *theBufferSize = encoded ? static_cast<int32_t>(currentImage_.size()) : 0;
    }
    *result = toBool(encoded);
    return S_OK;
}

HRESULT MediaViewer::SetAudioTransmitData(VARIANT* theBuffer, VARIANT_BOOL* result)
{
    // theBuffer designates the host's AudioFrameRef, valid during the call only.
    if (theBuffer != nullptr && theBuffer->vt == (VT_BYREF | VT_UI1) && theBuffer->pbVal != nullptr) {
        // The frame is forwarded only for a by-reference byte VARIANT with a non-null pointer; in
        // every case the result is VARIANT_FALSE.
        client_->talkback().sendFrame(*reinterpret_cast<const AudioFrameRef*>(theBuffer->pbVal));
    }
    *result = VARIANT_FALSE;
    return S_OK;
}
