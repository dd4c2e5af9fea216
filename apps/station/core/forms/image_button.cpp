/*
 * Implements a picture button whose state picks the picture that paints it and whose mouse
 * handlers move it between states and report to the control's agent. The base picture is loaded in
 * createWindow, and each state's variant on its first paint, falling back to the base file. One
 * 200 ms poll timer serves two uses: in the alert state it alternates the blink flag, and after
 * hovering it watches for the cursor leaving so the remembered state can be restored. setState is
 * virtual, so the handlers' state changes pass through a subclass's mapping.
 */
#include "apps/station/core/forms/image_button.h"

#include "apps/station/core/forms/image.h"
#include "platform/ui/control_id.h"
#include "platform/ui/timer_set.h"
#include "shared/id_counter.h"
#include "shared/text_helpers.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <new>

namespace KLV {

namespace {

// Indexed by the states 0 to 3; the alert state borrows entries 0 and 1.
constexpr const wchar_t* kStateSuffix[] = {L"", L"_c", L"_f", L"_d"};

// name.gif with suffix before its last full stop; empty for a path without one.
std::wstring variantPath(const std::wstring& path, const wchar_t* suffix)
{
    // ok.gif with _c gives ok_c.gif; only the last full stop counts, so a.b.gif gives a.b_c.gif.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    return path.substr(0, dot) + suffix + path.substr(dot);
}

} // namespace

ImageButton* ImageButton::create(int32_t id, int32_t state, int32_t x, int32_t y, int32_t width,
                                 int32_t height, QWidget* parent, const wchar_t* picturePath, bool visible)
{
    static std::atomic<int32_t> counter{0};
    id = takeId(id, counter);
    auto* button = new (std::nothrow) ImageButton(id);
    // A failed creation hands the object to destroy() and returns null; a failed allocation
    // returns null directly.
    if (button &&
        !button->createWindow(L"ImageButton", id, state, x, y, width, height, parent, picturePath, visible)) {
        button->destroy();
        return nullptr;
    }
    return button;
}

ImageButton::ImageButton(int32_t id)
    : UIControl(id), timers_(new platform::ui::TimerSet([this](int timerId) { onTimer(timerId); }, this))
{
}

ImageButton::~ImageButton()
{
    // Pictures are created lazily, so slots may still be null.
    for (Image* picture : pictures_) {
        if (picture)
            picture->release();
    }
    delete[] caption_;
}

const wchar_t* ImageButton::getCaption() const
{
    return caption_;
}

void ImageButton::setCaption(const wchar_t* text)
{
    // Only a non-null result is stored, so a null from replaceWideString leaves the old caption in
    // place.
    if (wchar_t* replaced = replaceWideString(caption_, text))
        caption_ = replaced;
}

void ImageButton::setCaptionRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    captionRect_ = QRect(x, y, width, height);
}

int32_t ImageButton::getState() const
{
    return state_;
}

int32_t ImageButton::setState(int32_t state)
{
    // Once disabled the state never changes, and setting the current state again neither repaints
    // nor touches the timer.
    if (state_ == ButtonDisabled || state_ == state)
        return state_;
    // Leaving alert stops the timer and entering it starts it; other transitions leave the timer
    // alone, so a hover's poll keeps running.
    if (state_ == ButtonAlert && state != ButtonAlert)
        timers_->stop(kPollTimer);
    if (state == ButtonAlert && state_ != ButtonAlert)
        timers_->set(kPollTimer, kPollIntervalMs);
    state_ = state;
    // Repaints only once the window exists, so an early setState just stores the value.
    if (isValid())
        repaint();
    return state_;
}

bool ImageButton::isDraggable() const
{
    return draggable_;
}

void ImageButton::setDraggable(bool draggable)
{
    draggable_ = draggable;
}

bool ImageButton::isDragging() const
{
    return dragging_;
}

void ImageButton::setDragging(bool dragging)
{
    dragging_ = dragging;
}

bool ImageButton::createWindow(const wchar_t* windowText, int32_t id, int32_t state, int32_t x, int32_t y,
                               int32_t width, int32_t height, QWidget* parent, const wchar_t* picturePath,
                               bool visible)
{
    state_ = state;
    // An empty path leaves no picture, so a negative width or height becomes 0 and paint draws
    // only the caption.
    if (!isEmptyWide(picturePath)) {
        picturePath_ = picturePath;
        if (!pictures_[0])
            pictures_[0] = Image::create(0);
        if (!pictures_[0])
            return false;
        // A failed load leaves the picture empty with width 0, which the size fallback below and
        // paintEvent both treat as no picture.
        pictures_[0]->load(picturePath, ImageFileGif);
    }
    if (width < 0)
        width = pictures_[0] ? pictures_[0]->getWidth() : 0;
    if (height < 0)
        height = pictures_[0] ? pictures_[0]->getHeight() : 0;
    setRect(x, y, width, height);
    // The caption rectangle starts as the whole button, in the button's own coordinates.
    setCaptionRect(0, 0, width, height);

    setParent(parent);
    setWindowTitle(QString::fromWCharArray(windowText ? windowText : L""));
    platform::ui::setControlId(this, id);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    setGeometry(x, y, width, height);
    setVisible(visible);
    setWindowCreated();
    return true;
}

