#pragma once

#include "platform/ui/video_window.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class QEvent;
class QObject;
class QWidget;

// One motion-detection rectangle that the operator places on the live picture with the mouse:
// dragging its inside moves it, dragging an edge or the bottom-right corner resizes it. The
// rectangle is kept in grid units, the grid being the picture's size, and mapped onto the window
// the picture fills. It watches the control's window while attached and acts only while editing;
// every event goes on to the window. The window thread edits; the decode thread sets the grid.
class MDWindow {
public:
    enum DragState : int32_t {
        kDragNone = 0,
        kDragMove = 1,
        kDragTop = 2,
        kDragBottom = 3,
        kDragLeft = 4,
        kDragRight = 5,
        kDragCorner = 9,
    };
    // A resized rectangle keeps at least this size.
    static constexpr int32_t kMinimumSize = 10;

    // Told of every change of the rectangle (in grid units) or of editing.
    using Changed = std::function<void(platform::ui::Rect area, bool editing)>;

    explicit MDWindow(Changed changed = {});
    ~MDWindow();
    MDWindow(const MDWindow&) = delete;
    MDWindow& operator=(const MDWindow&) = delete;

    // Watches window (reading its size); null stops watching. GUI thread.
    void attach(QWidget* window);

    bool editing() const { return editing_; }
    void setEditing(bool on);
    int32_t dragState() const;
    // x, y, width, height in grid units. Values are kept within 0..8192 (sizes at least 1); once a
    // grid applies (applied()) the rectangle is also cut to it and moved inside it.
    platform::ui::Rect area() const;
    void setArea(int32_t x, int32_t y, int32_t width, int32_t height);
    // The picture size; values below 1 are ignored. The rectangle is fitted into the new grid.
    void setGrid(int32_t width, int32_t height);
    // The rectangle in window pixels.
    platform::ui::Rect windowRect() const;
    // Set by each grid; cleared when the rectangle is set while no stream runs, so that it is
    // kept as given until the next stream's first picture brings the grid it is fitted into.
    bool applied() const { return applied_; }
    void setApplied(bool on) { applied_ = on; }
    void setClientSize(int32_t width, int32_t height);

    // The pointer at (x, y) in window pixels with the left button down: picks a handle when no
    // drag is under way, else applies the drag. The cursor to show when a handle was picked.
    std::optional<Qt::CursorShape> trackMouse(int32_t x, int32_t y);
    // The left button went up: the drag ends.
    void endDrag();

private:
    class Filter;
    friend class Filter;

    // Event of the watched window; never consumes it.
    void watch(QWidget& window, QEvent& event);
    DragState pickHandle(int64_t gx, int64_t gy) const;
    void applyDrag(int64_t gx, int64_t gy);
    void fitToGrid();
    void notify();

    const Changed changed_;
    QPointer<QObject> filter_;
    std::atomic<bool> editing_{false};
    std::atomic<bool> applied_{false};
    mutable std::mutex mutex_; // everything below
    DragState drag_ = kDragNone;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 50;
    int32_t height_ = 50;
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    int32_t gridWidth_ = 1;
    int32_t gridHeight_ = 1;
};
