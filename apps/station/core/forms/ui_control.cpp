/*
 * Holds the default agent handlers, each of which accepts the action, and the UIControl base,
 * which keeps an id, an agent and a rectangle. Ids come from a counter shared by every control.
 * keyFlags turns Qt buttons and modifiers into the flag bits the agent receives.
 */
#include "apps/station/core/forms/ui_control.h"

#include "shared/id_counter.h"

namespace KLV {

bool UIControlMsgAgent::onLButtonDown(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onLButtonUp(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onLButtonDblClk(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onRButtonDown(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onRButtonUp(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onMouseMove(UIControl*, uint32_t, int32_t, int32_t)
{
    return true;
}

bool UIControlMsgAgent::onNotify(UIControl*, intptr_t, intptr_t)
{
    return true;
}

namespace {
// One counter for all UIControl instances, atomic so ids can be taken from any thread.
std::atomic<int32_t> controlCounter{0};
}

UIControl::UIControl(int32_t id) : id_(takeId(id, controlCounter)) {}

bool UIControl::destroy()
{
    // The object is gone after this line; the caller must not use the pointer again.
    delete this;
    return true;
}

bool UIControl::show()
{
    QWidget::show();
    // raise() puts the control above its siblings, so a shown control is not hidden behind them.
    raise();
    return true;
}

bool UIControl::hide()
{
    QWidget::hide();
    return true;
}

bool UIControl::isValid() const
{
    return windowCreated_;
}

UIControlMsgAgent* UIControl::getAgent() const
{
    return agent_;
}

void UIControl::setAgent(UIControlMsgAgent* agent)
{
    agent_ = agent;
}

int32_t UIControl::getId() const
{
    return id_;
}

ControlRect UIControl::getRect() const
{
    return rect_;
}

void UIControl::setRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    rect_ = {x, y, width, height};
    // Before the window is created the rectangle is only stored.
    if (windowCreated_)
        move(x, y);
}

// Each button or modifier sets its own bit: the left button with Shift gives 0x01 | 0x04 = 0x05.
uint32_t UIControl::keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    uint32_t flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= 0x01;
    if (buttons & Qt::RightButton)
        flags |= 0x02;
    if (modifiers & Qt::ShiftModifier)
        flags |= 0x04;
    if (modifiers & Qt::ControlModifier)
        flags |= 0x08;
    if (buttons & Qt::MiddleButton)
        flags |= 0x10;
    return flags;
}

} // namespace KLV
