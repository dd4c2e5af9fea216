#include "apps/station/liveview/channel.h"

#include <algorithm>
#include <new>
#include <utility>

#include "apps/station/liveview/channel_dao.h"
#include "apps/station/liveview/channel_mao.h"
#include "apps/station/liveview/channel_schedules.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/event_definition_text.h"

namespace KLV {
namespace {

const std::wstring& replaceText(std::wstring& field, const wchar_t* text)
{
    if (text != nullptr)
        field = text;
    return field;
}

} // namespace

Channel* Channel::create(int32_t number)
{
    return new (std::nothrow) Channel(number);
}

Channel::Channel(int32_t number) : listener_(ChannelMAO::getInstance()), number_(number)
{
    setMediaFilePath(L".");
    setSnapshotFilePath(L".");
    resetEventRecords();
}

Channel::~Channel()
{
    if (ChannelScheduleService* service = channelScheduleService()) {
        for (RecSchedule* schedule : schedules_)
            service->releaseSchedule(schedule);
    }
    if (listener_ != nullptr)
        listener_->release();
}

bool Channel::release()
{
    delete this;
    return true;
}

bool Channel::load(const wchar_t* configName)
{
    if (!ChannelDAO::getInstance()->load(this, configName))
        return false;
    ChannelScheduleService* service = channelScheduleService();
    if (service != nullptr && !service->loadSchedules(this, configName))
        return false;
    ChannelViewers* viewers = channelViewers();
    if (viewers == nullptr)
        return false;
    if (ChannelViewer* viewer = viewers->viewerOfChannel(number_))
        viewer->applyChannel(this);
    return true;
}

bool Channel::save(const wchar_t* configName)
{
    if (!modified_)
        return true;
    const bool settingsSaved = ChannelDAO::getInstance()->save(this, configName);
    ChannelScheduleService* service = channelScheduleService();
    const bool schedulesSaved = service == nullptr || service->saveSchedules(this, configName);
    if (settingsSaved && schedulesSaved)
        modified_ = false;
    return settingsSaved && schedulesSaved;
}

const std::wstring& Channel::setIP(const wchar_t* text)
{
    return replaceText(ip_, text);
}

int32_t Channel::getPort(int32_t index) const
{
    return index == ControlPortIndex || index == StreamingPortIndex ? ports_[index] : 0;
}

int32_t Channel::setPort(int32_t index, int32_t port)
{
    if (index == ControlPortIndex || index == StreamingPortIndex)
        ports_[index] = port;
    return getPort(index);
}

const std::wstring& Channel::setStreamingURL(const wchar_t* text)
{
    return replaceText(streamingUrl_, text);
}
const std::wstring& Channel::setLoginID(const wchar_t* text)
{
    return replaceText(loginId_, text);
}
const std::wstring& Channel::setPassword(const wchar_t* text)
{
    return replaceText(password_, text);
}
const std::wstring& Channel::setMediaType(const wchar_t* text)
{
    return replaceText(mediaType_, text);
}

int32_t Channel::setJitter(int32_t milliseconds)
{
    return jitter_ = std::clamp(milliseconds, MinJitter, MaxJitter);
}

int32_t Channel::setZoomInLimit(int32_t limit)
{
    return zoomInLimit_ = std::clamp(limit, MinZoomInLimit, MaxZoomInLimit);
}

int32_t Channel::setAudioUploadCodec(int32_t codec)
{
    return audioUploadCodec_ = std::clamp(codec, MinAudioUploadCodec, MaxAudioUploadCodec);
}

const std::wstring& Channel::setMediaFilePath(const wchar_t* text)
{
    return replaceFolder(mediaFilePath_, text, &ChannelMAO::onMediaFilePathChanged);
}

const std::wstring& Channel::setSnapshotFilePath(const wchar_t* text)
{
    return replaceFolder(snapshotFilePath_, text, &ChannelMAO::onSnapshotFilePathChanged);
}

const std::wstring& Channel::replaceFolder(std::wstring& folder, const wchar_t* text, FolderListener tell)
{
    if (text == nullptr || folder == text)
        return folder;
    const std::wstring old = std::exchange(folder, text);
    if (listener_ != nullptr)
        (listener_->*tell)(this, old);
    return folder;
}

int32_t Channel::setMediaFileFormat(int32_t format)
{
    mediaFileFormat_.store(format);
    return format;
}

void Channel::setRecLimit(int32_t type, uint32_t value)
{
    recLimitType_ = type;
    recLimitValue_ = value;
}

RecSchedule* Channel::createRecSchedule(int32_t id)
{
    ChannelScheduleService* service = channelScheduleService();
    return service != nullptr ? service->createSchedule(id) : nullptr;
}

bool Channel::addSchedule(RecSchedule* schedule)
{
    if (schedule == nullptr)
        return false;
    schedules_.push_back(schedule);
    if (listener_ != nullptr && listener_->onScheduleAdded(this, schedule))
        return true;
    schedules_.pop_back();
    return false;
}

bool Channel::removeSchedule(int32_t index)
{
    if (index < 0 || index >= getScheduleCount())
        return false;
    RecSchedule* schedule = schedules_[index];
    schedules_.erase(schedules_.begin() + index);
    if (listener_ != nullptr && listener_->onScheduleRemoved(this, schedule)) {
        if (ChannelScheduleService* service = channelScheduleService())
            service->releaseSchedule(schedule);
        return true;
    }
    schedules_.insert(schedules_.begin() + index, schedule);
    return false;
}

RecSchedule* Channel::getSchedule(int32_t index) const
{
    return index >= 0 && index < getScheduleCount() ? schedules_[index] : nullptr;
}

bool Channel::clearSchedules()
{
    schedules_.clear();
    return true;
}

void Channel::dropSchedules()
{
    ChannelScheduleService* service = channelScheduleService();
    for (RecSchedule* schedule : std::exchange(schedules_, {})) {
        if (listener_ != nullptr)
            listener_->onScheduleRemoved(this, schedule);
        if (service != nullptr)
            service->releaseSchedule(schedule);
    }
}

void Channel::takeSchedulesFrom(Channel& source)
{
    for (RecSchedule* schedule : std::exchange(source.schedules_, {})) {
        // Unregistered first so that the schedule task never holds the schedule twice. A schedule
        // the task refuses for this channel still changes owner: it is kept and stored.
        if (listener_ != nullptr)
            listener_->onScheduleRemoved(&source, schedule);
        schedules_.push_back(schedule);
        if (listener_ != nullptr)
            listener_->onScheduleAdded(this, schedule);
    }
}

bool Channel::setEventRecord(const EventRecord* record)
{
    if (record == nullptr)
        return false;
    ChannelViewers* viewers = channelViewers();
    if (viewers == nullptr)
        return false;
    const int32_t index = record->Channel;
    if (index < 0 || index >= EventRecordCount)
        return false;
    const EventRecord& stored = eventRecords_[index] = EventDefinition::withStorableCharacters(*record);
    ChannelViewer* viewer = viewers->viewerOfChannel(number_);
    if (viewer == nullptr)
        return false;
    return viewer->ConfigEventName(index, eventName(stored)) &&
           viewer->ConfigEventEnabled(index, stored.Enabled == 1) &&
           viewer->ConfigEventHWInputs(index, stored.HWInputsP1, stored.HWInputsP2, stored.HWInputsP3,
                                       stored.HWInputsP4) &&
           viewer->ConfigEventSWInput(index, stored.SWInputSource, stored.SWInputChannel,
                                      stored.SWInputStatus) &&
           viewer->ConfigEventBestEffort(index, stored.BestEffortDuration, stored.BestEffortInterval);
}

bool Channel::resetEventRecords()
{
    for (int32_t index = 0; index < EventRecordCount; ++index)
        eventRecords_[index] = EventDefinition::defaultRecord(index, number_);
    return true;
}

} // namespace KLV
