/*
 * Turns the picture button into an on/off switch: on_ holds the truth and the state follows it,
 * pressed when on and normal when off. A left press flips on_ and then runs the base press, whose
 * setState goes through this mapping.
 */
#include "apps/station/core/forms/image_toggle.h"

#include "shared/id_counter.h"

#include <QMouseEvent>

#include <new>

namespace KLV {

ImageToggle* ImageToggle::create(int32_t id, int32_t state, int32_t x, int32_t y, int32_t width,
                                 int32_t height, QWidget* parent, const wchar_t* picturePath, bool visible,
                                 bool initiallyOn)
{
    static std::atomic<int32_t> counter{0};
    id = takeId(id, counter);
    auto* toggle = new (std::nothrow) ImageToggle(id);
    if (toggle && !toggle->createWindow(L"ImageToggle", id, state, x, y, width, height, parent, picturePath,
                                        visible, initiallyOn)) {
        toggle->destroy();
        return nullptr;
    }
    return toggle;
}

ImageToggle::ImageToggle(int32_t id) : ImageButton(id) {}

int32_t ImageToggle::setState(int32_t state)
{
    switch (state) {
    case ButtonNormal:
    case ButtonPressed:
        // Both 0 and 1 show the flag, so the base press's setState(ButtonPressed) shows off again
        // when the press turned the toggle off.
        return ImageButton::setState(on_ ? ButtonPressed : ButtonNormal);
    case ButtonDisabled:
        return ImageButton::setState(ButtonDisabled);
    default:
        return getState();
    }
}

bool ImageToggle::isOn() const
{
    return on_;
}

void ImageToggle::setOn(bool on)
{
    on_ = on;
    setState(on ? ButtonPressed : ButtonNormal);
}

bool ImageToggle::createWindow(const wchar_t* windowText, int32_t id, int32_t state, int32_t x, int32_t y,
                               int32_t width, int32_t height, QWidget* parent, const wchar_t* picturePath,
                               bool visible, bool initiallyOn)
{
    if (!ImageButton::createWindow(windowText, id, state, x, y, width, height, parent, picturePath, visible))
        return false;
    // setOn goes through the mapping, so a window created disabled stays disabled with its on flag
    // stored.
    setOn(initiallyOn);
    return true;
}

void ImageToggle::mousePressEvent(QMouseEvent* event)
{
    if (getState() == ButtonDisabled || event->button() != Qt::LeftButton)
        return;
    on_ = !on_;
    leftButtonDown(event);
}

// Releases do nothing, so the state set by the press stays until the next press.
void ImageToggle::mouseReleaseEvent(QMouseEvent*) {}

void ImageToggle::mouseDoubleClickEvent(QMouseEvent*) {}

void ImageToggle::mouseMoveEvent(QMouseEvent*) {}

} // namespace KLV
