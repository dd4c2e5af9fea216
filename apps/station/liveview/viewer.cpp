/*
 * Wraps a hosted media-viewer control, reached through numeric dispatch ids, behind typed methods
 * for one station channel. createControl hosts the control, keeps its widget and sends two start
 * settings, while the plain constructor makes a viewer that only caches values. Many wrappers
 * first check hasWindow, which needs both the hosted control and its still-living widget. They
 * then call a method or get or put a property through call, get or put, and convert the answer
 * with asBool, asInt or asText. Setters keep cached copies, so values set before a control exists
 * still answer getters and build the RTSP URL that connect sends.
 */
#include "apps/station/liveview/viewer.h"

#include <QWidget>

#include <chrono>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <iterator>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/string_ids.h"
#include "platform/base/files.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/resources.h"
#include "shared/text_helpers.h"

namespace KLV {

using platform::com::Variant;

namespace {

// The members of the control's dispatch interface that the station uses.
enum Member : int32_t {
    // These values are passed unchanged as the dispatch id to callMethod, getProperty or
    // putProperty, so each must match the control's own interface.
    MediaURL = 0x00000001,
    Mute = 0x00000004,
    MediaUsername = 0x00000006,
    MediaPassword = 0x00000007,
    MediaType = 0x00000009,
    Status = 0x0000000F,
    Play = 0x00000065,
    StopMember = 0x00000066,
    StartRecordMember = 0x00000068,
    StopRecordMember = 0x00000069,
    SaveCurrentImageMember = 0x0000006F,
    AudioTransmitStartMember = 0x00000076,
    AudioTransmitStopMember = 0x00000079,
    StartScheduledRecordMember = 0x00000080,
    RequestServiceMember = 0x00FF0001,
    Rotation = 0x00FF0004,
    MediaFilePath = 0x00FF0005,
    MediaFilePrefix = 0x00FF0006,
    SetRecLimitMember = 0x00FF0007,
    AudioTransEnc = 0x00FF0009,
    AxC = 0x00FF000A,
    SetPortMember = 0x00FF000C,
    SnapshotFilePath = 0x00FF0016,
    MediaFileFormat = 0x00FF0017,
    JitterBufTime = 0x00FF0018,
    SnapshotFilePrefix = 0x00FF0019,
    ControlDecodingMember = 0x00FF001A,
    GetVideoRenderInfoMember = 0x00FF001F,
    ForceMulticast = 0x00FF0022,
    EnablePopupRecord = 0x00FF0024,
    EnablePopupSnapshot = 0x00FF0025,
    FullScreen = 0x00FF0026,
    AudioTransmitType = 0x00FF002A,
    BackgroundBMP = 0x00FF002E,
    ConnectingBMP = 0x00FF002F,
    IsConnectedMember = 0x00FF0030,
    SetZoomInLimitMember = 0x00FF0054,
    GetZoomInLimitMember = 0x00FF0055,
    ConfigEventNameMember = 0x00FF0056,
    ConfigEventEnabledMember = 0x00FF0057,
    ConfigEventActiveMember = 0x00FF0058,
    ConfigEventHWInputsMember = 0x00FF0059,
    ConfigEventSWInputMember = 0x00FF005A,
    ConfigEventBestEffortMember = 0x00FF005B,
    RemoveEventMember = 0x00FF005C,
    SetFreeSpaceRecycleMember = 0x00FF005D,
    SetFreeSpaceLimitMember = 0x00FF005E,
    SetDebugMember = 0x00FF005F,
    SetBackgroundMember = 0x00FF0060,
    SetFullScreenEnabledMember = 0x00FF0061,
    SetRenderFPSFactorMember = 0x00FF0062,
    GetCurrentImageMember = 0x00FF0063,
    SetAudioTransmitDataMember = 0x00FF0064,
};

// Mask tested against the Status property. A status of 9 has this bit set, while 3 does not.
constexpr int32_t RecordingStatusBit = 8;
// First argument of every SetPort call made here, paired with the cached HTTP port as the second.
constexpr int32_t ControlHttpPort = 1;
// Sent once as the ControlDecoding code when createControl has just hosted the control.
constexpr int32_t DecodingAtCreation = 9902;
// The control writes a JPEG whatever the format says.
constexpr int32_t JpegFormat = 1;

// A failed conversion counts as false, so an answer the control cannot express as a boolean reads
// as refusal.
bool asBool(const Variant& value)
{
    Variant converted;
    return platform::com::succeeded(
               platform::com::VariantChangeType(&converted, &value, platform::com::VT_BOOL)) &&
           converted.boolVal != 0;
}

// The number, or missing when the control gave none.
int32_t asInt(const Variant& value, int32_t missing)
{
    // An empty answer is checked before converting, so it gives missing rather than whatever the
    // conversion would make of it. GetJitterBufTime relies on this to report -1 when the control
    // returns nothing.
    Variant converted;
    if (value.vt == platform::com::VT_EMPTY ||
        platform::com::failed(platform::com::VariantChangeType(&converted, &value, platform::com::VT_I4)))
        return missing;
    return converted.lVal;
}

// A failed conversion gives an empty string.
std::wstring asText(const Variant& value)
{
    Variant converted;
    if (platform::com::failed(platform::com::VariantChangeType(&converted, &value, platform::com::VT_BSTR)))
        return {};
    return std::wstring(platform::com::bstrText(converted.bstrVal));
}

// Compares one character at a time after towlower, so "MULTICAST" equals "multicast". Texts of
// different lengths never match.
bool equalsIgnoringCase(std::wstring_view text, std::wstring_view other)
{
    if (text.size() != other.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::towlower(text[i]) != std::towlower(other[i]))
            return false;
    }
    return true;
}

Variant flag(bool on)
{
    return Variant::boolean(on);
}

} // namespace

