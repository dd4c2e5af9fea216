#include "platform/ui/time_picker.h"

namespace platform::ui {

TimePicker::TimePicker(QWidget* parent) : QTimeEdit(parent)
{
    setFormat(DefaultFormat);
}

void TimePicker::setFormat(const std::wstring& format)
{
    setDisplayFormat(QString::fromStdWString(format));
}

bool TimePicker::setTimeOfDay(int hour, int minute, int second)
{
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return false;
    setTime(time);
    return true;
}

int TimePicker::secondsOfDay() const
{
    return time().msecsSinceStartOfDay() / 1000;
}

} // namespace platform::ui
