/*
 * Keeps a schedule's time rule and its start and stop state, plus the default listener. checkStart
 * matches the rule against local time and records the start time and minute before asking the
 * listener. checkStop ends a running schedule once its duration has passed, through stopNow, which
 * clears the running flag atomically so the listener hears onStop once per start. Setters check
 * their range and go through accept, which keeps the old value on a refusal and returns what is
 * held.
 */
#include "apps/station/recording/schedule.h"

#include <ctime>

#include "platform/base/clock.h"

namespace {

// A negative field matches any value.
bool matches(int32_t field, int value)
{
    return field < 0 || field == value;
}

int32_t accept(int32_t& field, int32_t value, bool accepted)
{
    if (accepted)
        field = value;
    return field;
}

} // namespace

bool ScheduleMAO::release()
{
    // Only heap-allocated instances can be released this way.
    delete this;
    return true;
}

bool ScheduleMAO::onStart(Schedule*)
{
    return true;
}

bool ScheduleMAO::onStop(Schedule*)
{
    return true;
}

Schedule::Schedule(int32_t id) : id_(id) {}

Schedule::~Schedule()
{
    // The schedule holds one reference to its listener and gives it back here.
    if (listener_ != nullptr)
        listener_->release();
}

bool Schedule::release()
{
    delete this;
    return true;
}

bool Schedule::checkStart(int64_t time)
{
    // A mismatch in month, day, weekday or hour returns without touching lastStartMinute_; only a
    // mismatching minute resets it.
    const std::tm local = platform::localTime(std::time_t(time));
    if (!matches(month_, local.tm_mon + 1) || !matches(dayOfMonth_, local.tm_mday) ||
        !matches(weekday_, local.tm_wday) || !matches(hour_, local.tm_hour))
        return false;
    if (!matches(minute_, local.tm_min)) {
        lastStartMinute_ = Any;
        return false;
    }
    if (running_)
        return false;
    // The local minute rather than the rule's: with minute "any" the rule's value would let a
    // short schedule start again right after its stop.
    if (duration_ < ShortDurationSeconds && lastStartMinute_ == local.tm_min)
        return false;
    startTime_ = time;
    lastStartMinute_ = local.tm_min;
    // Start time and minute are recorded even when the listener refuses. A refused schedule of 60
    // seconds or more is asked again at each check within a matching minute.
    running_ = listener_ == nullptr || listener_->onStart(this);
    return true;
}

bool Schedule::checkStop(int64_t time)
{
    // Duration 0 never stops by itself. Example: a start at 100 with duration 30 stops at the
    // first check with time 130 or later.
    if (!running_ || duration_ <= 0 || time < startTime_ + duration_)
        return false;
    return stopNow();
}

bool Schedule::stopNow()
{
    // exchange returns the previous flag, so a second call finds false and the listener is not
    // told twice.
    if (!running_.exchange(false))
        return false;
    if (listener_ != nullptr)
        listener_->onStop(this);
    return true;
}

bool Schedule::isRunning() const
{
    return running_;
}

bool Schedule::copyTo(Schedule* other) const
{
    if (other == nullptr)
        return false;
    other->minute_ = minute_;
    other->hour_ = hour_;
    other->dayOfMonth_ = dayOfMonth_;
    other->month_ = month_;
    other->weekday_ = weekday_;
    other->duration_ = duration_;
    return true;
}

void Schedule::setListener(ScheduleMAO* listener)
{
    // The old listener is released before the new one is stored.
    if (listener_ != nullptr)
        listener_->release();
    listener_ = listener;
}

int32_t Schedule::getId() const
{
    return id_;
}

int32_t Schedule::getMonth() const
{
    return month_;
}

int32_t Schedule::setMonth(int32_t month)
{
    return accept(month_, month, month < 0 || (month >= 1 && month <= 12));
}

int32_t Schedule::getDayOfMonth() const
{
    return dayOfMonth_;
}

int32_t Schedule::setDayOfMonth(int32_t day)
{
    return accept(dayOfMonth_, day, day < 0 || (day >= 1 && day <= 31));
}

int32_t Schedule::getWeekday() const
{
    return weekday_;
}

int32_t Schedule::setWeekday(int32_t weekday)
{
    // Any negative weekday is accepted as any. Example: setWeekday(7) on weekday 3 keeps 3 and
    // returns 3.
    return accept(weekday_, weekday, weekday <= 6);
}

int32_t Schedule::getHour() const
{
    return hour_;
}

int32_t Schedule::setHour(int32_t hour)
{
    return accept(hour_, hour, hour <= 23);
}

int32_t Schedule::getMinute() const
{
    return minute_;
}

int32_t Schedule::setMinute(int32_t minute)
{
    return accept(minute_, minute, minute < 60);
}

int32_t Schedule::getDuration() const
{
    return duration_;
}

int32_t Schedule::setDuration(int32_t seconds)
{
    // A negative duration is refused and the old one returned.
    return accept(duration_, seconds, seconds >= 0);
}

int64_t Schedule::getStartTime() const
{
    return startTime_;
}

void Schedule::setStartTime(int64_t time)
{
    startTime_ = time;
}
