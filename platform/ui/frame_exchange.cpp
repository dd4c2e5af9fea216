#include "platform/ui/frame_exchange.h"

#include <utility>

namespace platform::ui {

void FrameBuffer::resize(int32_t width, int32_t height)
{
    if (width == width_ && height == height_)
        return;
    pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    width_ = width;
    height_ = height;
}

FrameSurface FrameBuffer::surface()
{
    if (pixels_.empty())
        return {};
    return {reinterpret_cast<uint8_t*>(pixels_.data()), width_, height_, pitch()};
}

uint32_t FrameBuffer::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

FrameSurface FrameExchange::beginFrame(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return {};
    FrameBuffer& back = buffers_[back_]; // the drawer's own: no lock needed
    back.resize(width, height);
    return back.surface();
}

bool FrameExchange::publish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(back_, pending_);
    fresh_ = true;
    ++counts_.published;
    const bool wake = !wakePending_;
    wakePending_ = true;
    return wake;
}

const FrameBuffer* FrameExchange::takeLatest()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wakePending_ = false;
    if (fresh_) {
        std::swap(front_, pending_);
        fresh_ = false;
        frontValid_ = true;
        ++counts_.shown;
    }
    return frontValid_ ? &buffers_[front_] : nullptr;
}

void FrameExchange::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_ = false;
    frontValid_ = false;
}

FrameCounts FrameExchange::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

} // namespace platform::ui
