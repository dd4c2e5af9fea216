#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

namespace platform::ui {

// An IPv4 address control: four fields of 0 to 255 separated by dots. GUI thread only.
class IpAddressEdit : public QWidget {
public:
    using Address = std::array<uint8_t, 4>;

    explicit IpAddressEdit(QWidget* parent = nullptr);

    void setAddress(const Address& address);
    // The four fields, first octet first; a blank field reads 0.
    Address address() const;
    // Blanks all four fields.
    void clearAddress();
    bool isBlank() const;
    QLineEdit* field(int index) const { return fields_[size_t(index)]; }

private:
    std::array<QLineEdit*, 4> fields_{};
};

} // namespace platform::ui
