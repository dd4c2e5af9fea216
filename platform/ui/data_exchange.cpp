#include "platform/ui/data_exchange.h"

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>

#include <cwchar>
#include <string_view>

namespace platform::ui {

namespace {

std::wstring stringOr(int id, const wchar_t* fallback)
{
    std::wstring text = loadString(id);
    return text.empty() ? fallback : text;
}

std::wstring rangeMessage(int64_t min, int64_t max)
{
    const std::wstring format =
        stringOr(kEnterWholeNumberInRangeStringId, L"Enter a whole number from %d to %d.");
    std::wstring message;
    for (size_t i = 0, argument = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, L"%d") == 0 && argument < 2) {
            message += std::to_wstring(argument++ == 0 ? min : max);
            ++i;
        } else {
            message += format[i];
        }
    }
    return message;
}

// A decimal number: blanks, an optional '-', at least one digit, blanks; nothing else.
bool parseDecimal(std::wstring_view text, int64_t& value)
{
    const size_t first = text.find_first_not_of(L" \t");
    if (first == text.npos) {
        return false;
    }
    text = text.substr(first, text.find_last_not_of(L" \t") - first + 1);
    const bool negative = text.starts_with(L'-');
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) {
        return false;
    }
    int64_t magnitude = 0;
    for (wchar_t digit : text) {
        if (digit < L'0' || digit > L'9') {
            return false;
        }
        magnitude = magnitude * 10 + (digit - L'0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

DataExchange::DataExchange(Dialog& dialog, Direction direction) : dialog_(dialog), direction_(direction) {}

void DataExchange::text(int id, std::wstring& value)
{
    if (direction_ == Direction::ToControls) {
        dialog_.setItemText(id, value);
        return;
    }
    stores_.push_back([&value, text = dialog_.itemText(id)] { value = text; });
}

bool DataExchange::readNumber(int id, int64_t& value, int64_t min, int64_t max)
{
    if (!parseDecimal(dialog_.itemText(id), value)) {
        fail(id, min <= INT32_MIN || max >= UINT32_MAX
                     ? stringOr(kEnterWholeNumberStringId, L"Enter a whole number.")
                     : rangeMessage(min, max));
        return false;
    }
    if (value < min || value > max) {
        fail(id, rangeMessage(min, max));
        return false;
    }
    return true;
}

void DataExchange::number(int id, int32_t& value, int32_t min, int32_t max)
{
    if (direction_ == Direction::ToControls) {
        dialog_.setItemText(id, std::to_wstring(value));
        return;
    }
    int64_t read = 0;
    if (readNumber(id, read, min, max)) {
        stores_.push_back([&value, read] { value = static_cast<int32_t>(read); });
    }
}

void DataExchange::number(int id, uint32_t& value, uint32_t min, uint32_t max)
{
    if (direction_ == Direction::ToControls) {
        dialog_.setItemText(id, std::to_wstring(value));
        return;
    }
    int64_t read = 0;
    if (readNumber(id, read, min, max)) {
        stores_.push_back([&value, read] { value = static_cast<uint32_t>(read); });
    }
}

void DataExchange::check(int id, int32_t& value)
{
    auto* button = dialog_.item<QAbstractButton>(id);
    if (button == nullptr) {
        return;
    }
    if (direction_ == Direction::ToControls) {
        button->setChecked(value != 0);
        return;
    }
    stores_.push_back([&value, checked = button->isChecked()] { value = checked ? 1 : 0; });
}

void DataExchange::selection(int id, int32_t& value)
{
    auto* combo = dialog_.item<QComboBox>(id);
    auto* list = dialog_.item<QListWidget>(id);
    if (direction_ == Direction::ToControls) {
        if (combo != nullptr) {
            combo->setCurrentIndex(value);
        } else if (list != nullptr) {
            list->setCurrentRow(value);
        }
        return;
    }
    const int selected = combo != nullptr ? combo->currentIndex() : list != nullptr ? list->currentRow() : -1;
    stores_.push_back([&value, selected] { value = selected; });
}

void DataExchange::fail(int id, const std::wstring& message)
{
    if (failedId_ == 0) {
        failedId_ = id;
        failure_ = message;
    }
}

bool DataExchange::finish()
{
    if (failedId_ != 0) {
        messageBox(&dialog_, failure_, nullptr, MbOk | MbIconWarning);
        if (QWidget* control = dialog_.item(failedId_)) {
            control->setFocus();
        }
        stores_.clear();
        return false;
    }
    for (const std::function<void()>& store : stores_) {
        store();
    }
    stores_.clear();
    return true;
}

int findItemWithPrefix(const QComboBox& box, const std::wstring& prefix, int start)
{
    const QString wanted = QString::fromStdWString(prefix);
    const int count = box.count();
    for (int step = 1; step <= count; ++step) {
        const int index = ((start < 0 ? -1 : start) + step) % count;
        if (box.itemText(index).startsWith(wanted, Qt::CaseInsensitive)) {
            return index;
        }
    }
    return -1;
}

} // namespace platform::ui
