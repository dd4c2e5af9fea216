#include "apps/station/recording/rec_schedule.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <new>

#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "platform/base/clock.h"
#include "shared/id_counter.h"

namespace {

std::mutex instanceMutex;
RecScheduleMAO* instance = nullptr;

// The viewer of the schedule's channel; null when the schedule is no recording schedule, has no
// channel, or there is no main window or viewer.
KLV::Viewer* viewerOf(Schedule* schedule)
{
    const auto* recording = dynamic_cast<RecSchedule*>(schedule);
    if (recording == nullptr || recording->getChannel() == nullptr)
        return nullptr;
    KLV::MainForm* form = KLV::MainForm::instance();
    return form != nullptr ? form->getViewerOfChannel(recording->getChannel()) : nullptr;
}

// The control takes the days to record as a mask, bit 0 Sunday to bit 6 Saturday; -1 is every day.
int32_t weekdayMask(int32_t weekday)
{
    return weekday < 0 ? -1 : 1 << weekday;
}

} // namespace

RecSchedule* RecSchedule::create(int32_t id)
{
    static std::atomic<int32_t> counter{0};
    return new (std::nothrow) RecSchedule(takeId(id, counter));
}

KLV::Channel* RecSchedule::getChannel() const
{
    return channel_;
}

void RecSchedule::setChannel(KLV::Channel* channel)
{
    channel_ = channel;
}

RecScheduleMAO* RecScheduleMAO::getInstance()
{
    std::lock_guard lock(instanceMutex);
    if (instance == nullptr)
        instance = new RecScheduleMAO();
    ++instance->references_;
    return instance;
}

bool RecScheduleMAO::release()
{
    std::lock_guard lock(instanceMutex);
    if (--references_ <= 0) {
        if (instance == this)
            instance = nullptr;
        delete this;
    }
    return true;
}

bool RecScheduleMAO::onStart(Schedule* schedule)
{
    KLV::Viewer* viewer = viewerOf(schedule);
    if (viewer == nullptr)
        return false;
    const std::tm start = platform::localTime(std::time_t(schedule->getStartTime()));
    return viewer->StartScheduledRecord(weekdayMask(schedule->getWeekday()), start.tm_hour, start.tm_min,
                                        schedule->getDuration());
}

bool RecScheduleMAO::onStop(Schedule* schedule)
{
    KLV::Viewer* viewer = viewerOf(schedule);
    return viewer != nullptr && viewer->StopRecord();
}
