#include "platform/ui/dialog_builder.h"

#include "platform/ui/control_id.h"
#include "platform/ui/ip_address_edit.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/time_picker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

namespace platform::ui {

namespace {

QWidget* makeEdit(const ControlTemplate& control, const QString& text, QWidget* parent)
{
    if (control.style & StyleMultiline) {
        auto* edit = new QPlainTextEdit(text, parent);
        edit->setReadOnly(control.style & StyleReadOnly);
        return edit;
    }
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(control.style & StyleReadOnly);
    if (control.style & StylePassword)
        edit->setEchoMode(QLineEdit::Password);
    if (control.style & StyleNumber)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QWidget* makeLabel(const ControlTemplate& control, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (control.style & StyleCenter)
        horizontal = Qt::AlignHCenter;
    else if (control.style & StyleRight)
        horizontal = Qt::AlignRight;
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

QWidget* makeComboBox(const ControlTemplate& control, const QString& text, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(!(control.style & StyleDropDownList));
    if (combo->isEditable()) {
        combo->setEditText(text);
    } else if (!text.isEmpty()) {
        combo->addItems(text.split(QLatin1Char('\n')));
        combo->setCurrentIndex(-1);
    }
    return combo;
}

Qt::Orientation orientationOf(const ControlTemplate& control)
{
    return (control.style & StyleVertical) ? Qt::Vertical : Qt::Horizontal;
}

} // namespace

int buildControls(QWidget* dialog, const DialogTemplate& dialogTemplate, std::function<void(int id)> onClick)
{
    int defaultButtonId = 0;
    QButtonGroup* radioGroup = nullptr;
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        const QString text = control.text ? QString::fromWCharArray(control.text) : QString();
        QWidget* widget = nullptr;
        switch (control.controlClass) {
        case ControlClass::DefPushButton:
            defaultButtonId = control.id;
            [[fallthrough]];
        case ControlClass::PushButton:
            widget = new QPushButton(text, dialog);
            break;
        case ControlClass::CheckBox:
            widget = new QCheckBox(text, dialog);
            break;
        case ControlClass::RadioButton: {
            auto* radio = new QRadioButton(text, dialog);
            if (!radioGroup || (control.style & StyleGroupStart))
                radioGroup = new QButtonGroup(dialog);
            radio->setAutoExclusive(false);
            radioGroup->addButton(radio);
            widget = radio;
            break;
        }
        case ControlClass::GroupBox:
            widget = new QGroupBox(text, dialog);
            break;
        case ControlClass::Label:
            widget = makeLabel(control, text, dialog);
            break;
        case ControlClass::Edit:
            widget = makeEdit(control, text, dialog);
            break;
        case ControlClass::ComboBox:
            widget = makeComboBox(control, text, dialog);
            break;
        case ControlClass::ListBox:
            widget = new QListWidget(dialog);
            break;
        case ControlClass::ProgressBar: {
            auto* bar = new QProgressBar(dialog);
            bar->setOrientation(orientationOf(control));
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlClass::Slider:
            widget = new QSlider(orientationOf(control), dialog);
            break;
        case ControlClass::MonthCalendar:
            widget = new MonthCalendar(dialog);
            break;
        case ControlClass::TimePicker:
            widget = new TimePicker(dialog);
            break;
        case ControlClass::ListView:
            widget = new ReportListView(dialog);
            break;
        case ControlClass::TabControl:
            widget = new TabControl(dialog);
            break;
        case ControlClass::IpAddress:
            widget = new IpAddressEdit(dialog);
            break;
        }
        if (!widget)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const int id = control.id;
            QObject::connect(button, &QAbstractButton::clicked, dialog, [onClick, id] { onClick(id); });
        }
        setControlId(widget, control.id);
        widget->setGeometry(control.x, control.y, control.width, control.height);
        widget->setEnabled(!(control.style & StyleDisabled));
        widget->setVisible(!(control.style & StyleHidden));
    }
    return defaultButtonId;
}

} // namespace platform::ui
