#pragma once

#include "platform/ui/video_window.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

class QPainter;

namespace platform::ui {

// The viewer widget that live video is shown in. Renderers draw through its port() from any
// thread; the widget paints the newest finished frame on its next paint event, stretched to
// its size, and black while it has none. Hidden, it forgets its frames, so that a picture from
// before is never shown as live. The port stays safe to use after the widget is gone.
class VideoWidget : public QWidget {
public:
    explicit VideoWidget(QWidget* parent = nullptr);
    ~VideoWidget() override;

    std::shared_ptr<VideoWindowPort> port() const;
    // The frames presented to the widget and what became of them: painted into the window, or
    // replaced by a newer frame before a paint.
    FrameCounts frameCounts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Port;

    void paintFrame(QPainter& painter, const FrameBuffer& frame, const QRegion& region);
    void watchWindow();
    void cacheGeometry();

    std::shared_ptr<Port> port_;
    QImage image_; // the frame as an image where it cannot be written into the device
    QPointer<QWindow> watchedWindow_;
    std::vector<QPointer<QWidget>> watchedAncestors_;
};

} // namespace platform::ui
