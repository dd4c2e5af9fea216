#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace platform::ui {

class Dialog;

// String ids of the exchange's messages in the current resources; the English texts stand in when
// the resources lack them.
inline constexpr int kEnterWholeNumberStringId = 186;        // "Enter a whole number."
inline constexpr int kEnterWholeNumberInRangeStringId = 187; // "Enter a whole number from %d to %d."

// Moves values between a dialog's fields and its controls, by control id. Towards the controls
// every value is shown at once. From the controls every field is read first and stored only when
// all of them could be read: a number must be strictly decimal (an optional '-' then digits,
// blanks around it allowed) and within its range. On the first failure `finish` shows its message
// in a box owned by the dialog, focuses that control and stores nothing. GUI thread only.
class DataExchange {
public:
    enum class Direction { ToControls, FromControls };

    DataExchange(Dialog& dialog, Direction direction);

    void text(int id, std::wstring& value);
    void number(int id, int32_t& value, int32_t min = INT32_MIN, int32_t max = INT32_MAX);
    void number(int id, uint32_t& value, uint32_t min = 0, uint32_t max = UINT32_MAX);
    // A check box: 1 checked, 0 not.
    void check(int id, int32_t& value);
    // The selected item of a combo box or list box, -1 for none.
    void selection(int id, int32_t& value);

    // From the controls: stores every field and returns true, or shows the first failure and returns
    // false. Towards the controls: true.
    bool finish();

private:
    bool readNumber(int id, int64_t& value, int64_t min, int64_t max);
    void fail(int id, const std::wstring& message);

    Dialog& dialog_;
    const Direction direction_;
    std::vector<std::function<void()>> stores_;
    int failedId_ = 0;
    std::wstring failure_;
};

// The first item at or after start + 1 whose text begins with prefix, ignoring case, searching on
// from the top when the end is reached; -1 when none does. An empty prefix matches any item.
int findItemWithPrefix(const QComboBox& box, const std::wstring& prefix, int start = -1);

} // namespace platform::ui
