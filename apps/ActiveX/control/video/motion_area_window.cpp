/*
 * Keeps one rectangle in grid units and edits it with the mouse through an event filter installed
 * on a watched window. The filter passes each event to watch. On a resize, watch updates the
 * client size. While editing, it feeds left-button moves to trackMouse and ends the drag on
 * left-button release. trackMouse turns window pixels into grid units, picks a handle on the first
 * move of a drag and applies it on later moves. Geometry and editing changes reach the Changed
 * callback through notify, which always runs after the mutex is released.
 */
#include "apps/ActiveX/control/video/motion_area_window.h"

#include "apps/ActiveX/control/video/decoder_output_format.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

namespace {

// Handle bounds around an edge, in grid units: from kOutside before it to kInside after it.
constexpr int64_t kOutside = 2;
// Worked example: for a rectangle at x 10, the left handle covers grid columns 8 to 13, and its
// inside starts at column 14.
constexpr int64_t kInside = 4;

bool within(int64_t value, int64_t from, int64_t to)
{
    // This is a half-open range, so to itself is excluded.
    return value >= from && value < to;
}

Qt::CursorShape cursorFor(MDWindow::DragState state)
{
    switch (state) {
    case MDWindow::kDragTop:
    case MDWindow::kDragBottom:
        return Qt::SizeVerCursor;
    case MDWindow::kDragLeft:
    case MDWindow::kDragRight:
        return Qt::SizeHorCursor;
    default:
        // Only kDragCorner reaches here from trackMouse, because kDragNone and kDragMove never ask
        // for a cursor.
        return Qt::SizeFDiagCursor;
    }
}

} // namespace

// Hands the watched window's events to the editor and lets every one go on.
class MDWindow::Filter : public QObject {
public:
    // The filter is parented to the watched window, so Qt deletes it with the window, and the
    // QPointer filter_ then reads null.
    Filter(MDWindow& owner, QWidget& window) : QObject(&window), owner_(owner), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_)
            owner_.watch(window_, *event);
        // Returning false lets the window handle the event as well.
        return false;
    }

private:
    MDWindow& owner_;
    QWidget& window_;
};

MDWindow::MDWindow(Changed changed) : changed_(std::move(changed)) {}

MDWindow::~MDWindow()
{
    // Removes the filter so that no event reaches this object after it is gone.
    attach(nullptr);
}

void MDWindow::attach(QWidget* window)
{
    // If the window already deleted the filter, the QPointer is null and this delete does nothing.
    delete filter_.data();
    if (window == nullptr)
        return;
    auto* filter = new Filter(*this, *window);
    window->installEventFilter(filter);
    filter_ = filter;
    // Takes the current size now, because only later Resize events update it.
    setClientSize(window->width(), window->height());
}

void MDWindow::watch(QWidget& window, QEvent& event)
{
    switch (event.type()) {
    case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent&>(event).size();
        setClientSize(size.width(), size.height());
        break;
    }
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<QMouseEvent&>(event);
        // The buttons must be exactly the left button, so a move with any other button also held
        // is ignored.
        if (editing_ && mouse.buttons() == Qt::LeftButton) {
            const QPoint point = mouse.position().toPoint();
            if (const std::optional<Qt::CursorShape> cursor = trackMouse(point.x(), point.y()))
                window.setCursor(*cursor);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (editing_ && static_cast<QMouseEvent&>(event).button() == Qt::LeftButton) {
            endDrag();
            window.setCursor(Qt::ArrowCursor);
        }
        break;
    default:
        break;
    }
}

void MDWindow::setEditing(bool on)
{
    // exchange returns the old value, so notify runs only when editing really changes.
    if (editing_.exchange(on) != on)
        notify();
}

int32_t MDWindow::dragState() const
{
    std::lock_guard lock(mutex_);
    return drag_;
}

platform::ui::Rect MDWindow::area() const
{
    std::lock_guard lock(mutex_);
    return {x_, y_, x_ + width_, y_ + height_};
}

void MDWindow::setArea(int32_t x, int32_t y, int32_t width, int32_t height)
{
    {
        std::lock_guard lock(mutex_);
        // Until a grid applies, these fixed limits are the only bounds on the rectangle.
        x_ = std::clamp(x, 0, kMaxPictureDimension);
        y_ = std::clamp(y, 0, kMaxPictureDimension);
        width_ = std::clamp(width, 1, kMaxPictureDimension);
        height_ = std::clamp(height, 1, kMaxPictureDimension);
        if (applied_)
            fitToGrid();
    }
    // notify runs outside the lock because it calls area(), which locks the same non-recursive
    // mutex.
    notify();
}

void MDWindow::setGrid(int32_t width, int32_t height)
{
    {
        std::lock_guard lock(mutex_);
        if (width >= 1)
            gridWidth_ = width;
        if (height >= 1)
            gridHeight_ = height;
        fitToGrid();
        applied_ = true;
    }
    notify();
}

platform::ui::Rect MDWindow::windowRect() const
{
    std::lock_guard lock(mutex_);
    const auto toWindow = [](int64_t units, int64_t pixels, int64_t grid) {
        // The product is 64-bit so units times pixels cannot overflow. Example: x 160 on a 640
        // grid in a 1280-pixel window gives 160*1280/640 = 320.
        return static_cast<int32_t>(units * pixels / grid);
    };
    const int32_t left = toWindow(x_, clientWidth_, gridWidth_);
    const int32_t top = toWindow(y_, clientHeight_, gridHeight_);
    return {left, top, left + toWindow(width_, clientWidth_, gridWidth_),
            top + toWindow(height_, clientHeight_, gridHeight_)};
}

