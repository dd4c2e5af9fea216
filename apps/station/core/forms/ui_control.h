#pragma once

#include <QWidget>

#include <cstdint>

namespace KLV {

class UIControl;

// Receives the mouse actions of picture controls. flags are the mouse key flags (1 left, 2 right,
// 4 shift, 8 control, 16 middle button); x and y are in the control's client coordinates. The
// defaults do nothing and return true.
class UIControlMsgAgent {
public:
    virtual ~UIControlMsgAgent() = default;
    virtual bool onLButtonDown(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onLButtonUp(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onLButtonDblClk(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onRButtonDown(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onRButtonUp(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onMouseMove(UIControl* control, uint32_t flags, int32_t x, int32_t y);
    virtual bool onNotify(UIControl* control, intptr_t first, intptr_t second);
};

struct ControlRect {
    int32_t x, y, width, height;
};

// A control window of the program's own drawing, with an id and a rectangle in its parent's
// client coordinates. Note: show and hide are the control's own operations.
class UIControl : public QWidget {
public:
    // id 0 takes the next value of the class's counter.
    explicit UIControl(int32_t id);

    // Deletes the control with its window; not from inside the control's own handlers.
    virtual bool destroy();
    virtual bool show();
    virtual bool hide();
    // The control's window was created.
    virtual bool isValid() const;
    virtual UIControlMsgAgent* getAgent() const;
    virtual void setAgent(UIControlMsgAgent* agent);
    virtual int32_t getId() const;
    virtual ControlRect getRect() const;
    // Stores the rectangle; an existing window moves to x, y but keeps its size.
    virtual void setRect(int32_t x, int32_t y, int32_t width, int32_t height);

protected:
    void setWindowCreated() { windowCreated_ = true; }
    // The mouse key flags of an event, as the agent receives them.
    static uint32_t keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

private:
    UIControlMsgAgent* agent_ = nullptr;
    int32_t id_;
    ControlRect rect_{0, 0, 0, 0};
    bool windowCreated_ = false;
};

} // namespace KLV