// Numbers of zero or below are refused before anything is hosted. If hosting fails, the half-built
// viewer is deleted and null returned, so a non-null result always has a control.
Viewer* Viewer::createControl(int32_t number, QWidget* parent)
{
    if (number <= 0)
        return nullptr;
    auto* viewer = new Viewer(number);
    // The widget id is ControlIdBase plus the number. The tests expect 1801 for viewer 1.
    viewer->control_ = platform::com::HostedControl::create(ProgId, parent, ControlIdBase + number);
    if (!viewer->control_) {
        delete viewer;
        return nullptr;
    }
    // window_ must be set before the next two calls, because both go through hasWindow and would
    // otherwise send nothing.
    viewer->window_ = viewer->control_->widget();
    viewer->ControlDecoding(DecodingAtCreation, 0);
    viewer->SetFullScreenEnabled(true);
    return viewer;
}

// No control exists yet, so these three setters only fill the cache with udp and "." for both
// paths.
Viewer::Viewer(int32_t number) : number_(number)
{
    SetMediaType(L"udp");
    SetMediaFilePath(L".");
    SetSnapshotFilePath(L".");
}

Viewer::~Viewer() = default;

// Releases the control before freeing the viewer itself. The pointer is dangling afterwards, and
// the result is always true.
bool Viewer::destroy()
{
    control_.reset();
    delete this;
    return true;
}

// window_ turns null once the hosted widget is deleted, so a viewer can keep its control yet
// report no window.
bool Viewer::hasWindow() const
{
    return control_ != nullptr && !window_.isNull();
}

// Only the control is required here, not a live window. The result is whether the dispatch call
// succeeded, whatever value the control returned.
template <typename... Arguments> bool Viewer::call(int32_t id, Variant* result, const Arguments&... arguments)
{
    if (!control_)
        return false;
    return platform::com::succeeded(
        platform::com::callMethod(control_->dispatch(), id, result, arguments...));
}

bool Viewer::get(int32_t id, Variant* result)
{
    return control_ && platform::com::succeeded(platform::com::getProperty(control_->dispatch(), id, result));
}

bool Viewer::put(int32_t id, const platform::com::VARIANT& value)
{
    return control_ && platform::com::succeeded(platform::com::putProperty(control_->dispatch(), id, value));
}

// True only when a window exists, the call succeeds and the control's answer converts to true.
template <typename... Arguments> bool Viewer::callBool(int32_t id, const Arguments&... arguments)
{
    if (!hasWindow())
        return false;
    Variant result;
    return call(id, &result, arguments...) && asBool(result);
}

