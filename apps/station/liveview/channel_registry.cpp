#include "apps/station/liveview/channel_registry.h"

#include <optional>

#include "apps/station/core/config/configuration_file.h"
#include "apps/station/liveview/channel.h"

namespace KLV {

ChannelRegistry::~ChannelRegistry()
{
    clear();
}

Channel* ChannelRegistry::get(int32_t number)
{
    std::lock_guard lock(mutex_);
    const auto found = channels_.find(number);
    if (found != channels_.end())
        return found->second;
    Channel* channel = Channel::create(number);
    if (channel != nullptr)
        channels_.emplace(number, channel);
    return channel;
}

Channel* ChannelRegistry::find(int32_t number) const
{
    std::lock_guard lock(mutex_);
    const auto found = channels_.find(number);
    return found != channels_.end() ? found->second : nullptr;
}

bool ChannelRegistry::isEmpty() const
{
    std::lock_guard lock(mutex_);
    return channels_.empty();
}

void ChannelRegistry::clear()
{
    std::map<int32_t, Channel*> channels;
    {
        std::lock_guard lock(mutex_);
        channels.swap(channels_);
    }
    for (const auto& [number, channel] : channels)
        channel->release();
}

ChannelRegistry& getChannelRegistry()
{
    // Never destroyed: channels left at exit must not be released after the services they call.
    static ChannelRegistry* registry = new ChannelRegistry();
    return *registry;
}

Channel* getChannel(int32_t number)
{
    return getChannelRegistry().get(number);
}

bool loadAllChannels(const wchar_t* configName)
{
    // The channels' sections are read from the file as one version of it, looked at once.
    std::optional<platform::profile::ReadBatch> batch;
    if (const auto file = ConfigurationFile::open(configName))
        batch.emplace(file->path().c_str());
    for (int32_t number = ChannelRegistry::FirstChannel; number <= ChannelRegistry::LastChannel; ++number) {
        Channel* channel = getChannel(number);
        if (channel == nullptr || !channel->load(configName))
            return false;
    }
    return true;
}

bool saveAllChannels(const wchar_t* configName)
{
    for (int32_t number = ChannelRegistry::FirstChannel; number <= ChannelRegistry::LastChannel; ++number) {
        Channel* channel = getChannel(number);
        if (channel == nullptr || !channel->save(configName))
            return false;
    }
    return true;
}

void freeChannelRegistry()
{
    getChannelRegistry().clear();
}

} // namespace KLV
