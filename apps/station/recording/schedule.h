#pragma once

#include <atomic>
#include <cstdint>

class Schedule;

// Listener of schedules, told when one starts and when one stops; reference counted. The base
// answers true to both and does nothing.
class ScheduleMAO {
public:
    ScheduleMAO() = default;
    ScheduleMAO(const ScheduleMAO&) = delete;
    ScheduleMAO& operator=(const ScheduleMAO&) = delete;
    virtual ~ScheduleMAO() = default;
    // Drops the caller's reference; the base has only one and deletes itself. True.
    virtual bool release();
    // True when the schedule's action started (or ended); a refused start leaves it stopped.
    virtual bool onStart(Schedule* schedule);
    virtual bool onStop(Schedule* schedule);
};

// A weekly time rule with a duration: month, day of month, weekday, hour and minute, each a value
// or "any" (negative). The schedule starts when the rule matches the local time and stops once
// its duration has passed (0: never by itself). Its fields are set before it is registered with
// the schedule task; the task's thread alone checks it afterwards.
class Schedule {
public:
    static constexpr int32_t Any = -1;
    // A schedule shorter than this starts once in its minute, not again after its stop.
    static constexpr int32_t ShortDurationSeconds = 60;

    explicit Schedule(int32_t id);
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;
    // Releases the listener.
    virtual ~Schedule();
    // Deletes the schedule; true.
    virtual bool release();

    // time: seconds since 1970. True when the call started (or stopped) the schedule; a start
    // that the listener refused also counts.
    virtual bool checkStart(int64_t time);
    virtual bool checkStop(int64_t time);
    virtual bool isRunning() const;
    // Copies the rule and the duration (not the id, listener or state); false for null.
    virtual bool copyTo(Schedule* other) const;
    // Takes over the caller's reference to listener and releases the one held.
    virtual void setListener(ScheduleMAO* listener);
    virtual int32_t getId() const;

    // Each setter keeps the field when the value is out of range and returns the value held.
    // Accepted: month negative or 1..12, day of month negative or 1..31, weekday up to 6 (0 is
    // Sunday), hour up to 23, minute below 60, duration (seconds) 0 or more.
    virtual int32_t getMonth() const;
    virtual int32_t setMonth(int32_t month);
    virtual int32_t getDayOfMonth() const;
    virtual int32_t setDayOfMonth(int32_t day);
    virtual int32_t getWeekday() const;
    virtual int32_t setWeekday(int32_t weekday);
    virtual int32_t getHour() const;
    virtual int32_t setHour(int32_t hour);
    virtual int32_t getMinute() const;
    virtual int32_t setMinute(int32_t minute);
    virtual int32_t getDuration() const;
    virtual int32_t setDuration(int32_t seconds);
    // Seconds since 1970 of the last start.
    virtual int64_t getStartTime() const;
    virtual void setStartTime(int64_t time);

    // Ends a running schedule at once, telling the listener; false when it did not run.
    bool stopNow();

private:
    ScheduleMAO* listener_ = nullptr;
    const int32_t id_;
    int32_t month_ = Any;
    int32_t dayOfMonth_ = Any;
    int32_t weekday_ = Any;
    int32_t hour_ = Any;
    int32_t minute_ = Any;
    int32_t duration_ = 0;
    int64_t startTime_ = 0;
    std::atomic<bool> running_{false};
    // The local minute of the last start; Any after a minute that did not match.
    int32_t lastStartMinute_ = Any;
};