void MDWindow::setClientSize(int32_t width, int32_t height)
{
    std::lock_guard lock(mutex_);
    clientWidth_ = std::max(width, 0);
    clientHeight_ = std::max(height, 0);
}

std::optional<Qt::CursorShape> MDWindow::trackMouse(int32_t x, int32_t y)
{
    {
        std::lock_guard lock(mutex_);
        // A window without a client area has no place for the pointer.
        if (clientWidth_ == 0 || clientHeight_ == 0)
            return std::nullopt;
        // The point is clamped to the client area and then scaled. Example: x 400 in an 800-pixel
        // window over a 640 grid gives 400*640/800 = 320.
        const int64_t gx = int64_t{std::clamp(x, 0, clientWidth_)} * gridWidth_ / clientWidth_;
        const int64_t gy = int64_t{std::clamp(y, 0, clientHeight_)} * gridHeight_ / clientHeight_;
        if (drag_ == kDragNone) {
            // The handle is fixed by the first move of a drag and kept until endDrag.
            drag_ = pickHandle(gx, gy);
            if (drag_ == kDragNone)
                return std::nullopt;
            // An edge or the corner is only picked on this move; moving starts at once.
            if (drag_ != kDragMove)
                return cursorFor(drag_);
        }
        // This runs on the first event of a move and on every later event of any drag.
        applyDrag(gx, gy);
    }
    notify();
    // There is no cursor change while dragging; the cursor set when the handle was picked stays.
    return std::nullopt;
}

void MDWindow::endDrag()
{
    std::lock_guard lock(mutex_);
    drag_ = kDragNone;
}

MDWindow::DragState MDWindow::pickHandle(int64_t gx, int64_t gy) const
{
    const int64_t right = int64_t{x_} + width_;
    const int64_t bottom = int64_t{y_} + height_;
    // The inside ranges leave out a kInside-wide band at each edge, and each edge band reaches
    // kOutside beyond the rectangle.
    const bool insideX = within(gx, x_ + kInside, right - kInside);
    const bool insideY = within(gy, y_ + kInside, bottom - kInside);
    const bool onTop = within(gy, y_ - kOutside, y_ + kInside);
    const bool onBottom = within(gy, bottom - kInside, bottom + kOutside);
    const bool onLeft = within(gx, x_ - kOutside, x_ + kInside);
    const bool onRight = within(gx, right - kInside, right + kOutside);
    // Where bands overlap, the checks run in order: inside, top, bottom, left, right, then
    // bottom-right. The top-left, top-right and bottom-left corners pick nothing.
    if (insideX && insideY)
        return kDragMove;
    if (insideX && onTop)
        return kDragTop;
    if (insideX && onBottom)
        return kDragBottom;
    if (onLeft && insideY)
        return kDragLeft;
    if (onRight && insideY)
        return kDragRight;
    if (onRight && onBottom)
        return kDragCorner;
    return kDragNone;
}

void MDWindow::applyDrag(int64_t gx, int64_t gy)
{
    const auto point = [](int64_t value) { return static_cast<int32_t>(value); };
    switch (drag_) {
    case kDragMove:
        // The size is cut to the grid first so the clamp range below cannot go negative; the
        // pointer becomes the rectangle's centre.
        width_ = std::min(width_, gridWidth_);
        height_ = std::min(height_, gridHeight_);
        x_ = std::clamp(point(gx) - width_ / 2, 0, gridWidth_ - width_);
        y_ = std::clamp(point(gy) - height_ / 2, 0, gridHeight_ - height_);
        break;
    case kDragTop: {
        const int32_t bottom = y_ + height_;
        // The bottom edge stays fixed. Example: bottom 100 and pointer 30 give height 70 and y 30.
        // A pointer below the bottom still leaves a height of kMinimumSize.
        height_ = std::max(bottom - point(gy), kMinimumSize);
        // The upper bound is held at 0 or more because the new height may exceed the grid.
        y_ = std::clamp(bottom - height_, 0, std::max(gridHeight_ - height_, 0));
        break;
    }
    case kDragLeft: {
        const int32_t right = x_ + width_;
        width_ = std::max(right - point(gx), kMinimumSize);
        x_ = std::clamp(right - width_, 0, std::max(gridWidth_ - width_, 0));
        break;
    }
    case kDragCorner:
    case kDragBottom:
    case kDragRight:
        // Corner sets both sizes, bottom sets only the height and right sets only the width, each
        // measured from the fixed top or left edge.
        if (drag_ != kDragRight)
            height_ = std::max(point(gy) - y_, kMinimumSize);
        if (drag_ != kDragBottom)
            width_ = std::max(point(gx) - x_, kMinimumSize);
        break;
    case kDragNone:
        break;
    }
}

void MDWindow::fitToGrid()
{
    // The size is cut first so that the position clamps below get a non-negative upper bound.
    width_ = std::min(width_, gridWidth_);
    height_ = std::min(height_, gridHeight_);
    x_ = std::clamp(x_, 0, gridWidth_ - width_);
    y_ = std::clamp(y_, 0, gridHeight_ - height_);
}

void MDWindow::notify()
{
    // The callback gets the area in grid units and the current editing flag.
    if (changed_)
        changed_(area(), editing_);
}
