#pragma once

#include "apps/station/core/forms/image_button.h"

namespace KLV {

// A picture button that flips between off (name.gif) and on (name_c.gif) each time the left
// button goes down; it has no hover and ignores the other mouse actions.
class ImageToggle : public ImageButton {
public:
    static ImageToggle* create(int32_t id, int32_t state, int32_t x, int32_t y, int32_t width, int32_t height,
                               QWidget* parent, const wchar_t* picturePath, bool visible, bool initiallyOn);

    explicit ImageToggle(int32_t id);

    // 0 and 1 show the on flag, 3 disables for good, 2 and 4 are ignored.
    int32_t setState(int32_t state) override;
    virtual bool isOn() const;
    virtual void setOn(bool on);
    virtual bool createWindow(const wchar_t* windowText, int32_t id, int32_t state, int32_t x, int32_t y,
                              int32_t width, int32_t height, QWidget* parent, const wchar_t* picturePath,
                              bool visible, bool initiallyOn);
    using ImageButton::createWindow;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool on_ = false;
};

} // namespace KLV
