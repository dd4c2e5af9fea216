/*
 * Gives a window whose layout is larger than its room a pair of scroll bars. fit bounds the window
 * to the room and places, sizes and shows the bars, while any bar movement calls scrollTo.
 * scrollTo shifts every direct child control by the change in offset, so offset_ always records
 * how far the controls sit from their laid-out place.
 */
#include "apps/station/recording/playback/layout_scroller.h"

#include <QScrollBar>
#include <QStyle>
#include <QWidget>

namespace KLV {

LayoutScroller::LayoutScroller(QWidget& window)
    : window_(window), layout_(window.size()), horizontal_(new QScrollBar(Qt::Horizontal, &window)),
      vertical_(new QScrollBar(Qt::Vertical, &window))
{
    // Both bars start hidden, and a change to either bar scrolls to the pair's current values.
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->hide();
        QObject::connect(bar, &QScrollBar::valueChanged,
                         [this] { scrollTo(QPoint(horizontal_->value(), vertical_->value())); });
    }
}

void LayoutScroller::fit(QSize room)
{
    const QSize size = layout_.boundedTo(room);
    const int extent = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window_);
    // A bar takes room from the view, which may make the other bar needed too.
    QSize view = size;
    bool wide = false;
    bool tall = false;
    // Two passes settle the case where one bar forces the other: with layout 800x600, room 790x600
    // and extent 16, pass one finds only wide (view 790x584) and pass two then finds tall too
    // (view 774x584).
    for (int pass = 0; pass < 2; ++pass) {
        wide = layout_.width() > view.width();
        tall = layout_.height() > view.height();
        view = QSize(size.width() - (tall ? extent : 0), size.height() - (wide ? extent : 0));
    }
    window_.setFixedSize(size);
    horizontal_->setGeometry(0, view.height(), view.width(), extent);
    // The range is the part of the layout that doesn't fit, 0 when it fits entirely.
    horizontal_->setRange(0, std::max(layout_.width() - view.width(), 0));
    horizontal_->setPageStep(view.width());
    horizontal_->setVisible(wide);
    vertical_->setGeometry(view.width(), 0, extent, view.height());
    vertical_->setRange(0, std::max(layout_.height() - view.height(), 0));
    vertical_->setPageStep(view.height());
    vertical_->setVisible(tall);
    for (QScrollBar* bar : {horizontal_, vertical_})
        bar->raise();
    // Reapplies the bar values after the new ranges may have clamped them.
    scrollTo(QPoint(horizontal_->value(), vertical_->value()));
}

void LayoutScroller::scrollTo(QPoint offset)
{
    // The controls move opposite to the offset: scrolling 30 pixels right moves each control 30
    // pixels left.
    const QPoint step = offset_ - offset;
    if (step.isNull())
        return;
    for (QWidget* child : window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The bars and any child that is a window of its own are left in place.
        if (child != horizontal_ && child != vertical_ && !child->isWindow())
            child->move(child->pos() + step);
    }
    offset_ = offset;
}

} // namespace KLV
