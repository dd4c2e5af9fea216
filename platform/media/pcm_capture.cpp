#include "platform/media/pcm_capture.h"

#include "platform/base/thread.h"
#include "platform/media/alsa_pcm.h"
#include "platform/media/audio_devices.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::media {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBufferDuration = std::chrono::milliseconds(PcmCapture::kBufferMs);
constexpr int kWaitMs = 50; // the reader looks at its requests at least this often
constexpr int64_t kJoinMs = 5000;

} // namespace

struct PcmCapture::Reader {
    Reader(AlsaPcm opened, Sink sinkIn, int channels, int sampleRate)
        : pcm(std::move(opened)), sink(std::move(sinkIn)), frameBytes(static_cast<size_t>(channels) * 2),
          bufferFrames(static_cast<size_t>(sampleRate) * kBufferMs / 1000), buffer(bufferFrames * frameBytes)
    {
    }

    void run();
    void capture(std::unique_lock<std::mutex>& lock);
    // Waits until the buffer of index is due; false when delivery ended meanwhile.
    bool waitUntilDue(std::unique_lock<std::mutex>& lock, Clock::time_point& anchor, int64_t index);
    void deliver(std::unique_lock<std::mutex>& lock, size_t bytes);
    void endDelivery();

    AlsaPcm pcm;
    Sink sink;
    const size_t frameBytes;
    const size_t bufferFrames;
    std::vector<uint8_t> buffer;
    Thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;
    bool ending = false;
    bool delivering = false;
    std::optional<Clock::time_point> firstStart;
};

void PcmCapture::Reader::run()
{
    // Microphone samples wait for nobody.
    setCurrentThreadPriority(ThreadPriority::TimeCritical);
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return wanted || ending; });
        if (ending)
            return;
        capture(lock);
    }
}

void PcmCapture::Reader::capture(std::unique_lock<std::mutex>& lock)
{
    snd_pcm_drop(pcm.get());
    snd_pcm_prepare(pcm.get());
    snd_pcm_start(pcm.get());
    Clock::time_point anchor = Clock::now();
    if (!firstStart)
        firstStart = anchor;
    for (int64_t index = 0; wanted && !ending;) {
        lock.unlock();
        const int ready = snd_pcm_wait(pcm.get(), kWaitMs);
        snd_pcm_sframes_t got = -EAGAIN;
        if (ready > 0)
            got = snd_pcm_readi(pcm.get(), buffer.data(), bufferFrames);
        else if (ready < 0)
            got = ready;
        if (got < 0 && got != -EAGAIN) {
            // An overrun or a suspend: capture goes on from now.
            snd_pcm_recover(pcm.get(), static_cast<int>(got), 1);
            snd_pcm_start(pcm.get());
        }
        lock.lock();
        if (got <= 0)
            continue;
        if (!waitUntilDue(lock, anchor, index))
            break;
        ++index;
        deliver(lock, static_cast<size_t>(got) * frameBytes);
    }
    snd_pcm_drop(pcm.get());
}

bool PcmCapture::Reader::waitUntilDue(std::unique_lock<std::mutex>& lock, Clock::time_point& anchor,
                                      int64_t index)
{
    const Clock::time_point due = anchor + index * kBufferDuration;
    const Clock::time_point now = Clock::now();
    if (now > due + kBufferDuration)
        anchor = now - index * kBufferDuration; // late: count afresh rather than catch up
    else
        changed.wait_until(lock, due, [this] { return !wanted || ending; });
    return wanted && !ending;
}

void PcmCapture::Reader::deliver(std::unique_lock<std::mutex>& lock, size_t bytes)
{
    const auto sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *firstStart);
    delivering = true;
    lock.unlock();
    sink({buffer.data(), bytes, buffer.size(), sinceStart.count()});
    lock.lock();
    delivering = false;
    changed.notify_all();
}

void PcmCapture::Reader::endDelivery()
{
    std::unique_lock lock(mutex);
    wanted = false;
    changed.notify_all();
    // The sink itself may end delivery; it is not waited for then.
    if (currentThreadId() != thread.id())
        changed.wait(lock, [this] { return !delivering; });
}

std::unique_ptr<PcmCapture> PcmCapture::open(int channels, int sampleRate, Sink sink)
{
    const std::vector<std::string> devices = captureDevices();
    if (devices.empty() || !sink)
        return nullptr;
    AlsaPcm pcm = openAlsaPcm(devices.front().c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK,
                              {channels, sampleRate, kBufferMs, kPeriods});
    if (!pcm)
        return nullptr;
    auto reader = std::make_shared<Reader>(std::move(pcm), std::move(sink), channels, sampleRate);
    // The reader wakes when a whole buffer can be read.
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    if (snd_pcm_sw_params_current(reader->pcm.get(), params) < 0 ||
        snd_pcm_sw_params_set_avail_min(reader->pcm.get(), params, reader->bufferFrames) < 0 ||
        snd_pcm_sw_params(reader->pcm.get(), params) < 0)
        return nullptr;
    // The thread keeps the reader alive should it ever have to be abandoned.
    if (!reader->thread.start("pcm-capture", [reader] { reader->run(); }))
        return nullptr;
    return std::unique_ptr<PcmCapture>(new PcmCapture(std::move(reader)));
}

PcmCapture::~PcmCapture()
{
    {
        std::lock_guard lock(reader_->mutex);
        reader_->wanted = false;
        reader_->ending = true;
        reader_->changed.notify_all();
    }
    if (currentThreadId() != reader_->thread.id())
        reader_->thread.joinFor(kJoinMs);
}

bool PcmCapture::start()
{
    std::lock_guard lock(reader_->mutex);
    reader_->wanted = true;
    reader_->changed.notify_all();
    return true;
}

bool PcmCapture::pause()
{
    reader_->endDelivery();
    return true;
}

bool PcmCapture::stop()
{
    reader_->endDelivery();
    return true;
}

size_t PcmCapture::bufferBytes() const
{
    return reader_->buffer.size();
}

} // namespace platform::media