// The missing value is returned only when there is no window. With a window, a failed get gives
// false.
bool Viewer::getBool(int32_t id, bool missing)
{
    if (!hasWindow())
        return missing;
    Variant result;
    return get(id, &result) && asBool(result);
}

// Needs only the control, not a live window. A failed get or an unconvertible answer gives
// missing.
int32_t Viewer::getInt(int32_t id, int32_t missing)
{
    Variant result;
    if (!get(id, &result))
        return missing;
    return asInt(result, missing);
}

// Host, ports and stream path only go into the cache and send nothing. The channel's control port
// becomes this viewer's HTTP port, and the other fields are pushed to the control in the order
// listed.
bool Viewer::applyChannel(const Channel* channel)
{
    if (channel == nullptr)
        return false;
    setHost(channel->getIP().c_str());
    setPort(HttpPortIndex, channel->getPort(Channel::ControlPortIndex));
    setPort(RtspPortIndex, channel->getPort(Channel::StreamingPortIndex));
    setStreamPath(channel->getStreamingURL().c_str());
    SetMediaUsername(channel->getLoginID().c_str());
    SetMediaPassword(channel->getPassword().c_str());
    SetMediaType(channel->getMediaType().c_str());
    SetJitterBufTime(channel->getJitter());
    SetMediaFilePath(channel->getMediaFilePath().c_str());
    SetRecLimit(channel->getRecLimitType(), static_cast<int32_t>(channel->getRecLimitValue()));
    SetMediaFileFormat(channel->getMediaFileFormat());
    SetSnapshotFilePath(channel->getSnapshotFilePath().c_str());
    SetZoomInLimit(channel->getZoomInLimit());
    SetAudioTransEnc(channel->getAudioUploadCodec());
    return true;
}

std::wstring Viewer::mediaUrl() const
{
    if (host_.empty())
        return {};
    return L"rtsp://" + host_ + L":" + std::to_wstring(ports_[RtspPortIndex]) +
           (streamPath_.empty() ? L"/" : streamPath_);
}

// The SetPort and MediaURL results are ignored. Only Play's answer decides the result, and
// audioOn_ is set only when Play succeeds.
bool Viewer::connect()
{
    if (!hasWindow())
        return false;
    Variant ignored;
    call(SetPortMember, &ignored, Variant(ControlHttpPort), Variant(ports_[HttpPortIndex]));
    put(MediaURL, Variant(mediaUrl()));
    if (!callBool(Play))
        return false;
    audioOn_ = true;
    return true;
}

// The HTTP port is sent before every request. The result comes from the request call, and is 0 on
// failure or when the answer is not a number.
int32_t Viewer::RequestService(const wchar_t* uri, const wchar_t* body)
{
    if (!hasWindow())
        return 0;
    Variant result;
    call(SetPortMember, &result, Variant(ControlHttpPort), Variant(ports_[HttpPortIndex]));
    if (!call(RequestServiceMember, &result, Variant(uri), Variant(body)))
        return 0;
    return asInt(result, 0);
}

const std::wstring& Viewer::setHost(const wchar_t* host)
{
    if (host != nullptr)
        host_ = host;
    return host_;
}

// Only the HTTP and RTSP indexes are stored. Any other index reads 0.
int32_t Viewer::getPort(int32_t index) const
{
    return index == HttpPortIndex || index == RtspPortIndex ? ports_[index] : 0;
}

// An out-of-range index changes nothing and returns 0. Otherwise the stored port is returned.
int32_t Viewer::setPort(int32_t index, int32_t port)
{
    if (index != HttpPortIndex && index != RtspPortIndex)
        return 0;
    return ports_[index] = port;
}

const std::wstring& Viewer::setStreamPath(const wchar_t* path)
{
    if (path != nullptr)
        streamPath_ = path;
    return streamPath_;
}

// A null text keeps the cached name. Non-null text is cached even without a window and only pushed
// when one exists.
std::wstring Viewer::SetMediaUsername(const wchar_t* text)
{
    if (text != nullptr) {
        username_ = text;
        if (hasWindow())
            put(MediaUsername, Variant(username_));
    }
    return username_;
}

std::wstring Viewer::SetMediaPassword(const wchar_t* text)
{
    if (text != nullptr) {
        password_ = text;
        if (hasWindow())
            put(MediaPassword, Variant(password_));
    }
    return password_;
}

