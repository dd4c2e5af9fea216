#include "apps/station/liveview/talkback_distribution.h"

#include "apps/station/liveview/viewer.h"

#include <chrono>

namespace KLV {

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(10);

} // namespace

GrabberCBEx::GrabberCBEx(const std::vector<Viewer*>& viewers) : queue_(std::make_shared<Queue>())
{
    thread_.start("talk-back", [queue = queue_, &viewers] { talkBackThread(*queue, viewers); });
}

GrabberCBEx::~GrabberCBEx()
{
    queue_->run = false;
    queue_->changed.notify_all();
    thread_.joinFor(kEndWaitMs);
    std::lock_guard lock(queue_->lock);
    queue_->count = 0;
}

int32_t GrabberCBEx::SampleCB(double, const MediaSample& sample)
{
    if (sample.data == nullptr || sample.actualLength < sample.bufferSize)
        return 1;
    {
        std::lock_guard lock(queue_->lock);
        if (queue_->count == kQueueBlocks) {
            // The controls are behind by a second: the oldest buffer goes.
            queue_->first = (queue_->first + 1) % kQueueBlocks;
            --queue_->count;
            ++dropped_;
        }
        std::vector<uint8_t>& block = queue_->blocks[(queue_->first + queue_->count) % kQueueBlocks];
        block.assign(sample.data, sample.data + sample.actualLength);
        ++queue_->count;
    }
    ++queued_;
    queue_->changed.notify_one();
    return 0;
}

void GrabberCBEx::talkBackThread(Queue& queue, const std::vector<Viewer*>& viewers)
{
    std::vector<uint8_t> block;
    while (queue.run) {
        {
            std::unique_lock lock(queue.lock);
            if (queue.count == 0) {
                queue.changed.wait_for(lock, kIdleWait);
                continue;
            }
            // The block changes places with the thread's own buffer: no copy, and the capture
            // may reuse the slot at once.
            block.swap(queue.blocks[queue.first]);
            queue.first = (queue.first + 1) % kQueueBlocks;
            --queue.count;
        }
        AudioFrameRef frame;
        frame.samples = reinterpret_cast<const int16_t*>(block.data());
        frame.byteCount = static_cast<int32_t>(block.size());
        for (Viewer* viewer : viewers) {
            if (!queue.run)
                return;
            if (viewer == nullptr || viewer->GetAudioTransmitType() != 1 || !viewer->IsConnected())
                continue;
            viewer->SetAudioTransmitData(&frame);
        }
    }
}

} // namespace KLV
