#include "platform/ui/video_widget.h"

#include "platform/ui/gui_dispatcher.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace platform::ui {

namespace {

// Writes the frame's pixels straight into the image the painter paints on (the window's backing
// store) when it is one of 32-bit pixels at one device pixel per pixel, the widget merely moved
// in it: only the rectangles of the region to paint, so nothing of other widgets is touched.
bool paintIntoDevice(QPainter& painter, const FrameBuffer& frame, const QRegion& region, const QRect& area)
{
    QPaintDevice* device = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached())
        return false;
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return false;
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    const QRegion clip = painter.paintEngine()->systemClip(); // device pixels; empty: none
    uint8_t* const bits = image->bits();
    const qsizetype pitch = image->bytesPerLine();
    const auto write = [&](const QRect& part) { // in device pixels
        if (part.isEmpty())
            return;
        const QRect inFrame = part.translated(-offset);
        frame.copyTo({inFrame.left(), inFrame.top(), inFrame.right() + 1, inFrame.bottom() + 1},
                     bits + part.top() * pitch + qsizetype{part.left()} * 4, static_cast<int32_t>(pitch));
    };
    for (const QRect& asked : region) {
        const QRect part = asked.intersected(area).translated(offset).intersected(image->rect());
        if (clip.isEmpty())
            write(part);
        else
            for (const QRect& allowed : clip)
                write(part.intersected(allowed));
    }
    return true;
}

// Painting into the window's backing store, which goes to the screen, rather than into a picture
// of the widget (a grab).
bool paintsTheWindow(const QPainter& painter, const QWidget& widget)
{
    QBackingStore* store = widget.window()->backingStore();
    return store != nullptr && painter.paintEngine() != nullptr &&
           painter.paintEngine()->paintDevice() == store->paintDevice();
}

} // namespace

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

void VideoWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const FrameBuffer* frame = port_->latestFrame();
    if (frame == nullptr || frame->width() < 1 || frame->height() < 1) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    paintFrame(painter, *frame, event->region());
    if (paintsTheWindow(painter, *this))
        port_->notePainted();
}

void VideoWidget::paintFrame(QPainter& painter, const FrameBuffer& frame, const QRegion& region)
{
    if (frame.width() == width() && frame.height() == height() &&
        paintIntoDevice(painter, frame, region, rect()))
        return;
    // Another device (a grab), or a frame of an old size: through an image of the frame.
    if (image_.width() != frame.width() || image_.height() != frame.height())
        image_ = QImage(frame.width(), frame.height(), QImage::Format_RGB32);
    frame.copyTo({0, 0, frame.width(), frame.height()}, image_.bits(),
                 static_cast<int32_t>(image_.bytesPerLine()));
    painter.drawImage(rect(), image_); // nearest neighbour when sizes differ (no smoothing hint)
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
    port_->setOffScreen(false);
}

// A picture from before the widget was hidden is never shown again: it would pass for live.
void VideoWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (isHidden()) {
        // Hidden itself (its stream stopped): the next stream's frames are shown once it is back.
        port_->invalidate();
    } else {
        // Hidden with its window (its tile left the layout): it waits for a frame drawn after it is
        // shown again.
        port_->setOffScreen(true);
    }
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
        port_->setScreenRefreshRate(display->refreshRate());
    }
}

} // namespace platform::ui
