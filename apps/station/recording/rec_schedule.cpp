#include "apps/station/recording/rec_schedule.h"

#include <atomic>
#include <ctime>
#include <new>

#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "platform/base/clock.h"
#include "shared/counted_instance.h"
#include "shared/id_counter.h"

namespace {

CountedInstance<RecScheduleMAO> instance;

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
    return instance.acquire([] { return new RecScheduleMAO(); });
}

bool RecScheduleMAO::release()
{
    instance.release(this);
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
