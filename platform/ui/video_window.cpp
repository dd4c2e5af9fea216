#include "platform/ui/video_window.h"

namespace platform::ui {

Rect CachedVideoWindow::clientRect() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {0, 0, width_, height_};
}

Rect CachedVideoWindow::screenRect() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {left_, top_, left_ + width_, top_ + height_};
}

MonitorInfo CachedVideoWindow::monitor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return monitor_;
}

int32_t CachedVideoWindow::displayDepth() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_;
}

bool CachedVideoWindow::takeMoved()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool moved = moved_;
    moved_ = false;
    return moved;
}

void CachedVideoWindow::invalidate()
{
    frames_.clear();
    requestRepaint();
}

FrameSurface CachedVideoWindow::beginFrame(int32_t width, int32_t height)
{
    if (isDetached())
        return {};
    return frames_.beginFrame(width, height);
}

YuvFrameSurface CachedVideoWindow::beginPictureFrame(int32_t width, int32_t height, const Rect& placement,
                                                     int32_t pictureWidth, int32_t pictureHeight,
                                                     bool fullRange)
{
    if (isDetached())
        return {};
    return frames_.beginPictureFrame(width, height, placement, pictureWidth, pictureHeight, fullRange);
}

void CachedVideoWindow::present()
{
    if (isDetached())
        return;
    if (frames_.publish())
        requestRepaint();
}

void CachedVideoWindow::setClientSize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (detached_)
        return;
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
}

void CachedVideoWindow::setScreenPosition(int32_t left, int32_t top)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (positioned_ && (left != left_ || top != top_))
        moved_ = true;
    left_ = left;
    top_ = top;
    positioned_ = true;
}

void CachedVideoWindow::setMonitor(const MonitorInfo& monitor)
{
    std::lock_guard<std::mutex> lock(mutex_);
    monitor_ = monitor;
}

void CachedVideoWindow::setDisplayDepth(int32_t bits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    depth_ = bits;
}

bool CachedVideoWindow::isDetached() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return detached_;
}

void CachedVideoWindow::detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    detached_ = true;
    width_ = 0;
    height_ = 0;
}

} // namespace platform::ui
