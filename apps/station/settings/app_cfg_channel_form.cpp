/*
 * Edits one channel's camera connection, talk-back, jitter, zoom and recording settings as a page
 * of the configuration dialog. showChannel copies the channel's values into the members and then
 * into the controls through exchange(false). applyChannel reads the controls back, checks the
 * camera address, writes each setting to the channel and its viewer, then reconnects if a
 * connection setting changed. The three lookup tables turn combo box item positions into stored
 * values and back. Most actions first look up the channel's viewer through the main form, and do
 * nothing when there is none.
 */
#include "apps/station/settings/app_cfg_channel_form.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/settings/settings_ids.h"
#include "apps/station/settings/stream_path_entry.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"

#include <QComboBox>

#include <algorithm>
#include <cwctype>
#include <functional>

namespace KLV {

namespace {

// Each table's position is the item index of its combo box, so a channel jitter of 300 selects
// item 2, which is also the default chosen in onInitDialog.
constexpr int32_t kJitters[] = {0, 150, 300};
constexpr int32_t kZoomLimits[] = {100, 800, 1600};
constexpr int32_t kCodecs[] = {2, 3, 5, 4, 8, 7, 6}; // by item of the codec box

// Media types are compared in lower case, so a stored "UDP" matches a lowercased "udp" from the
// box and does not count as a change.
std::wstring lowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The item of a box whose value is value; -1 when none is.
template <size_t N> int32_t itemOf(const int32_t (&values)[N], int32_t value)
{
    // Example: itemOf(kCodecs, 5) finds 5 at position 2 and returns 2; a value missing from the
    // table gives -1.
    const auto found = std::find(std::begin(values), std::end(values), value);
    return found == std::end(values) ? -1 : static_cast<int32_t>(found - std::begin(values));
}

// The value of the box's selected item, or fallback without a selection.
template <size_t N> int32_t valueOf(const QComboBox* box, const int32_t (&values)[N], int32_t fallback)
{
    // A null box counts as no selection, so the fallback is returned.
    const int index = box ? box->currentIndex() : -1;
    return index >= 0 && index < static_cast<int>(N) ? values[index] : fallback;
}

// A negative index, from itemOf or an unknown format, leaves the box's current selection as it
// was.
void selectItem(QComboBox* box, int32_t index)
{
    if (box && index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

AppCfgChannelForm::AppCfgChannelForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgChannelForm::onInitDialog()
{
    // Pairs of control id and string id; the loop below sets each control's caption.
    const std::pair<int32_t, int> texts[] = {
        {2401, SettingsString::IpLabel},           {2403, SettingsString::RtspPortLabel},
        {2417, SettingsString::RtspUrlLabel},      {2405, SettingsString::HttpPortLabel},
        {2407, SettingsString::LoginIdLabel},      {2409, SettingsString::PasswordLabel},
        {2423, SettingsString::MediaTypeLabel},    {2427, SettingsString::DigitalZoomLabel},
        {2428, SettingsString::CodecLabel},        {2433, SettingsString::JitterLabel},
        {2413, SettingsString::BatchLabel},        {2411, SettingsString::MediaPathLabel},
        {2415, SettingsString::SnapshotPathLabel}, {DisconnectButton, SettingsString::Disconnect},
        {ConnectButton, SettingsString::Connect},  {TalkButton, SettingsString::Talk},
    };
    for (const auto& [id, stringId] : texts)
        setItemText(id, loadString(stringId));
    // These first selections stand until showChannel finds a matching value for each box.
    selectItem(item<QComboBox>(MediaTypeBox), 0);
    selectItem(item<QComboBox>(JitterBox), 2);
    selectItem(item<QComboBox>(FormatBox), 0);
    // Pushes the member defaults (HTTP port 80, RTSP port 554, empty texts) into the edits.
    exchange(false);
}

bool AppCfgChannelForm::exchange(bool fromControls)
{
    using platform::ui::DataExchange;
    // One routine serves both directions, so the controls and the members stay listed in the same
    // order.
    DataExchange exchange(*this, fromControls ? DataExchange::Direction::FromControls
                                              : DataExchange::Direction::ToControls);
    exchange.text(IpEdit, ip_);
    exchange.number(HttpPortEdit, httpPort_);
    exchange.number(RtspPortEdit, rtspPort_);
    exchange.text(StreamPathEdit, streamPath_);
    exchange.text(LoginEdit, login_);
    exchange.text(PasswordEdit, password_);
    // Batch seconds are bounded to 0 through MaxBatchSeconds, which is 600.
    exchange.number(BatchDurationEdit, batchSeconds_, 0u, MaxBatchSeconds);
    // applyChannel goes no further when this returns false.
    return exchange.finish();
}

Viewer* AppCfgChannelForm::viewer() const
{
    MainForm* mainForm = MainForm::instance();
    // Null until showChannel has stored a channel, or when there is no main form.
    return channel_ && mainForm ? mainForm->getViewerOfChannel(channel_) : nullptr;
}

void AppCfgChannelForm::showTalkState(const Viewer& viewer)
{
    setItemText(TalkButton,
                loadString(viewer.isTransmitting() ? SettingsString::Shutup : SettingsString::TalkLabel));
}

bool AppCfgChannelForm::showChannel(Channel* channel)
{
    if (!channel)
        return false;
    channel_ = channel;
    ip_ = channel->getIP();
    // Port index 1 holds the RTSP port and index 0 the HTTP port; applyChannel writes them back
    // with the same indices.
    rtspPort_ = channel->getPort(1);
    httpPort_ = channel->getPort(0);
    streamPath_ = channel->getStreamingURL();
    login_ = channel->getLoginID();
    password_ = channel->getPassword();
    if (auto* box = item<QComboBox>(MediaTypeBox)) {
        // The box item is found by prefix of the channel's media type. An empty type, or one with
        // no match, leaves both the box and mediaType_ unchanged.
        const int found = platform::ui::findItemWithPrefix(*box, channel->getMediaType());
        if (found >= 0 && !channel->getMediaType().empty()) {
            box->setCurrentIndex(found);
            mediaType_ = channel->getMediaType();
        }
    }
    setItemText(MediaPathEdit, channel->getMediaFilePath());
    setItemText(SnapshotPathEdit, channel->getSnapshotFilePath());
    batchSeconds_ = channel->getRecLimitValue();
    // Stored format 1 selects item 0 and format 2 selects item 1; any other value keeps the
    // current item. applyChannel reverses this by adding 1 to the index.
    selectItem(item<QComboBox>(FormatBox), channel->getMediaFileFormat() == 1   ? 0
                                           : channel->getMediaFileFormat() == 2 ? 1
                                                                                : -1);
    selectItem(item<QComboBox>(CodecBox), itemOf(kCodecs, channel->getAudioUploadCodec()));
    selectItem(item<QComboBox>(ZoomBox), itemOf(kZoomLimits, channel->getZoomInLimit()));
    selectItem(item<QComboBox>(JitterBox), itemOf(kJitters, channel->getJitter()));
    // The members are filled first so that this call shows all of them at once.
    exchange(false);
    Viewer* shown = viewer();
    // The page stays loaded even when false is returned; only the talk button caption depends on
    // the viewer.
    if (!shown)
        return false;
    showTalkState(*shown);
    return true;
}

bool AppCfgChannelForm::applyChannel()
{
    Viewer* target = viewer();
    // The steps run in order: the viewer must exist, the controls must yield valid values, and
    // only then is the address checked, which may show a message.
    if (!target || !exchange(true) || !takeCameraAddress())
        return false;
    Channel& channel = *channel_;
    if (auto* box = item<QComboBox>(MediaTypeBox); box && box->currentIndex() >= 0)
        mediaType_ = lowerCase(box->currentText().toStdWString());
    bool reconnect = false;
    // A changed connection setting stops the stream; it starts again below when there is an address.
    const auto changed = [&](bool differs, const std::function<void()>& store) {
        // Each differing setting stops the viewer before it is stored, so Stop may run several
        // times in one apply.
        if (!differs)
            return;
        target->Stop();
        store();
        // The IP is compared last, so when it changes, the new IP decides whether to reconnect;
        // clearing it leaves reconnect false.
        reconnect = !channel.getIP().empty();
    };
    changed(lowerCase(channel.getMediaType()) != mediaType_,
            [&] { channel.setMediaType(mediaType_.c_str()); });
    changed(channel.getPassword() != password_, [&] { channel.setPassword(password_.c_str()); });
    changed(channel.getLoginID() != login_, [&] { channel.setLoginID(login_.c_str()); });
    changed(channel.getStreamingURL() != streamPath_, [&] { channel.setStreamingURL(streamPath_.c_str()); });
    changed(channel.getPort(1) != rtspPort_, [&] { channel.setPort(1, rtspPort_); });
    changed(channel.getIP() != ip_, [&] { channel.setIP(ip_.c_str()); });
    // The HTTP port is always stored and never stops the stream.
    channel.setPort(0, httpPort_);

    // With no item selected, the viewer's current value is kept and written to the channel as
    // well, so the two stay equal.
    const int32_t jitter = valueOf(item<QComboBox>(JitterBox), kJitters, target->GetJitterBufTime());
    target->SetJitterBufTime(jitter);
    channel.setJitter(jitter);
    const int32_t zoom = valueOf(item<QComboBox>(ZoomBox), kZoomLimits, target->GetZoomInLimit());
    target->SetZoomInLimit(zoom);
    channel.setZoomInLimit(zoom);
    const int32_t codec = valueOf(item<QComboBox>(CodecBox), kCodecs, target->GetAudioTransEnc());
    target->SetAudioTransEnc(codec);
    channel.setAudioUploadCodec(codec);
    // The two folders are shown read-only: the channel's own may have moved to another media path
    // since they were shown, so they are not written back.
    channel.setRecLimit(1, batchSeconds_);
    // Without a selected format the channel keeps its stored one.
    if (const auto* format = item<QComboBox>(FormatBox); format && format->currentIndex() >= 0)
        channel.setMediaFileFormat(format->currentIndex() + 1);
    // The viewer is given the updated channel before any reconnect, so connect uses the new
    // settings.
    target->applyChannel(&channel);
    if (reconnect)
        target->connect();
    return true;
}

bool AppCfgChannelForm::takeCameraAddress()
{
    // The stream path is checked before the host, so a bad path is reported first and the cursor
    // goes to its field.
    CameraAddress address{ip_, rtspPort_, streamPath_, login_, password_};
    if (!takeStreamPath(address))
        return refuse(SettingsString::StreamPathRefused, StreamPathEdit);
    if (!takeHost(address))
        return refuse(SettingsString::IpRefused, IpEdit);
    // Every field is copied back, since either step may rewrite any part of the address.
    ip_ = address.ip;
    rtspPort_ = address.rtspPort;
    streamPath_ = address.path;
    login_ = address.login;
    password_ = address.password;
    exchange(false); // shows the operator what was taken
    return true;
}

bool AppCfgChannelForm::refuse(int stringId, int32_t field)
{
    // Returning false lets callers refuse in a single return statement.
    platform::ui::messageBox(this, loadString(stringId), nullptr,
                             platform::ui::MbOk | platform::ui::MbIconWarning);
    if (QWidget* edit = item(field))
        edit->setFocus();
    return false;
}

void AppCfgChannelForm::onDisconnect()
{
    if (Viewer* target = viewer())
        target->Stop();
}

void AppCfgChannelForm::onConnect()
{
    if (Viewer* target = viewer())
        target->connect();
}

void AppCfgChannelForm::onTalk()
{
    Viewer* target = viewer();
    if (!target)
        return;
    // The selected codec is set before transmission starts; the caption changes only when start or
    // stop succeeds, so a failed toggle leaves it as it was.
    if (!target->isTransmitting()) {
        target->SetAudioTransEnc(valueOf(item<QComboBox>(CodecBox), kCodecs, target->GetAudioTransEnc()));
        if (target->AudioTransmitStart())
            setItemText(TalkButton, loadString(SettingsString::Shutup));
    } else if (target->AudioTransmitStop()) {
        setItemText(TalkButton, loadString(SettingsString::TalkLabel));
    }
}

void AppCfgChannelForm::enable(bool enabled)
{
    // Controls that the page does not have are skipped.
    for (int32_t id : {TalkButton, 2419, 2420, DisconnectButton, ConnectButton, IpEdit, RtspPortEdit,
                       StreamPathEdit, HttpPortEdit, LoginEdit, PasswordEdit, MediaPathEdit,
                       BatchDurationEdit, SnapshotPathEdit, MediaTypeBox, ZoomBox, CodecBox, JitterBox})
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

void AppCfgChannelForm::onCommand(int id)
{
    // Ids not listed here are ignored by this page.
    if (id == DisconnectButton)
        onDisconnect();
    else if (id == ConnectButton)
        onConnect();
    else if (id == TalkButton)
        onTalk();
}

} // namespace KLV