// Null returns the cached type untouched. Any case of "multicast" is stored as udp with
// ForceMulticast on, and other text is stored as given with ForceMulticast off, which is always
// put before MediaType.
std::wstring Viewer::SetMediaType(const wchar_t* text)
{
    if (text == nullptr)
        return mediaType_;
    const bool multicast = equalsIgnoringCase(text, L"multicast");
    mediaType_ = multicast ? L"udp" : text;
    if (hasWindow()) {
        put(ForceMulticast, flag(multicast));
        put(MediaType, Variant(mediaType_));
    }
    return mediaType_;
}

// Unlike the other setters, a null path returns an empty string rather than the cached path, and
// the cache is left as it was.
std::wstring Viewer::SetMediaFilePath(const wchar_t* path)
{
    if (path == nullptr)
        return {};
    mediaFilePath_ = path;
    if (hasWindow()) {
        put(MediaFilePath, Variant(mediaFilePath_));
        put(EnablePopupRecord, flag(true));
    }
    return mediaFilePath_;
}

std::wstring Viewer::SetMediaFilePrefix(const wchar_t* text)
{
    if (text != nullptr) {
        mediaFilePrefix_ = text;
        if (hasWindow())
            put(MediaFilePrefix, Variant(mediaFilePrefix_));
    }
    return mediaFilePrefix_;
}

std::wstring Viewer::SetSnapshotFilePath(const wchar_t* path)
{
    if (path != nullptr) {
        snapshotFilePath_ = path;
        if (hasWindow()) {
            put(SnapshotFilePath, Variant(snapshotFilePath_));
            put(EnablePopupSnapshot, flag(true));
        }
    }
    return snapshotFilePath_;
}

std::wstring Viewer::SetSnapshotFilePrefix(const wchar_t* text)
{
    if (text != nullptr) {
        snapshotPrefix_ = text;
        if (hasWindow())
            put(SnapshotFilePrefix, Variant(snapshotPrefix_));
    }
    return snapshotPrefix_;
}

// The type is only cached. The control always receives 1 as the first argument, so type 2 with
// value 30 sends SetRecLimit(1,30). The value is returned whether or not a control exists.
int32_t Viewer::SetRecLimit(int32_t type, int32_t value)
{
    constexpr int32_t SplitByDuration = 1;
    recLimitType_ = type;
    recLimitValue_ = value;
    if (hasWindow()) {
        Variant ignored;
        call(SetRecLimitMember, &ignored, Variant(SplitByDuration), Variant(value));
    }
    return recLimitValue_;
}

// With no window this counts as stopped and gives true, as does StopRecord.
bool Viewer::Stop()
{
    return !hasWindow() || callBool(StopMember);
}

bool Viewer::StopRecord()
{
    return !hasWindow() || callBool(StopRecordMember);
}

// True without a window. With a window, a failed get reads false.
bool Viewer::GetFullScreen()
{
    return getBool(FullScreen, true);
}

bool Viewer::IsConnected()
{
    return getBool(IsConnectedMember, true);
}

bool Viewer::isRecording()
{
    return hasWindow() && (getInt(Status, 0) & RecordingStatusBit) != 0;
}

bool Viewer::StartRecord()
{
    return callBool(StartRecordMember, Variant(L""));
}

// Refuses and logs a warning when no storage manager exists or the current path is full. An empty
// snapshot path is reset to ".", and a missing directory is created, with failure to create giving
// false.
bool Viewer::takeSnapshot()
{
    AppObject* app = AppObject::getInstance();
    StorageSpace* storage = app != nullptr ? app->getStorageSpaceManager() : nullptr;
    if (storage == nullptr || storage->isPathFull(storage->getCurrentPath(), 0)) {
        logWarn("%s", toUtf8(platform::ui::loadString(StringId::SnapshotSpaceFull)).c_str());
        return false;
    }
    if (snapshotFilePath_.empty())
        snapshotFilePath_ = L".";
    else if (!platform::fs::isDirectory(toUtf8(snapshotFilePath_)) &&
             !createDirectoryPath(snapshotFilePath_.c_str()))
        return false;

    // The file name is year, month and day, then an underscore and hour, minute and second, then
    // an underscore, milliseconds and .jpg. That is 23 characters, well inside the 32-character
    // buffer.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    wchar_t name[32];
    std::swprintf(name, std::size(name), L"%04d%02d%02d_%02d%02d%02d_%03d.jpg", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(milliseconds));
    // The full path is the snapshot directory, "/", the snapshot prefix and the time-stamped name.
    return callBool(SaveCurrentImageMember, Variant(JpegFormat),
                    Variant(snapshotFilePath_ + L"/" + snapshotPrefix_ + name));
}

