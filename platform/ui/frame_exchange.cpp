#include "platform/ui/frame_exchange.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::ui {

namespace {

constexpr uint32_t kBlack = 0xff000000u;

void fillRow(uint8_t* out, int32_t count, uint32_t colour)
{
    std::fill_n(reinterpret_cast<uint32_t*>(out), count, colour);
}

} // namespace

void FrameBuffer::resize(int32_t width, int32_t height)
{
    holdsPicture_ = false;
    if (width == width_ && height == height_ && pixels_.size() == static_cast<size_t>(width) * height)
        return;
    pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    width_ = width;
    height_ = height;
}

FrameSurface FrameBuffer::surface()
{
    if (pixels_.empty() || holdsPicture_)
        return {};
    return {reinterpret_cast<uint8_t*>(pixels_.data()), width_, height_, width_ * 4};
}

YuvFrameSurface FrameBuffer::resizeForPicture(int32_t width, int32_t height, const Rect& placement,
                                              int32_t pictureWidth, int32_t pictureHeight, bool fullRange)
{
    const int32_t lumaWidth = pictureWidth, lumaHeight = pictureHeight;
    const int32_t chromaWidth = (lumaWidth + 1) / 2, chromaHeight = (lumaHeight + 1) / 2;
    const int32_t strides[3] = {media::yuv420RowRoom(lumaWidth), media::yuv420RowRoom(chromaWidth),
                                media::yuv420RowRoom(chromaWidth)};
    const size_t lumaBytes = static_cast<size_t>(strides[0]) * static_cast<size_t>(lumaHeight);
    const size_t chromaBytes = static_cast<size_t>(strides[1]) * static_cast<size_t>(chromaHeight);
    // 32 bytes to spare after the last plane: the conversion may read that far past a row.
    const size_t words = (lumaBytes + 2 * chromaBytes + 32 + 3) / 4;
    if (pixels_.size() < words)
        pixels_.resize(words);
    width_ = width;
    height_ = height;
    holdsPicture_ = true;
    placement_ = placement;
    YuvFrameSurface surface;
    surface.width = lumaWidth;
    surface.height = lumaHeight;
    uint8_t* plane = reinterpret_cast<uint8_t*>(pixels_.data());
    for (int component = 0; component < 3; ++component) {
        surface.planes.plane[component] = plane;
        surface.planes.stride[component] = strides[component];
        picture_.plane[component] = plane;
        picture_.stride[component] = strides[component];
        plane += component == 0 ? lumaBytes : chromaBytes;
    }
    picture_.fullRange = fullRange;
    picture_.overreadable = true;
    scaled_ = lumaWidth != placement.width() || lumaHeight != placement.height();
    if (scaled_)
        scaler_.prepare(lumaWidth, lumaHeight, placement.width(), placement.height());
    return surface;
}

void FrameBuffer::copyTo(const Rect& part, uint8_t* out, int32_t pitch) const
{
    if (!holdsPicture_) {
        for (int32_t y = part.top; y < part.bottom; ++y)
            std::memcpy(out + int64_t{y - part.top} * pitch,
                        pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + part.left,
                        static_cast<size_t>(part.width()) * 4);
        return;
    }
    // The picture where the part overlaps it, black around.
    const Rect inside{std::max(part.left, placement_.left), std::max(part.top, placement_.top),
                      std::min(part.right, placement_.right), std::min(part.bottom, placement_.bottom)};
    const bool overlaps = inside.width() > 0 && inside.height() > 0;
    for (int32_t y = part.top; y < part.bottom; ++y) {
        uint8_t* row = out + int64_t{y - part.top} * pitch;
        if (!overlaps || y < inside.top || y >= inside.bottom) {
            fillRow(row, part.width(), kBlack);
            continue;
        }
        fillRow(row, inside.left - part.left, kBlack);
        fillRow(row + int64_t{inside.right - part.left} * 4, part.right - inside.right, kBlack);
    }
    if (!overlaps)
        return;
    const int32_t left = inside.left - placement_.left, top = inside.top - placement_.top;
    uint8_t* const to = out + int64_t{inside.top - part.top} * pitch + int64_t{inside.left - part.left} * 4;
    if (scaled_)
        scaler_.convert(picture_, left, top, inside.width(), inside.height(), to, pitch);
    else
        media::convertYuv420ToBgra(picture_, left, top, inside.width(), inside.height(), to, pitch);
}

uint32_t FrameBuffer::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    uint32_t shown = 0;
    copyTo({x, y, x + 1, y + 1}, reinterpret_cast<uint8_t*>(&shown), 4);
    return shown;
}

FrameSurface FrameExchange::beginFrame(int32_t width, int32_t height)
{
    clearsAtBegin_ = clears_.load();
    if (width < 1 || height < 1)
        return {};
    FrameBuffer& back = buffers_[back_]; // the drawer's own: no lock needed
    back.resize(width, height);
    return back.surface();
}

YuvFrameSurface FrameExchange::beginPictureFrame(int32_t width, int32_t height, const Rect& placement,
                                                 int32_t pictureWidth, int32_t pictureHeight, bool fullRange)
{
    clearsAtBegin_ = clears_.load();
    if (placement.left < 0 || placement.top < 0 || placement.right > width || placement.bottom > height ||
        placement.width() < 1 || placement.height() < 1 || pictureWidth < 1 || pictureHeight < 1 ||
        !media::convertsYuv420ToBgra())
        return {};
    // Scaled down on the drawing side, which reads the decoded picture while it is fresh; scaled up
    // as it is shown.
    return buffers_[back_].resizeForPicture(width, height, placement,
                                            std::min(pictureWidth, placement.width()),
                                            std::min(pictureHeight, placement.height()), fullRange);
}

bool FrameExchange::publish()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Drawn before a clear (an old picture), or for no one: never shown.
    if (offScreen_ || clearsAtBegin_ != clears_.load(std::memory_order_relaxed))
        return false;
    ++counts_.published;
    if (fresh_) // the pending frame is replaced unshown
        ++(now - pendingSince_ < refreshInterval_ ? counts_.tooBrief : counts_.overtaken);
    std::swap(back_, pending_);
    pendingSince_ = now;
    fresh_ = true;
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
        frontPainted_ = false;
    }
    return frontValid_ ? &buffers_[front_] : nullptr;
}

void FrameExchange::notePainted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!frontPainted_)
        ++counts_.painted;
    frontPainted_ = true;
}

void FrameExchange::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgetFrames();
}

void FrameExchange::setOffScreen(bool offScreen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (offScreen == offScreen_)
        return;
    offScreen_ = offScreen;
    forgetFrames();
}

void FrameExchange::setScreenRefreshRate(double hertz)
{
    if (!(hertz > 0))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    refreshInterval_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1 / hertz));
}

void FrameExchange::forgetFrames()
{
    fresh_ = false;
    frontValid_ = false;
    ++clears_;
}

FrameCounts FrameExchange::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

} // namespace platform::ui
