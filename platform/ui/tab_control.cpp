#include "platform/ui/tab_control.h"

#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

namespace platform::ui {

namespace {
constexpr int kFrameWidth = 2;
}

TabControl::TabControl(QWidget* parent) : QWidget(parent), tabBar_(new QTabBar(this))
{
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    QObject::connect(tabBar_, &QTabBar::currentChanged, this, [this](int chosen) {
        const int leaving = shownIndex_;
        shownIndex_ = chosen;
        if (settingFromProgram_ || leaving < 0)
            return;
        if (onChanging_)
            onChanging_(leaving);
        if (onChanged_)
            onChanged_(chosen);
    });
    placeTabBar();
}

int TabControl::insertItem(int index, const std::wstring& text)
{
    settingFromProgram_ = true;
    const int inserted = tabBar_->insertTab(index, QString::fromStdWString(text));
    settingFromProgram_ = false;
    placeTabBar();
    return inserted;
}

int TabControl::itemCount() const
{
    return tabBar_->count();
}

std::wstring TabControl::itemText(int index) const
{
    return tabBar_->tabText(index).toStdWString();
}

int TabControl::currentIndex() const
{
    return tabBar_->currentIndex();
}

void TabControl::setCurrentIndex(int index)
{
    settingFromProgram_ = true;
    tabBar_->setCurrentIndex(index);
    settingFromProgram_ = false;
}

QRect TabControl::displayArea() const
{
    const int top = tabBar_->sizeHint().height();
    return QRect(0, top, width(), height() - top)
        .adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
}

void TabControl::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = displayArea().adjusted(-kFrameWidth, -kFrameWidth, kFrameWidth, kFrameWidth);
    frame.tabBarSize = tabBar_->sizeHint();
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

void TabControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTabBar();
}

void TabControl::placeTabBar()
{
    const QSize hint = tabBar_->sizeHint();
    tabBar_->setGeometry(0, 0, std::min(hint.width(), width()), hint.height());
}

} // namespace platform::ui
