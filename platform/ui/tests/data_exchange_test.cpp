// Reading and showing a dialog's fields, and the combo box's prefix search.
#include "platform/ui/data_exchange.h"

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <optional>
#include <vector>

namespace {

using namespace platform::ui;

constexpr int kName = 10;
constexpr int kCount = 11;
constexpr int kPercent = 12;
constexpr int kFlag = 13;
constexpr int kChoice = 14;
constexpr int kDigits = 15;

constexpr ControlTemplate kControls[] = {
    {ControlClass::Edit, kName, 10, 10, 100, 24, nullptr, StyleNone},
    {ControlClass::Edit, kCount, 10, 40, 100, 24, nullptr, StyleNone},
    {ControlClass::Edit, kPercent, 10, 70, 100, 24, nullptr, StyleNone},
    {ControlClass::CheckBox, kFlag, 10, 100, 100, 24, L"flag", StyleNone},
    {ControlClass::ComboBox, kChoice, 10, 130, 100, 24, L"UDP\nTCP\nHTTP\nmulticast", StyleDropDownList},
    {ControlClass::Edit, kDigits, 10, 160, 100, 24, nullptr, StyleNumber},
};
constexpr DialogTemplate kDialog{800, L"Fields", 300, 200, DialogPopup, kControls, int(std::size(kControls))};

struct Fields {
    std::wstring name = L"old";
    uint32_t count = 7;
    int32_t percent = 5;
    int32_t flag = 0;
    int32_t choice = -1;
    bool operator==(const Fields&) const = default;
};

void exchange(Dialog& dialog, Fields& fields, DataExchange::Direction direction, bool* finished = nullptr)
{
    DataExchange exchange(dialog, direction);
    exchange.text(kName, fields.name);
    exchange.number(kCount, fields.count, 0, 600);
    exchange.number(kPercent, fields.percent);
    exchange.check(kFlag, fields.flag);
    exchange.selection(kChoice, fields.choice);
    const bool done = exchange.finish();
    if (finished)
        *finished = done;
}

TEST(DataExchange, ReadsEveryFieldOrStoresNothing)
{
    struct Case {
        const char* name;
        const wchar_t* count;
        const wchar_t* percent;
        std::optional<std::wstring> message; // none: accepted
        int focused = 0;
    };
    const Case cases[] = {
        {"both in range, blanks around", L" 600 ", L"-5", std::nullopt},
        {"zero", L"0", L"90", std::nullopt},
        {"above the range", L"601", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"below the range", L"-1", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"not a number in a ranged field", L"abc", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"digits then letters", L"12abc", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"hexadecimal", L"0x10", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"empty", L"", L"1", L"Enter a whole number from 0 to 600.", kCount},
        {"only the later field fails", L"5", L"x", L"Enter a whole number.", kPercent},
        {"the first failure is shown", L"abc", L"x", L"Enter a whole number from 0 to 600.", kCount},
        {"beyond 32 bits", L"1", L"99999999999", L"Enter a whole number from -2147483648 to 2147483647.",
         kPercent},
        {"a sign alone", L"1", L"-", L"Enter a whole number.", kPercent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog(800, nullptr);
        ASSERT_TRUE(dialog.createFrom(kDialog));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.setItemText(kName, L"new name");
        dialog.setItemText(kCount, c.count);
        dialog.setItemText(kPercent, c.percent);
        dialog.item<QCheckBox>(kFlag)->setChecked(true);
        dialog.item<QComboBox>(kChoice)->setCurrentIndex(3);
        std::vector<MessageBoxRequest> shown;
        setMessageBoxPresenter([&](const MessageBoxRequest& request) {
            shown.push_back(request);
            return IdOk;
        });
        Fields fields;
        bool finished = false;
        exchange(dialog, fields, DataExchange::Direction::FromControls, &finished);
        setMessageBoxPresenter({});
        EXPECT_EQ(finished, !c.message.has_value());
        if (c.message) {
            EXPECT_EQ(fields, Fields{}) << "nothing is stored";
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, *c.message);
            EXPECT_EQ(shown[0].owner, &dialog);
            EXPECT_EQ(QApplication::focusWidget(), dialog.item(c.focused));
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(fields.name, L"new name");
            EXPECT_EQ(fields.count, static_cast<uint32_t>(std::stoi(c.count)));
            EXPECT_EQ(fields.percent, std::stoi(c.percent));
            EXPECT_EQ(fields.flag, 1);
            EXPECT_EQ(fields.choice, 3);
        }
    }
}

TEST(DataExchange, ShowsTheFieldsAndANumberEditTakesDigitsOnly)
{
    Dialog dialog(800, nullptr);
    ASSERT_TRUE(dialog.createFrom(kDialog));
    Fields fields{L"cam", 300, -2, 1, 1};
    exchange(dialog, fields, DataExchange::Direction::ToControls);
    EXPECT_EQ(dialog.itemText(kName), L"cam");
    EXPECT_EQ(dialog.itemText(kCount), L"300");
    EXPECT_EQ(dialog.itemText(kPercent), L"-2");
    EXPECT_TRUE(dialog.item<QCheckBox>(kFlag)->isChecked());
    EXPECT_EQ(dialog.itemText(kChoice), L"TCP");

    auto* digits = dialog.item<QLineEdit>(kDigits);
    for (const char* typed : {"-", "5", "a", "0", ".", " "}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(typed));
        QApplication::sendEvent(digits, &press);
    }
    EXPECT_EQ(digits->text(), QStringLiteral("50"));
}

TEST(DataExchange, PrefixSearchOfAComboBox)
{
    QComboBox box;
    box.addItems({"UDP", "TCP", "HTTP", "multicast", "tcp-interleaved"});
    struct Case {
        const wchar_t* prefix;
        int start;
        int found;
    };
    const Case cases[] = {
        {L"udp", -1, 0},  {L"Tcp", -1, 1}, {L"MULTI", -1, 3},        {L"tcp", 1, 4},  {L"tcp", 4, 1},
        {L"rtp", -1, -1}, {L"", -1, 0},    {L"multicast-x", -1, -1}, {L"http", 2, 2}, // wraps round to the
                                                                                      // start item itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findItemWithPrefix(box, c.prefix, c.start), c.found)
            << QString::fromStdWString(c.prefix).toStdString() << " after " << c.start;
    }
    EXPECT_EQ(findItemWithPrefix(QComboBox(), L"a"), -1);
}

} // namespace
