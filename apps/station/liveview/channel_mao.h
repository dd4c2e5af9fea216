#pragma once

#include <cstdint>
#include <string>

class RecSchedule;

namespace KLV {

class Channel;

// Forwards changes of a channel to the running objects: its schedules to the schedule task and
// its folders to its viewer. One shared instance, one reference per channel.
class ChannelMAO {
public:
    // The instance (created on first use) with one more reference.
    static ChannelMAO* getInstance();

    ChannelMAO(const ChannelMAO&) = delete;
    ChannelMAO& operator=(const ChannelMAO&) = delete;
    virtual ~ChannelMAO() = default;
    // Drops one reference; the last one deletes the instance. True.
    virtual bool release();

    // Binds the schedule to the channel and registers it with the schedule task; false for a null
    // argument, without a main window or without a task.
    virtual bool onScheduleAdded(Channel* channel, RecSchedule* schedule);
    // Takes the schedule out of the schedule task; false for a null argument or without a task.
    virtual bool onScheduleRemoved(Channel* channel, RecSchedule* schedule);
    // Hand the channel's current folder to its viewer; false for a null channel or without a main
    // window.
    virtual bool onMediaFilePathChanged(Channel* channel, const std::wstring& oldPath);
    virtual bool onSnapshotFilePathChanged(Channel* channel, const std::wstring& oldPath);

protected:
    ChannelMAO() = default;
};

} // namespace KLV
