#pragma once

#include <QCalendarWidget>
#include <QDate>

#include <functional>

namespace platform::ui {

// A month calendar control: one selected day, today marked. The day-selected handler hears each
// day the operator picks, not the days the program selects. GUI thread only.
class MonthCalendar : public QCalendarWidget {
public:
    using DaySelectedHandler = std::function<void(const QDate& day)>;

    explicit MonthCalendar(QWidget* parent);

    // Selects the day and shows its month.
    void selectDay(const QDate& day);
    // Marks today (it may have changed since the last call), selects it and shows its month.
    void selectToday();
    QDate selectedDay() const { return selectedDate(); }
    QDate markedDay() const { return markedDay_; }
    void setDaySelectedHandler(DaySelectedHandler handler) { onDaySelected_ = std::move(handler); }

private:
    void markToday();

    DaySelectedHandler onDaySelected_;
    bool selecting_ = false;
    QDate markedDay_;
};

} // namespace platform::ui
