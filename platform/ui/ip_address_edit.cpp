#include "platform/ui/ip_address_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace platform::ui {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        QLineEdit* field = new QLineEdit(this);
        // Only what can still become 0 to 255: "300" is refused as it is typed.
        field->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9]")), field));
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        layout->addWidget(field, 1);
        fields_[i] = field;
        // A full field moves on to the next one, as typing an address expects.
        if (i + 1 < fields_.size()) {
            QObject::connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                if (text.size() == 3)
                    fields_[i + 1]->setFocus();
            });
        }
    }
    setFocusProxy(fields_[0]);
}

void IpAddressEdit::setAddress(const Address& address)
{
    for (size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setText(QString::number(address[i]));
}

IpAddressEdit::Address IpAddressEdit::address() const
{
    Address address{};
    for (size_t i = 0; i < fields_.size(); ++i)
        address[i] = uint8_t(std::min(fields_[i]->text().toInt(), 255));
    return address;
}

void IpAddressEdit::clearAddress()
{
    for (QLineEdit* field : fields_)
        field->clear();
}

bool IpAddressEdit::isBlank() const
{
    for (const QLineEdit* field : fields_) {
        if (!field->text().isEmpty())
            return false;
    }
    return true;
}

} // namespace platform::ui
