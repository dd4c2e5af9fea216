#include "apps/station/liveview/channel_dao.h"

#include <array>
#include <mutex>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/media_folder_layout.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/event_definition_text.h"
#include "apps/station/liveview/secret_box.h"

namespace KLV {
namespace {

constexpr std::array<const wchar_t*, 23> keyNames = {L"IP",
                                                     L"ControlPort",
                                                     L"StreamingPort",
                                                     L"StreamingURL",
                                                     L"LoginID",
                                                     L"Password",
                                                     L"MediaType",
                                                     L"Jitter",
                                                     L"ZoomInLimit",
                                                     L"AudioUploadCodec",
                                                     L"MediaFilePath",
                                                     L"RecLimitType",
                                                     L"RecLimitValue",
                                                     L"MediaFileFormat",
                                                     L"SnapshotFilePath",
                                                     L"EventBoot",
                                                     L"EventHWInput",
                                                     L"EventMD1",
                                                     L"EventMD2",
                                                     L"EventMD3",
                                                     L"EventBD1",
                                                     L"EventBD2",
                                                     L"EventBD3"};

struct Key {
    static constexpr int32_t IP = 0;
    static constexpr int32_t ControlPort = 1;
    static constexpr int32_t StreamingPort = 2;
    static constexpr int32_t StreamingURL = 3;
    static constexpr int32_t LoginID = 4;
    static constexpr int32_t Password = 5;
    static constexpr int32_t MediaType = 6;
    static constexpr int32_t Jitter = 7;
    static constexpr int32_t ZoomInLimit = 8;
    static constexpr int32_t AudioUploadCodec = 9;
    static constexpr int32_t RecLimitType = 11;
    static constexpr int32_t RecLimitValue = 12;
    static constexpr int32_t MediaFileFormat = 13;
};

// A sealed password of 255 characters takes about 400.
constexpr size_t MaxStoredPasswordLength = 2047;

std::mutex instanceMutex;
ChannelDAO* instance = nullptr;
std::mutex secretBoxMutex;

std::wstring firstMediaPath()
{
    AppConfig* config = AppConfig::getInstance();
    for (int32_t index = 0; config != nullptr && index < AppConfig::MediaPathCount; ++index) {
        std::wstring path = config->getMediaPath(index);
        if (!path.empty())
            return path;
    }
    return {};
}

} // namespace

const wchar_t* channelKeyName(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(keyNames.size()) ? keyNames[index] : L"";
}

std::wstring channelSectionName(int32_t number)
{
    return L"CHANNEL" + std::to_wstring(number);
}

ChannelDAO* ChannelDAO::getInstance()
{
    std::lock_guard lock(instanceMutex);
    if (instance == nullptr)
        instance = new ChannelDAO();
    return instance;
}

ChannelDAO::ChannelDAO() : mediaPathSource_(firstMediaPath) {}

ChannelDAO::~ChannelDAO() = default;

bool ChannelDAO::release()
{
    {
        std::lock_guard lock(instanceMutex);
        if (instance == this)
            instance = nullptr;
    }
    delete this;
    return true;
}

void ChannelDAO::setMediaPathSource(std::function<std::wstring()> source)
{
    mediaPathSource_ = source ? std::move(source) : firstMediaPath;
}

std::wstring ChannelDAO::currentMediaPath() const
{
    return mediaPathSource_();
}

std::shared_ptr<SecretBox> ChannelDAO::secretBox()
{
    AppConfig* config = AppConfig::getInstance();
    const std::string keyPath =
        toUtf8(config != nullptr ? config->getUserDataDir() : std::wstring()) + "/" + SecretBox::KeyFileName;
    std::lock_guard lock(secretBoxMutex);
    // The user data folder of a new configuration object may differ (tests make one per home).
    if (!secretBox_ || secretBox_->keyFilePath() != keyPath)
        secretBox_ = std::make_shared<SecretBox>(keyPath);
    return secretBox_;
}

bool ChannelDAO::load(Channel* channel, const wchar_t* configName)
{
    if (channel == nullptr)
        return false;
    const auto file = ConfigurationFile::open(configName);
    if (!file)
        return false;
    const auto batch = file->readBatch();
    const int32_t number = channel->getNumber();
    const std::wstring section = channelSectionName(number);
    auto text = [&](int32_t key, const wchar_t* def, size_t maxLength = MaxTextLength) {
        return file->readString(section.c_str(), channelKeyName(key), def, maxLength);
    };
    auto integer = [&](int32_t key, int32_t def) {
        return file->readInt(section.c_str(), channelKeyName(key), def);
    };

    channel->setIP(text(Key::IP, L"").c_str());
    channel->setPort(Channel::ControlPortIndex, integer(Key::ControlPort, Channel::DefaultControlPort));
    channel->setPort(Channel::StreamingPortIndex, integer(Key::StreamingPort, Channel::DefaultStreamingPort));
    channel->setStreamingURL(text(Key::StreamingURL, L"").c_str());
    channel->setLoginID(text(Key::LoginID, L"").c_str());
    std::optional<std::wstring> password =
        secretBox()->open(text(Key::Password, L"", MaxStoredPasswordLength));
    if (!password) {
        logWarn("the camera password of channel %d cannot be decrypted; enter it again", number);
        password.emplace();
    }
    if (password->size() > MaxTextLength)
        password->resize(MaxTextLength);
    channel->setPassword(password->c_str());
    channel->setMediaType(text(Key::MediaType, L"udp").c_str());
    channel->setJitter(integer(Key::Jitter, Channel::MaxJitter));
    channel->setZoomInLimit(integer(Key::ZoomInLimit, 800));
    channel->setAudioUploadCodec(integer(Key::AudioUploadCodec, Channel::MinAudioUploadCodec));
    const int32_t limitType = integer(Key::RecLimitType, 0);
    channel->setRecLimit(limitType == 0 || limitType == 1 ? limitType : 1,
                         static_cast<uint32_t>(integer(Key::RecLimitValue, 60)));
    integer(Key::MediaFileFormat, 1);
    channel->setMediaFileFormat(1);

    // Without a media path (or for the scratch channel) the folders stay as they are.
    const std::wstring mediaPath = currentMediaPath();
    const std::wstring videoFolder = MediaFolderLayout::videoFolder(mediaPath, number);
    const std::wstring snapshotFolder = MediaFolderLayout::snapshotFolder(mediaPath, number);
    if (!mediaPath.empty() && !videoFolder.empty()) {
        channel->setMediaFilePath(videoFolder.c_str());
        channel->setSnapshotFilePath(snapshotFolder.c_str());
    }
    loadEventRecords(section, channel, *file);
    return true;
}

bool ChannelDAO::save(Channel* channel, const wchar_t* configName)
{
    if (channel == nullptr)
        return false;
    const auto file = ConfigurationFile::open(configName);
    if (!file)
        return false;
    const std::wstring section = channelSectionName(channel->getNumber());
    auto text = [&](int32_t key, const std::wstring& value) {
        return file->writeString(section.c_str(), channelKeyName(key), value);
    };
    auto integer = [&](int32_t key, int64_t value) {
        return file->writeInt(section.c_str(), channelKeyName(key), value);
    };

    bool written = text(Key::IP, channel->getIP());
    written &= integer(Key::ControlPort, channel->getPort(Channel::ControlPortIndex));
    written &= integer(Key::StreamingPort, channel->getPort(Channel::StreamingPortIndex));
    written &= text(Key::StreamingURL, channel->getStreamingURL());
    written &= text(Key::LoginID, channel->getLoginID());
    if (const auto sealed = secretBox()->seal(channel->getPassword())) {
        written &= text(Key::Password, *sealed);
    } else {
        logError("the camera password of channel %d is not saved: it cannot be encrypted",
                 channel->getNumber());
        written = false;
    }
    written &= text(Key::MediaType, channel->getMediaType());
    written &= integer(Key::Jitter, channel->getJitter());
    written &= integer(Key::ZoomInLimit, channel->getZoomInLimit());
    written &= integer(Key::AudioUploadCodec, channel->getAudioUploadCodec());
    written &= integer(Key::RecLimitType, channel->getRecLimitType());
    written &= integer(Key::RecLimitValue, channel->getRecLimitValue());
    written &= integer(Key::MediaFileFormat, channel->getMediaFileFormat());
    written &= saveEventRecords(section, channel, *file);
    return written;
}

bool ChannelDAO::loadEventRecords(const std::wstring& section, Channel* channel,
                                  const ConfigurationFile& file)
{
    if (channel == nullptr)
        return false;
    for (int32_t index = 0; index < EventDefinition::Count; ++index) {
        const std::wstring def = EventDefinition::defaultText(index, channel->getNumber());
        const EventRecord record = EventDefinition::parse(file.readString(
            section.c_str(), channelKeyName(FirstEventKey + index), def.c_str(), MaxTextLength));
        channel->setEventRecord(&record);
    }
    return true;
}

bool ChannelDAO::saveEventRecords(const std::wstring& section, Channel* channel,
                                  const ConfigurationFile& file)
{
    if (channel == nullptr)
        return false;
    bool written = true;
    int32_t index = 0;
    for (auto record = channel->eventRecordsBegin(); record != channel->eventRecordsEnd(); ++record, ++index)
        written &= file.writeString(section.c_str(), channelKeyName(FirstEventKey + index),
                                    EventDefinition::format(*record));
    return written;
}

} // namespace KLV
