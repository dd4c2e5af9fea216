#pragma once

#include <QTimeEdit>

#include <string>

namespace platform::ui {

// A time-of-day picker control. Its display format uses the letters of Qt's time formats
// ("HH:mm:ss": hours 00 to 23, minutes, seconds), which is also its format until one is set.
// GUI thread only.
class TimePicker : public QTimeEdit {
public:
    static constexpr wchar_t DefaultFormat[] = L"HH:mm:ss";

    explicit TimePicker(QWidget* parent);

    void setFormat(const std::wstring& format);
    // False, changing nothing, for a time that is not one of a day.
    bool setTimeOfDay(int hour, int minute, int second);
    // Seconds since midnight, 0 to 86399.
    int secondsOfDay() const;
};

} // namespace platform::ui
