#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace KLV {

class Channel;

// The process-wide channels by number: 1 to 36 once asked for, and the scratch channel 9999 once
// an exchange used it. It owns them until it is freed at shut-down. Its map is locked, since the
// channel-move worker and the storage-space task reach it beside the GUI thread.
class ChannelRegistry {
public:
    static constexpr int32_t FirstChannel = 1;
    static constexpr int32_t LastChannel = 36;
    static constexpr int32_t ScratchChannel = 9999;

    ChannelRegistry() = default;
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;
    ~ChannelRegistry();

    // The channel of that number, created when there is none; null only when creation fails.
    Channel* get(int32_t number);
    // The channel of that number when there is one; never creates it.
    Channel* find(int32_t number) const;
    bool isEmpty() const;
    // Releases every channel.
    void clear();

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Channel*> channels_;
};

ChannelRegistry& getChannelRegistry();
// getChannelRegistry().get(number).
Channel* getChannel(int32_t number);
// Channel::load, or Channel::save, for 1 to 36 in order; false at the first failure.
bool loadAllChannels(const wchar_t* configName);
bool saveAllChannels(const wchar_t* configName);
void freeChannelRegistry();

} // namespace KLV
