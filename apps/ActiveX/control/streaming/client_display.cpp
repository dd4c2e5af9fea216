// MediaClient: display operations and statistics.
#include "apps/ActiveX/control/streaming/media_client.h"

#include "apps/ActiveX/control/video/painter.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>

bool MediaClient::setJitterBufTime(int32_t ms)
{
    // Positive values outside 150 to 500 are refused and change nothing, while zero and negative
    // values are accepted; for example, 100 fails and 200 succeeds.
    if (ms > 0 && (ms < 150 || ms > 500))
        return false;
    jitterBufTimeMs_ = ms;
    // The delay is in microseconds and never negative, and the value is widened before the
    // multiply: 200 gives 200000, while -5 keeps -5 as the jitter time but sets a delay of 0.
    timing_.delay = int64_t{std::max(ms, 0)} * 1000;
    return true;
}

bool MediaClient::zoom(int32_t step, int32_t x, int32_t y)
{
    std::lock_guard draw(drawLock_);
    // Zooming needs a painter, a video queue and a viewer; if any one is missing, nothing changes
    // and the result is false.
    if (!painter_ || !videoQueue_ || !viewer_)
        return false;
    return painter_->zoomAt(step, x, y);
}

void MediaClient::clearPicture()
{
    std::lock_guard draw(drawLock_);
    if (painter_)
        painter_->clearPicture();
}

bool MediaClient::pan(int32_t dx, int32_t dy)
{
    std::lock_guard draw(drawLock_);
    // A redraw follows only a pan that the painter accepted.
    if (!painter_ || !painter_->pan(dx, dy))
        return false;
    painter_->redraw();
    return true;
}

bool MediaClient::resetZoom()
{
    std::lock_guard draw(drawLock_);
    return painter_ && painter_->resetView();
}

bool MediaClient::isZoomed()
{
    std::lock_guard draw(drawLock_);
    // Only a zoom above 100 counts as zoomed.
    return painter_ && painter_->getZoom() > 100;
}

bool MediaClient::canZoomIn()
{
    std::lock_guard draw(drawLock_);
    return painter_ && painter_->getZoom() < painter_->getZoomLimit();
}

bool MediaClient::setZoomInLimit(int32_t percent)
{
    std::lock_guard draw(drawLock_);
    return painter_ && painter_->setZoomLimit(percent);
}

int32_t MediaClient::zoomInLimit()
{
    std::lock_guard draw(drawLock_);
    // Without a painter, the limit reads 100, the same value that isZoomed treats as not zoomed.
    return painter_ ? painter_->getZoomLimit() : 100;
}

void MediaClient::setRotation(int32_t degrees)
{
    std::lock_guard draw(drawLock_);
    // The rotation is stored and passed to the painter only while playing; otherwise the call just
    // redraws, and rotation() keeps returning the old value.
    if (playing_) {
        rotation_ = degrees;
        if (painter_)
            painter_->setRotation(degrees);
    }
    if (painter_)
        painter_->redraw();
}

int32_t MediaClient::rotation()
{
    return rotation_;
}

void MediaClient::setMirrorFlags(int32_t flags)
{
    std::lock_guard draw(drawLock_);
    mirrorFlags_ = flags;
    if (painter_) {
        painter_->setMirrorFlags(flags);
        painter_->redraw();
    }
}

int32_t MediaClient::mirrorFlags()
{
    return mirrorFlags_;
}

void MediaClient::setEnableOverlay(bool on)
{
    std::lock_guard draw(drawLock_);
    enableOverlay_ = on;
    if (painter_)
        painter_->setOverlayAllowed(on);
}

bool MediaClient::enableOverlay()
{
    std::lock_guard draw(drawLock_);
    // With a painter, its own state answers; without one, the stored flag does.
    return painter_ ? painter_->isOverlayAllowed() : enableOverlay_.load();
}

int32_t MediaClient::getPixel(int32_t x, int32_t y)
{
    std::lock_guard lock(mainLock_);
    // Without a video queue the result is -1, the same value the queue gives for a point outside
    // the picture.
    return videoQueue_ ? videoQueue_->pixelAt(x, y) : -1;
}

int32_t MediaClient::expectedRenderDelay()
{
    std::lock_guard lock(mainLock_);
    return videoQueue_ ? videoQueue_->expectedRenderDelay() : 0;
}

namespace {

// Turns a count over the last seconds into a count per second, losing no increment made meanwhile.
// A count that is not zero stays so: the health check takes a video count of zero for a second
// without pictures, which a camera sending a picture every few seconds would otherwise have in
// every cycle that came late.
void perSecond(std::atomic<int32_t>& counter, double seconds)
{
    int32_t value = counter.load();
    const auto rate = [&] {
        // For example, 3 over 2.0 s rounds to 2, while 1 over 5 s rounds to 0 and is raised to 1.
        return value == 0 ? 0 : std::max(1, static_cast<int32_t>(std::lround(value / seconds)));
    };
    // If another thread changes the counter after the load, the failed exchange reloads value, and
    // the rate is computed again from the newer count.
    while (!counter.compare_exchange_weak(value, rate())) {
    }
}

} // namespace

double MediaClient::updateStatistics()
{
    // The clock is read in microseconds, so dividing by 1000 gives milliseconds, the unit that the
    // tick fields hold.
    const int64_t now = clock_.now() / 1000;
    uint32_t drawn = 0;
    {
        std::lock_guard lock(mainLock_);
        drawn = videoQueue_ ? videoQueue_->drawnCount() : 0;
    }
    // A tick of zero means no baseline yet, so the first call only records the time and count and
    // reports 0.
    if (statisticsTickMs_ == 0) {
        statisticsTickMs_ = now;
        statisticsDrawn_ = drawn;
        return 0;
    }
    const double seconds = (now - statisticsTickMs_) / 1000.0;
    // Two calls within the same millisecond measure nothing.
    if (seconds <= 0)
        return drawingRate_;
    // The queue counts from the stream's start: a smaller count is a new stream.
    const uint32_t sinceLast = drawn >= statisticsDrawn_ ? drawn - statisticsDrawn_ : drawn;
    // For example, 50 pictures drawn over 2.0 s give a rate of 25.0.
    drawingRate_ = sinceLast / seconds;
    perSecond(videoFrames_, seconds);
    perSecond(videoBytes_, seconds);
    statisticsTickMs_ = now;
    statisticsDrawn_ = drawn;
    {
        std::lock_guard draw(drawLock_);
        // The renderer kind is cached here, and videoRenderInfo reads this cached value instead of
        // asking the painter.
        rendererKind_ = painter_ ? painter_->getRendererKind() : 0;
    }
    return drawingRate_;
}

std::wstring MediaClient::videoRenderInfo()
{
    int32_t width = 0;
    int32_t height = 0;
    {
        std::lock_guard lock(mainLock_);
        if (videoQueue_) {
            width = videoQueue_->decodedWidth();
            height = videoQueue_->decodedHeight();
        }
    }
    wchar_t text[96];
    // The result is width, height, renderer kind and drawing rate joined by "||", with the rate to
    // two decimals, as in 640||480||1||25.00; longer output is cut to fit the 96-character buffer.
    std::swprintf(text, std::size(text), L"%d||%d||%d||%2.2f", width, height, rendererKind_.load(),
                  drawingRate_.load());
    return text;
}
