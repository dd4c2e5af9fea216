#include "apps/station/liveview/channel_mao.h"

#include <atomic>

#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_schedules.h"
#include "apps/station/liveview/channel_viewer.h"
#include "shared/counted_instance.h"

namespace KLV {
namespace {

CountedInstance<ChannelMAO> instance;

std::atomic<ChannelViewers*> viewerDirectory{nullptr};
std::atomic<ChannelScheduleService*> scheduleService{nullptr};

// Hands one of the channel's folders to its viewer; false without a main window.
bool pushFolder(const Channel& channel, const std::wstring& (Channel::*folder)() const,
                std::wstring (ChannelViewer::*set)(const wchar_t*))
{
    ChannelViewers* viewers = channelViewers();
    if (viewers == nullptr)
        return false;
    if (ChannelViewer* viewer = viewers->viewerOfChannel(channel.getNumber()))
        (viewer->*set)((channel.*folder)().c_str());
    return true;
}

} // namespace

void setChannelViewers(ChannelViewers* viewers)
{
    viewerDirectory.store(viewers);
}
ChannelViewers* channelViewers()
{
    return viewerDirectory.load();
}
void setChannelScheduleService(ChannelScheduleService* service)
{
    scheduleService.store(service);
}
ChannelScheduleService* channelScheduleService()
{
    return scheduleService.load();
}

ChannelMAO* ChannelMAO::getInstance()
{
    return instance.acquire([] { return new ChannelMAO(); });
}

bool ChannelMAO::release()
{
    instance.release(this);
    return true;
}

bool ChannelMAO::onScheduleAdded(Channel* channel, RecSchedule* schedule)
{
    if (channel == nullptr || schedule == nullptr || channelViewers() == nullptr)
        return false;
    ChannelScheduleService* service = channelScheduleService();
    return service != nullptr && service->registerSchedule(channel, schedule);
}

bool ChannelMAO::onScheduleRemoved(Channel* channel, RecSchedule* schedule)
{
    if (channel == nullptr || schedule == nullptr)
        return false;
    ChannelScheduleService* service = channelScheduleService();
    return service != nullptr && service->unregisterSchedule(schedule);
}

bool ChannelMAO::onMediaFilePathChanged(Channel* channel, const std::wstring&)
{
    return channel != nullptr &&
           pushFolder(*channel, &Channel::getMediaFilePath, &ChannelViewer::SetMediaFilePath);
}

bool ChannelMAO::onSnapshotFilePathChanged(Channel* channel, const std::wstring&)
{
    return channel != nullptr &&
           pushFolder(*channel, &Channel::getSnapshotFilePath, &ChannelViewer::SetSnapshotFilePath);
}

} // namespace KLV
