// The IPv4 address control, typed into on the offscreen platform, and built from a dialog template.
#include "platform/ui/ip_address_edit.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_builder.h"
#include "platform/ui/report_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using platform::ui::IpAddressEdit;

void type(QWidget* target, const QString& text)
{
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(target, &press);
    }
}

TEST(IpAddressEditTest, FourOctetsAreSetReadAndTyped)
{
    IpAddressEdit edit;
    EXPECT_TRUE(edit.isBlank());
    EXPECT_EQ(edit.address(), (IpAddressEdit::Address{0, 0, 0, 0}));
    edit.setAddress({10, 0, 1, 255});
    EXPECT_EQ(edit.address(), (IpAddressEdit::Address{10, 0, 1, 255}));
    EXPECT_EQ(edit.field(3)->text(), "255");
    edit.clearAddress();
    EXPECT_TRUE(edit.isBlank());

    type(edit.field(0), "192");
    type(edit.field(1), "168");
    type(edit.field(2), "300"); // not an octet: the last digit is refused
    type(edit.field(3), "7");
    EXPECT_EQ(edit.field(2)->text(), "30");
    EXPECT_EQ(edit.address(), (IpAddressEdit::Address{192, 168, 30, 7}));
}

TEST(IpAddressEditTest, DialogTemplatesBuildListsAndAddressControls)
{
    using platform::ui::ControlClass;
    const platform::ui::ControlTemplate controls[] = {
        {ControlClass::ListView, 2755, 0, 0, 300, 200, nullptr, 0},
        {ControlClass::IpAddress, 2757, 0, 210, 150, 24, nullptr, 0},
    };
    const platform::ui::DialogTemplate dialogTemplate{175, L"IP Finder", 320, 240, 0, controls, 2};
    QWidget dialog;
    platform::ui::buildControls(&dialog, dialogTemplate, [](int) {});
    EXPECT_NE(dynamic_cast<platform::ui::ReportListView*>(platform::ui::findControl(&dialog, 2755)), nullptr);
    auto* address = dynamic_cast<IpAddressEdit*>(platform::ui::findControl(&dialog, 2757));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->geometry(), QRect(0, 210, 150, 24));
}

} // namespace