bool Viewer::StartScheduledRecord(int32_t weekdays, int32_t startHour, int32_t startMinute, int32_t duration)
{
    return callBool(StartScheduledRecordMember, Variant(L""), Variant(weekdays), Variant(startHour),
                    Variant(startMinute), Variant(duration));
}

// The control's answer is ignored, so the result is true whenever a window exists, even if the
// control returns false.
bool Viewer::ControlDecoding(int32_t code, int32_t argument)
{
    if (!hasWindow())
        return false;
    Variant ignored;
    call(ControlDecodingMember, &ignored, Variant(code), Variant(argument));
    return true;
}

// Returns the opposite of the control's Mute property, and false without a window. With a window,
// a failed get yields true.
bool Viewer::GetMute()
{
    return hasWindow() && !getBool(Mute, true);
}

// Sends the opposite of its argument as Mute and returns the argument whether or not anything was
// sent.
bool Viewer::SetMute(bool on)
{
    if (hasWindow())
        put(Mute, flag(!on));
    return on;
}

// The transmitting flag mirrors the start call's result, including false when no window exists.
bool Viewer::AudioTransmitStart()
{
    transmitting_ = callBool(AudioTransmitStartMember);
    return transmitting_;
}

bool Viewer::AudioTransmitStop()
{
    // With a window, a refused stop leaves the flag on.
    const bool stopped = callBool(AudioTransmitStopMember);
    // Without a control nothing is transmitting any more.
    transmitting_ = hasWindow() && !stopped;
    return stopped;
}

// The UTF-8 name is converted to a wide string before being sent.
bool Viewer::ConfigEventName(int32_t index, std::string_view name)
{
    return callBool(ConfigEventNameMember, Variant(index), Variant(fromUtf8(name)));
}

bool Viewer::ConfigEventEnabled(int32_t index, bool enabled)
{
    return callBool(ConfigEventEnabledMember, Variant(index), flag(enabled));
}

bool Viewer::ConfigEventActive(int32_t index, bool active)
{
    return callBool(ConfigEventActiveMember, Variant(index), flag(active));
}

bool Viewer::ConfigEventHWInputs(int32_t index, int32_t pin1, int32_t pin2, int32_t pin3, int32_t pin4)
{
    return callBool(ConfigEventHWInputsMember, Variant(index), Variant(pin1), Variant(pin2), Variant(pin3),
                    Variant(pin4));
}

bool Viewer::ConfigEventSWInput(int32_t index, int32_t source, int32_t channel, int32_t status)
{
    return callBool(ConfigEventSWInputMember, Variant(index), Variant(source), Variant(channel),
                    Variant(status));
}

bool Viewer::ConfigEventBestEffort(int32_t index, int32_t duration, int32_t interval)
{
    return callBool(ConfigEventBestEffortMember, Variant(index), Variant(duration), Variant(interval));
}

bool Viewer::RemoveEvent(int32_t index)
{
    return callBool(RemoveEventMember, Variant(index));
}

bool Viewer::SetFreeSpaceRecycle(bool on)
{
    return callBool(SetFreeSpaceRecycleMember, flag(on));
}

bool Viewer::SetFreeSpaceLimit(int32_t megabytes)
{
    return callBool(SetFreeSpaceLimitMember, Variant(megabytes));
}

// Empty on no window, a failed call or an answer that does not convert to text.
std::wstring Viewer::GetVideoRenderInfo()
{
    if (!hasWindow())
        return {};
    Variant result;
    return call(GetVideoRenderInfoMember, &result) ? asText(result) : std::wstring();
}

// debug_ changes only when the control accepts, so a refused call keeps the previous setting.
bool Viewer::SetDebug(bool on)
{
    const bool done = callBool(SetDebugMember, flag(on));
    if (done)
        debug_ = on;
    return done;
}

