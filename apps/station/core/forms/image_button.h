#pragma once

#include "apps/station/core/forms/ui_control.h"

#include <array>
#include <string>

class Image;

namespace platform::ui {
class TimerSet;
}

enum ImageButtonState : int32_t {
    ButtonNormal = 0,
    ButtonPressed = 1,
    ButtonHover = 2,
    ButtonDisabled = 3,
    ButtonAlert = 4,
};

namespace KLV {

// A button drawn from pictures: name.gif normally, name_c.gif pressed, name_f.gif while the mouse
// is over it, name_d.gif disabled (each falling back to name.gif), name.gif and name_c.gif
// alternately every 200 ms in the alert state. Mouse actions go to the control's agent.
// Disabled is final. GUI thread only.
class ImageButton : public UIControl {
public:
    // A visible or hidden child button of parent; a negative width or height takes the
    // picture's. Null when the window cannot be created. id 0 takes the class's next id.
    static ImageButton* create(int32_t id, int32_t state, int32_t x, int32_t y, int32_t width, int32_t height,
                               QWidget* parent, const wchar_t* picturePath, bool visible);

    explicit ImageButton(int32_t id);
    ~ImageButton() override;

    virtual const wchar_t* getCaption() const;
    // Null keeps the caption.
    virtual void setCaption(const wchar_t* text);
    virtual void setCaptionRect(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual int32_t getState() const;
    virtual int32_t setState(int32_t state);
    virtual bool isDraggable() const;
    virtual void setDraggable(bool draggable);
    virtual bool isDragging() const;
    virtual void setDragging(bool dragging);
    virtual bool createWindow(const wchar_t* windowText, int32_t id, int32_t state, int32_t x, int32_t y,
                              int32_t width, int32_t height, QWidget* parent, const wchar_t* picturePath,
                              bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // The left button went down: remember the state to return to, show pressed, tell the agent.
    void leftButtonDown(QMouseEvent* event);

private:
    static constexpr int kPollTimer = 1;
    static constexpr int kPollIntervalMs = 200;

    void onTimer(int id);
    Image* pictureFor(int index);

    std::array<Image*, 5> pictures_{};
    std::wstring picturePath_;
    QPoint pressPoint_;
    wchar_t* caption_ = nullptr;
    QRect captionRect_;
    int32_t state_ = ButtonNormal;
    int32_t stateAfterPress_ = ButtonNormal;
    int32_t stateAfterHover_ = ButtonNormal;
    bool draggable_ = false;
    bool dragging_ = false;
    bool blink_ = false;
    platform::ui::TimerSet* timers_;
};

} // namespace KLV
