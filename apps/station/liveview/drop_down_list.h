#pragma once

#include <QComboBox>

#include <functional>

namespace KLV {

// A drop-down list that tells its owner before its list drops down, so that the owner can fill it.
class DropDownList : public QComboBox {
public:
    using QComboBox::QComboBox;

    void setDropDownHandler(std::function<void()> handler) { onDropDown_ = std::move(handler); }
    void showPopup() override
    {
        if (onDropDown_)
            onDropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> onDropDown_;
};

} // namespace KLV