bool Viewer::SetBackground(bool on)
{
    return callBool(SetBackgroundMember, flag(on));
}

bool Viewer::SetFullScreenEnabled(bool on)
{
    return callBool(SetFullScreenEnabledMember, flag(on));
}

bool Viewer::SetRenderFPSFactor(int32_t factor)
{
    return callBool(SetRenderFPSFactorMember, Variant(factor));
}

// Buffer and size go by reference so the control can fill them. The result is the control's
// answer.
bool Viewer::GetCurrentImage(int32_t format, platform::com::VARIANT* buffer, int32_t* size)
{
    return callBool(GetCurrentImageMember, Variant(format), Variant::reference(buffer),
                    Variant::reference(size));
}

// The put's result is ignored, so this is true whenever a window exists.
bool Viewer::SetFullScreen(bool on)
{
    return hasWindow() && (put(FullScreen, flag(on)), true);
}

// Only formats 1 and 2 pass through. An answer of 3 reads as 0.
int32_t Viewer::GetMediaFileFormat()
{
    if (!hasWindow())
        return 0;
    const int32_t format = getInt(MediaFileFormat, 0);
    return format == 1 || format == 2 ? format : 0;
}

// Format 1 is sent as 1 and any other value as 2, so 0 sends 2.
void Viewer::SetMediaFileFormat(int32_t format)
{
    if (hasWindow())
        put(MediaFileFormat, Variant(format == 1 ? 1 : 2));
}

int32_t Viewer::GetRotation()
{
    return hasWindow() ? getInt(Rotation, 0) : 0;
}

void Viewer::SetRotation(int32_t degrees)
{
    if (hasWindow())
        put(Rotation, Variant(degrees));
}

int32_t Viewer::GetAxC()
{
    return hasWindow() ? getInt(AxC, 0) : 0;
}

int32_t Viewer::GetAudioTransmitType()
{
    return hasWindow() ? getInt(AudioTransmitType, 0) : 0;
}

void Viewer::SetAudioTransmitType(int32_t type)
{
    if (hasWindow())
        put(AudioTransmitType, Variant(type));
}

// The address of the frame record itself is passed as a byte reference, and the control's answer
// is the result.
bool Viewer::SetAudioTransmitData(AudioFrameRef* frame)
{
    return callBool(SetAudioTransmitDataMember, Variant::reference(reinterpret_cast<uint8_t*>(frame)));
}

// No window check, only the control. The result is -1 when the get fails or returns nothing.
int32_t Viewer::GetJitterBufTime()
{
    return getInt(JitterBufTime, -1);
}

// Sent without a window check. The argument is returned whether or not the put succeeded.
int32_t Viewer::SetJitterBufTime(int32_t ms)
{
    put(JitterBufTime, Variant(ms));
    return ms;
}

// Read through a method call rather than a property get. Failure or an unconvertible answer gives
// 0.
int32_t Viewer::GetZoomInLimit()
{
    Variant result;
    return call(GetZoomInLimitMember, &result) ? asInt(result, 0) : 0;
}

int32_t Viewer::SetZoomInLimit(int32_t limit)
{
    Variant ignored;
    call(SetZoomInLimitMember, &ignored, Variant(limit));
    return limit;
}

int32_t Viewer::GetAudioTransEnc()
{
    return getInt(AudioTransEnc, 0);
}

int32_t Viewer::SetAudioTransEnc(int32_t codec)
{
    put(AudioTransEnc, Variant(codec));
    return codec;
}

// Put without a window check and with no result reported, as is SetConnectingBMP.
void Viewer::SetBackgroundBMP(const wchar_t* path)
{
    put(BackgroundBMP, Variant(path));
}

void Viewer::SetConnectingBMP(const wchar_t* path)
{
    put(ConnectingBMP, Variant(path));
}

// Sets the geometry, then raises and shows the widget, so a placed viewer is visible above its
// siblings.
void Viewer::place(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!hasWindow())
        return;
    window_->setGeometry(x, y, width, height);
    window_->raise();
    window_->show();
}

void Viewer::hide()
{
    if (hasWindow())
        window_->hide();
}

void Viewer::focus()
{
    if (hasWindow())
        window_->setFocus();
}

} // namespace KLV
