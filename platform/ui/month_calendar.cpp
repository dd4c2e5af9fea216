#include "platform/ui/month_calendar.h"

#include <QTextCharFormat>

namespace platform::ui {

MonthCalendar::MonthCalendar(QWidget* parent) : QCalendarWidget(parent)
{
    setGridVisible(true);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    markToday();
    QObject::connect(this, &QCalendarWidget::selectionChanged, this, [this] {
        if (!selecting_ && onDaySelected_)
            onDaySelected_(selectedDate());
    });
}

void MonthCalendar::selectDay(const QDate& day)
{
    selecting_ = true;
    setSelectedDate(day);
    setCurrentPage(day.year(), day.month());
    selecting_ = false;
}

void MonthCalendar::selectToday()
{
    markToday();
    selectDay(markedDay_);
}

void MonthCalendar::markToday()
{
    const QDate today = QDate::currentDate();
    if (today == markedDay_)
        return;
    if (markedDay_.isValid())
        setDateTextFormat(markedDay_, QTextCharFormat());
    QTextCharFormat mark;
    mark.setFontWeight(QFont::Bold);
    mark.setFontUnderline(true);
    setDateTextFormat(today, mark);
    markedDay_ = today;
}

} // namespace platform::ui