Image* ImageButton::pictureFor(int index)
{
    Image*& picture = pictures_[index];
    // A loaded picture is reused; slot 0 is returned as createWindow left it, even when empty, and
    // is never loaded here.
    if ((picture && picture->getBits()) || index == 0)
        return picture;
    const std::wstring variant = variantPath(picturePath_, kStateSuffix[index]);
    if (variant.empty())
        return nullptr;
    if (!picture)
        picture = Image::create(0);
    // A missing variant falls back to the base file; if both fail the slot stays empty and the
    // next paint tries again.
    if (picture && !picture->load(variant.c_str(), ImageFileGif))
        picture->load(picturePath_.c_str(), ImageFileGif);
    return picture;
}

void ImageButton::paintEvent(QPaintEvent*)
{
    // Alert alternates between the normal and pressed pictures with the blink flag; other states
    // use their own index.
    const int index = state_ == ButtonAlert ? (blink_ ? 1 : 0) : state_;
    // States outside 0 to 3 paint nothing, not even the caption.
    if (index < 0 || index > ButtonDisabled)
        return;
    QPainter painter(this);
    Image* picture = pictureFor(index);
    if (picture && picture->getWidth() > 0) {
        // The picture is stretched to the button's current size on each paint, so a resized button
        // needs no reload.
        picture->setDrawRect(0, 0, width(), height());
        drawImage(&painter, picture);
    }
    if (caption_) {
        QFont font;
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(10);
        painter.setFont(font);
        painter.drawText(captionRect_, Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromWCharArray(caption_));
    }
}

void ImageButton::leftButtonDown(QMouseEvent* event)
{
    // A press during alert returns to normal on release, ending the alert.
    stateAfterPress_ = state_ == ButtonAlert ? ButtonNormal : state_;
    setState(ButtonPressed);
    dragging_ = draggable_;
    // The press point, in button coordinates, is the grab offset that mouseMoveEvent subtracts
    // while dragging.
    pressPoint_ = event->position().toPoint();
    if (UIControlMsgAgent* agent = getAgent())
        agent->onLButtonDown(this, keyFlags(event->buttons(), event->modifiers()), pressPoint_.x(),
                             pressPoint_.y());
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    if (state_ == ButtonDisabled)
        return;
    const QPoint at = event->position().toPoint();
    const uint32_t flags = keyFlags(event->buttons(), event->modifiers());
    // Only the left and right buttons act; a right press only reaches the agent and leaves the
    // state alone.
    if (event->button() == Qt::LeftButton)
        leftButtonDown(event);
    else if (event->button() == Qt::RightButton && getAgent())
        getAgent()->onRButtonDown(this, flags, at.x(), at.y());
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (state_ == ButtonDisabled)
        return;
    const QPoint at = event->position().toPoint();
    const uint32_t flags = keyFlags(event->buttons(), event->modifiers());
    if (event->button() == Qt::LeftButton) {
        if (draggable_)
            dragging_ = false;
        // The state from before the press returns: Hover if the press came while hovering, Normal
        // after an alert.
        setState(stateAfterPress_);
        if (getAgent())
            getAgent()->onLButtonUp(this, flags, at.x(), at.y());
    } else if (event->button() == Qt::RightButton && getAgent()) {
        getAgent()->onRButtonUp(this, flags, at.x(), at.y());
    }
}

void ImageButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (state_ == ButtonDisabled || event->button() != Qt::LeftButton || !getAgent())
        return;
    const QPoint at = event->position().toPoint();
    getAgent()->onLButtonDblClk(this, keyFlags(event->buttons(), event->modifiers()), at.x(), at.y());
}

void ImageButton::mouseMoveEvent(QMouseEvent* event)
{
    // Moves are ignored during alert, so hovering does not interrupt the blinking.
    if (state_ == ButtonDisabled || state_ == ButtonAlert)
        return;
    const QPoint at = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && draggable_) {
        // Keeps the grab point under the cursor: grabbed at (5,5) and moved to (105,55) in the
        // parent, the top left becomes (100,50).
        const QPoint topLeft = mapToParent(at) - pressPoint_;
        setRect(topLeft.x(), topLeft.y(), width(), height());
        show();
    } else {
        // Each move restarts the poll that notices when the cursor has left; the state before the
        // first hover is kept for that return.
        timers_->set(kPollTimer, kPollIntervalMs);
        if (state_ != ButtonHover)
            stateAfterHover_ = state_;
        setState(ButtonHover);
    }
    if (getAgent())
        getAgent()->onMouseMove(this, keyFlags(event->buttons(), event->modifiers()), at.x(), at.y());
}

void ImageButton::onTimer(int id)
{
    if (id != kPollTimer)
        return;
    if (state_ == ButtonPressed || state_ == ButtonHover) {
        // The leave check is skipped while dragging, because the button follows the cursor then.
        if (!dragging_ && !rect().contains(mapFromGlobal(QCursor::pos()))) {
            timers_->stop(kPollTimer);
            setState(stateAfterHover_);
        }
    }
    if (state_ == ButtonPressed || state_ == ButtonHover || state_ == ButtonAlert) {
        // The blink flag changes in pressed and hover too, but only the alert state's picture
        // depends on it.
        blink_ = !blink_;
        if (isValid())
            repaint();
    }
}

} // namespace KLV
