#pragma once

#include <QPoint>
#include <QSize>

class QScrollBar;
class QWidget;

namespace KLV {

// Scroll bars for a window laid out larger than the room it gets: the window takes at most the
// room, and the bars move its controls (they stay the window's own children, found by their ids)
// so that every part of the layout can be brought into view. GUI thread.
class LayoutScroller {
public:
    // The window's controls are laid out for the size it has now.
    explicit LayoutScroller(QWidget& window);
    LayoutScroller(const LayoutScroller&) = delete;
    LayoutScroller& operator=(const LayoutScroller&) = delete;

    // The window becomes the layout's size bounded by the room, with bars where the layout is
    // larger than what it shows.
    void fit(QSize room);
    QScrollBar* horizontalBar() const { return horizontal_; }
    QScrollBar* verticalBar() const { return vertical_; }

private:
    void scrollTo(QPoint offset);

    QWidget& window_;
    const QSize layout_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    QPoint offset_;
};

} // namespace KLV
