#include "apps/station/core/forms/tabs.h"

#include "apps/station/core/forms/form.h"
#include "platform/ui/control_id.h"
#include "shared/id_counter.h"

#include <QTabBar>

#include <algorithm>

namespace KLV {

namespace {

constexpr int kDisplayMargin = 2;

// All tabs as wide as the widest one while they fit side by side; else each as wide as its own
// text, and when even that does not fit, the room shared out evenly. The tabs never need
// scroll arrows, which would hide the first or the last ones.
class FixedWidthTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        int widest = 0, total = 0;
        for (int i = 0; i < count(); ++i) {
            const int width = QTabBar::tabSizeHint(i).width();
            widest = std::max(widest, width);
            total += width;
        }
        const int room = width();
        if (room <= 0 || widest * count() <= room)
            size.setWidth(widest);
        else if (total > room)
            size.setWidth(room / count());
        return size;
    }
};

} // namespace

Tabs* Tabs::create(int32_t id, const QRect& rect, QWidget* parent)
{
    static std::atomic<int32_t> counter{0};
    auto* tabs = new Tabs(takeId(id, counter), parent);
    tabs->setGeometry(rect);
    tabs->setVisible(true);
    return tabs;
}

Tabs::Tabs(int32_t id, QWidget* parent) : QWidget(parent), id_(id), tabBar_(new FixedWidthTabBar(this))
{
    platform::ui::setControlId(this, id);
    tabBar_->setExpanding(false);
    tabBar_->setUsesScrollButtons(false);
    tabBar_->setElideMode(Qt::ElideRight);
}

bool Tabs::destroyAll()
{
    for (const auto& [number, page] : pages_)
        page->close();
    pages_.clear();
    delete this;
    return true;
}

bool Tabs::isValid() const
{
    return true;
}

QWidget* Tabs::pageHost()
{
    return parentWidget() ? parentWidget() : this;
}

QRect Tabs::displayArea() const
{
    const int top = tabBar_->sizeHint().height();
    const QRect area(kDisplayMargin, top + kDisplayMargin, width() - 2 * kDisplayMargin,
                     height() - top - 2 * kDisplayMargin);
    return parentWidget() ? area.translated(pos()) : area;
}

bool Tabs::addPage(Form* page)
{
    if (!page)
        return false;
    // Numbers follow the tabs, which stay when a page is removed, so a number is never reused.
    pages_[++lastNumber_] = page;
    ++pageCount_;
    tabBar_->addTab(page->windowTitle());
    tabBar_->resize(width(), tabBar_->sizeHint().height());
    // Pages live beside the control, in its parent, so that a removed page outlives the control.
    if (page->parentWidget() != pageHost())
        page->setParent(pageHost());
    page->setGeometry(displayArea());
    page->raise();
    page->QWidget::hide();
    return true;
}

Form* Tabs::removePage(int32_t number)
{
    const auto found = pages_.find(number);
    if (found == pages_.end())
        return nullptr;
    Form* page = found->second;
    pages_.erase(found);
    --pageCount_;
    return page;
}

bool Tabs::showPage(int32_t number)
{
    if (number == 0)
        number = currentPage_;
    const auto shown = pages_.find(number);
    if (shown == pages_.end())
        return false;
    const QRect area = displayArea();
    for (const auto& [pageNumber, page] : pages_) {
        if (pageNumber != number) {
            page->setGeometry(area);
            page->QWidget::hide();
        }
    }
    shown->second->setGeometry(area);
    shown->second->raise();
    shown->second->QWidget::show();
    currentPage_ = number;
    return true;
}

int32_t Tabs::getId() const
{
    return id_;
}

int32_t Tabs::getPageCount() const
{
    return pageCount_;
}

void Tabs::resizeEvent(QResizeEvent* event)
{
    tabBar_->resize(width(), tabBar_->sizeHint().height());
    QWidget::resizeEvent(event);
}

} // namespace KLV
