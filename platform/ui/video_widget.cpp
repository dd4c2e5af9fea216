#include "platform/ui/video_widget.h"

#include "platform/ui/gui_dispatcher.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace platform::ui {

class VideoWidget::Port : public CachedVideoWindow {
public:
    explicit Port(VideoWidget* widget) : guard_(widget), widget_(widget) {}
    void widgetGone() { detach(); }

protected:
    void requestRepaint() override
    {
        // The work runs on the GUI thread, and only while the widget still exists there.
        postToGui(guard_, [widget = widget_] { widget->update(); });
    }

private:
    const QPointer<QObject> guard_; // made on the GUI thread, only copied elsewhere
    VideoWidget* const widget_;
};

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent), port_(std::make_shared<Port>(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    cacheGeometry();
}

VideoWidget::~VideoWidget()
{
    port_->widgetGone();
}

std::shared_ptr<VideoWindowPort> VideoWidget::port() const
{
    return port_;
}

FrameCounts VideoWidget::frameCounts() const
{
    return port_->frameCounts();
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const FrameBuffer* frame = port_->latestFrame();
    if (frame == nullptr || frame->width() < 1 || frame->height() < 1) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QImage image(frame->bits(), frame->width(), frame->height(), frame->pitch(), QImage::Format_RGB32);
    painter.drawImage(rect(), image); // nearest neighbour when sizes differ (no smoothing hint)
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    cacheGeometry();
}

void VideoWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    cacheGeometry();
}

void VideoWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    cacheGeometry();
}

bool VideoWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(event);
}

bool VideoWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move)
        cacheGeometry();
    return QWidget::eventFilter(watched, event);
}

// Moves of the parents inside the top level and of the native window (the top level's client
// area) move this widget on the desktop too.
void VideoWidget::watchWindow()
{
    for (const QPointer<QWidget>& ancestor : watchedAncestors_)
        if (ancestor)
            ancestor->removeEventFilter(this);
    watchedAncestors_.clear();
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watchedAncestors_.emplace_back(ancestor);
    }

    QWindow* handle = window()->windowHandle();
    if (handle == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->disconnect(this);
    watchedWindow_ = handle;
    if (handle == nullptr)
        return;
    connect(handle, &QWindow::xChanged, this, [this] { cacheGeometry(); });
    connect(handle, &QWindow::yChanged, this, [this] { cacheGeometry(); });
    connect(handle, &QWindow::screenChanged, this, [this] { cacheGeometry(); });
}

void VideoWidget::cacheGeometry()
{
    port_->setClientSize(width(), height());
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    port_->setScreenPosition(topLeft.x(), topLeft.y());
    if (QScreen* display = screen()) {
        const QRect area = display->geometry();
        port_->setMonitor({{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
                           static_cast<int32_t>(QGuiApplication::screens().indexOf(display))});
        port_->setDisplayDepth(display->depth());
    }
}

} // namespace platform::ui
