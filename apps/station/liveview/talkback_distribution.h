#pragma once

#include "platform/base/thread.h"
#include "shared/audio_capture.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KLV {

class Viewer;

// Talk-back to a group of cameras: the sample callback of the station's one microphone capture.
// It queues every full captured buffer, and its distribution thread (talkBackThread) hands each
// one, in order, to every viewer in talk-back mode (AudioTransmitType 1) that is connected, through
// the control's SetAudioTransmitData. The queue holds one second of buffers: when the controls are
// slower than the microphone the oldest buffers are dropped (and counted).
class GrabberCBEx final : public SampleGrabberCallback {
public:
    static constexpr size_t kQueueBlocks = 50;
    static constexpr int64_t kEndWaitMs = 5000;

    // viewers: the main window's list, read on the distribution thread; it must outlive this.
    explicit GrabberCBEx(const std::vector<Viewer*>& viewers);
    // Ends the distribution thread (a send in progress finishes first) and drops what is queued.
    ~GrabberCBEx();
    GrabberCBEx(const GrabberCBEx&) = delete;
    GrabberCBEx& operator=(const GrabberCBEx&) = delete;

    // Capture thread: queues the buffer; a buffer only partly filled is dropped (returns 1).
    int32_t SampleCB(double sampleTime, const MediaSample& sample) override;

    int64_t queuedBlocks() const { return queued_; }
    int64_t droppedBlocks() const { return dropped_; }

private:
    // Shared with the thread, which keeps it should it ever have to be abandoned.
    struct Queue {
        std::mutex lock;
        std::condition_variable changed;
        std::array<std::vector<uint8_t>, kQueueBlocks> blocks; // kept between uses
        size_t first = 0;
        size_t count = 0;
        std::atomic<bool> run{true};
    };

    static void talkBackThread(Queue& queue, const std::vector<Viewer*>& viewers);

    std::shared_ptr<Queue> queue_;
    platform::Thread thread_;
    std::atomic<int64_t> queued_{0};
    std::atomic<int64_t> dropped_{0};
};

} // namespace KLV
