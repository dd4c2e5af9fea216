/*
 * putAudioFrame decodes each frame, splits it into slot-sized pieces stamped with playout, stream
 * and arrival times, and writes them into a ring of slots. A single playback thread started by
 * open is the ring's only reader. For each slot it optionally gates the samples, hands the slot to
 * the owner for recording, paces it against the owner's clock, and writes it to the device unless
 * it is skipped, the device is busy or sound is off. reset asks that thread through dropTo_ to
 * discard what waits, and close stops the thread and releases the device. runLock_ guards the run,
 * deviceLock_ the device, and gateLock_ the canceller.
 */
#include "apps/ActiveX/audio/sound_device.h"

#include "apps/ActiveX/audio/audio_codec_id.h"
#include "platform/media/audio_devices.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kIdleSleepMs = 10;
constexpr int kLowFreeCount = 6;
constexpr int64_t kOnTimeUs = 10000;
constexpr int64_t kFarTooEarlyUs = 500000;
constexpr int kEarlyRunLimit = 10;
constexpr int kGatePieceBytes = EchoCanceller::kFrame * 2;

int64_t secondsAndMicroseconds(int32_t seconds, int32_t microseconds)
{
    return int64_t{seconds} * 1000000 + microseconds;
}

} // namespace

SoundDeviceServices platformSoundServices()
{
    return {platform::media::playbackDeviceCount, platform::media::openPlayback, platform::sleepMs};
}

CSoundDevice::CSoundDevice(SoundDeviceOwner& owner, SoundDeviceServices services)
    : owner_(owner), services_(std::move(services))
{
    // Each slot's header points at that slot's own buffer for good, so a header handed to the
    // owner refers to that slot's samples.
    for (Slot& slot : slots_)
        slot.header.data = slot.buffer.data();
}

CSoundDevice::~CSoundDevice()
{
    close();
    std::lock_guard lock(runLock_);
    // The destructor may run on the playback thread itself, where joining would wait on itself.
    if (run_ && platform::currentThreadId() != run_->thread.id())
        run_->thread.joinFor(-1);
}

int32_t CSoundDevice::open(int32_t channels, int32_t sampleRate)
{
    close();
    std::shared_ptr<Run> previous;
    {
        std::lock_guard lock(runLock_);
        previous = std::move(run_);
    }
    // A run closed from its own thread ends on its own; it is waited for here.
    if (previous && platform::currentThreadId() != previous->thread.id())
        previous->thread.joinFor(-1);

    {
        std::lock_guard lock(deviceLock_);
        // With no device present, open returns kNoDevice before anything is opened. Channels below
        // 1 are counted as mono in the byte rates.
        if (services_.deviceCount() <= 0)
            return kNoDevice;
        device_ = services_.openDevice(channels, sampleRate);
        if (!device_)
            return kOpenFailed;
        channels_ = std::max(1, channels);
        sampleRate_ = sampleRate;
    }
    for (Slot& slot : slots_) {
        slot.playoutUs = slot.timeUs = slot.arrivalUs = 0;
        slot.recorded = false;
    }
    // The ring is emptied and the counters cleared before the new thread can read them.
    writeIndex_ = readIndex_ = 0;
    clearRunCounters();
    auto run = std::make_shared<Run>();
    std::lock_guard lock(runLock_);
    run_ = run;
    // The thread holds its own reference to the run, so a later open can replace run_ while the
    // old loop still sees its state. If the thread cannot start, the run and the device are
    // released again.
    if (!run->thread.start("sound-playback", [this, run] { playbackLoop(*run); })) {
        run_.reset();
        std::lock_guard device(deviceLock_);
        device_.reset();
        return kOpenFailed;
    }
    return kOpened;
}

void CSoundDevice::close()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(runLock_);
        run = run_;
    }
    int32_t running = 1;
    // Only the caller that moves the state from 1 to 0 stops the run; a second close, or one after
    // the loop has ended, returns at once.
    if (!run || !run->state.compare_exchange_strong(running, 0))
        return;
    if (platform::currentThreadId() != run->thread.id())
        run->thread.joinFor(-1);
    std::lock_guard lock(deviceLock_);
    if (device_)
        device_->reset();
    // With the thread stopped, the waiting slots are discarded and any pending drop request is
    // cancelled.
    readIndex_ = writeIndex_.load();
    dropTo_ = -1;
    device_.reset();
}

bool CSoundDevice::reset()
{
    {
        std::lock_guard lock(deviceLock_);
        if (!device_ || !device_->reset())
            return false;
    }
    // What waits in the ring is dropped by the playback thread, the ring's only reader, at its
    // next turn.
    dropTo_ = writeIndex_.load();
    return true;
}

void CSoundDevice::dropWaiting()
{
    // The exchange consumes the request exactly once, with -1 meaning none. The drop runs up to
    // the write index as it stood when reset ran, so slots written after that are kept.
    const int32_t end = dropTo_.exchange(-1);
    if (end < 0)
        return;
    // Dropped unplayed, but still recorded: a jump of the stream's clock must not leave a hole in
    // the recording.
    for (int32_t index = readIndex_; index != end; index = (index + 1) % kSlots) {
        Slot& slot = slots_[static_cast<size_t>(index)];
        // A slot not yet recorded is gated first, so the recording matches what would have been
        // heard; record itself skips slots already recorded.
        if (axc_ && !slot.recorded)
            gate(slot);
        record(slot);
    }
    readIndex_ = end;
}

void CSoundDevice::record(Slot& slot)
{
    if (slot.recorded)
        return;
    owner_.recordAudio(slot.buffer.data(), static_cast<int32_t>(slot.header.bytes), slot.timeUs,
                       slot.onCameraClock, slot.arrivalUs);
    slot.recorded = true;
}

int32_t CSoundDevice::putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                                    int32_t microseconds, bool onCameraClock, bool recorded)
{
    if (data == nullptr || length <= 0)
        return -1;
    const int64_t timeUs = secondsAndMicroseconds(seconds, microseconds);
    const int64_t arrivalUs = owner_.clockNow();
    int32_t pcmLength = length;
    const uint8_t* pcm = decoder_.decode(owner_.audioCodecId(), data, length, pcmLength);
    if (pcm == nullptr)
        return -1; // a frame the decoder rejects is not played as if it were PCM
    // Linear PCM longer than a slot goes into several, each stamped where it starts.
    const int64_t bytesPerSecond = int64_t{sampleRate_} * 2 * channels_;
    const bool paced = owner_.pacingActive();
    int32_t result = 0;
    // Splitting stops at the first piece the ring refuses; pieces already queued stay. Each
    // piece's byte offset becomes time: at 8000 Hz mono (16000 bytes per second), a piece starting
    // at byte 3200 is stamped 200000 µs later. All pieces share one arrival time.
    for (int32_t offset = 0; offset < pcmLength && result == 0; offset += kSlotBytes) {
        const int32_t piece = std::min(kSlotBytes, pcmLength - offset);
        const int64_t startUs = bytesPerSecond > 0 ? offset * int64_t{1000000} / bytesPerSecond : 0;
        result =
            putPcm({pcm + offset, piece, playoutUs + startUs, timeUs + startUs, onCameraClock, arrivalUs},
                   recorded, paced);
    }
    return result;
}

int32_t CSoundDevice::putPcm(const PcmBlock& block, bool recorded, bool paced)
{
    const int32_t write = writeIndex_;
    // One slot always stays empty, so write + 1 meeting the read index means full, while equal
    // indices mean empty.
    if ((write + 1) % kSlots == readIndex_ || block.length > kSlotBytes)
        return -1;
    Slot& slot = slots_[static_cast<size_t>(write)];
    std::memcpy(slot.buffer.data(), block.data, static_cast<size_t>(block.length));
    slot.header.bytes = static_cast<uint32_t>(block.length);
    slot.playoutUs = block.playoutUs;
    slot.timeUs = block.timeUs;
    slot.onCameraClock = block.onCameraClock;
    slot.arrivalUs = block.arrivalUs;
    slot.recorded = recorded;
    slot.paced = paced;
    // The slot is filled before the write index moves, so the reader only sees complete slots.
    writeIndex_ = (write + 1) % kSlots;
    return 0;
}

bool CSoundDevice::configureEchoCanceller()
{
    const int32_t codec = owner_.audioCodecId();
    const bool g722 = codec == kAudioG722_64 || codec == kAudioG722_56 || codec == kAudioG722_48;
    AecConfig config;
    // The three G.722 codecs run the canceller at 16 kHz; all others run it at 8 kHz.
    config.samplingRateKhz = g722 ? 16 : 8;
    config.frameSize = EchoCanceller::kFrame;
    config.noiseSuppressionOn = 1;
    std::unique_ptr<EchoCanceller> gate = EchoCanceller::create();
    // If creation fails, gate_ becomes null and gate leaves slots untouched; the function returns
    // true either way.
    if (gate)
        gate->init(config);
    std::lock_guard lock(gateLock_);
    gate_ = std::move(gate);
    return true;
}

int32_t CSoundDevice::expectedPlayDelayMs() const
{
    return static_cast<int32_t>(std::clamp<int64_t>(meanLatenessMs_, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int CSoundDevice::freeCount()
{
    // The blocks the device still holds, counted in 20 ms.
    std::lock_guard lock(deviceLock_);
    if (!device_)
        return kSlots;
    const int64_t blockFrames = std::max(1, sampleRate_ / 50);
    // Queued device frames are rounded up to 20 ms blocks: at 8000 Hz a block is 160 frames, so
    // 500 queued frames count as 4 held slots.
    const int64_t held = (device_->queuedFrames() + blockFrames - 1) / blockFrames;
    return static_cast<int>(kSlots - std::min<int64_t>(held, kSlots));
}

void CSoundDevice::clearRunCounters()
{
    earlyRun_ = lateRun_ = 0;
}

void CSoundDevice::playbackLoop(Run& run)
{
    platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
    while (run.state == 1) {
        dropWaiting();
        const int32_t read = readIndex_;
        if (read == writeIndex_) {
            // When nothing waits but the device still holds more than kSlots - 6 blocks, the
            // device is reset and the pacing runs restart.
            if (freeCount() < kLowFreeCount) {
                reset();
                clearRunCounters();
            }
            platform::sleepMs(kIdleSleepMs);
            continue;
        }
        Slot& slot = slots_[static_cast<size_t>(read)];
        // Gating comes before recording, so the owner records the processed samples.
        if (axc_)
            gate(slot);
        record(slot);
        const Pacing pacing = slot.paced ? pace(slot) : Pacing::Play;
        if (pacing == Pacing::Reset)
            continue; // the reset empties the ring
        if (pacing == Pacing::Play && soundOn_) {
            // A busy device drops the block; the host hears only of blocks that are played.
            std::unique_lock lock(deviceLock_, std::try_to_lock);
            if (lock.owns_lock() && device_) {
                // The handler may close the device (the lock is recursive); the block then goes nowhere.
                if (owner_.audioFramesWanted())
                    owner_.offerAudioFrame(slot.header);
                // A close from inside the handler leaves the loop without advancing the read
                // index.
                if (run.state != 1)
                    break;
                if (device_)
                    device_->write(slot.buffer.data(), slot.header.bytes);
            }
        }
        // Skipped slots and blocks that were not written still advance the read index; they have
        // already been recorded.
        readIndex_ = (read + 1) % kSlots;
    }
    run.state = 2;
}

void CSoundDevice::gate(Slot& slot)
{
    std::lock_guard lock(gateLock_);
    if (!gate_)
        return;
    // The slot is processed in pieces of EchoCanceller::kFrame two-byte samples.
    for (uint32_t offset = 0; offset < slot.header.bytes; offset += kGatePieceBytes) {
        const uint32_t bytes = std::min<uint32_t>(kGatePieceBytes, slot.header.bytes - offset);
        // A short tail is processed in a zeroed piece; only its own bytes come back.
        gatePiece_.fill(0);
        std::memcpy(gatePiece_.data(), slot.buffer.data() + offset, bytes);
        gate_->process({}, gatePiece_, gatePiece_);
        std::memcpy(slot.buffer.data() + offset, gatePiece_.data(), bytes);
    }
}

CSoundDevice::Pacing CSoundDevice::pace(const Slot& slot)
{
    const int64_t bytesPerSecond = int64_t{sampleRate_} * 2 * channels_;
    // A block's duration comes from its bytes: 640 bytes at 8000 Hz mono (16000 bytes per second)
    // last 40 ms, so perSecond is 25.
    const int64_t frameMs = bytesPerSecond > 0 ? int64_t{slot.header.bytes} * 1000 / bytesPerSecond : 0;
    if (frameMs <= 0)
        return Pacing::Play; // a block under a millisecond has no pace of its own
    const int64_t perSecond = std::max<int64_t>(1, 1000 / frameMs);
    const int64_t diff = slot.playoutUs - owner_.clockNow();
    // A block up to 10 ms early plays at once. Up to 500 ms early, the thread sleeps until about
    // 10 ms before playout. Anything earlier is skipped, and the tenth such block in a row resets
    // the device. Early blocks add lateness 0.
    if (diff > 0) {
        lateRun_ = 0;
        bool skip = false;
        if (diff <= kOnTimeUs) {
            earlyRun_ = 0;
        } else if (diff <= kFarTooEarlyUs) {
            services_.sleepMs((diff - kOnTimeUs) / 1000);
            earlyRun_ = 0;
        } else if (++earlyRun_ >= kEarlyRunLimit) {
            reset();
            earlyRun_ = 0;
            return Pacing::Reset;
        } else {
            skip = true;
        }
        takeLateness(0, perSecond);
        return skip ? Pacing::Skip : Pacing::Play;
    }
    // A late block adds its lateness in ms as a negative sample.
    takeLateness(diff / 1000, perSecond);
    earlyRun_ = 0;
    // With a mean of -30 ms and 20 ms blocks, only blocks more than 50 ms late count. perSecond/5
    // of them in a row, which is 10 for 20 ms blocks or about 200 ms of audio, reset the device.
    if (diff < (meanLatenessMs_ - frameMs) * 1000) {
        // Later than usual by more than the block lasts.
        if (++lateRun_ >= std::max<int64_t>(1, perSecond / 5)) {
            reset();
            lateRun_ = 0;
            return Pacing::Reset;
        }
        return Pacing::Play;
    }
    lateRun_ = 0;
    return Pacing::Play;
}

void CSoundDevice::takeLateness(int64_t sampleMs, int64_t perSecond)
{
    // A running mean over about a second of blocks.
    const int64_t mean = meanLatenessMs_;
    // While nothing has been counted, the sample sets the mean outright.
    if (mean == 0 && latenessCount_ == 0) {
        meanLatenessMs_ = sampleMs;
        latenessCount_ = 1;
        return;
    }
    // Integer division truncates towards zero: a mean of -30 over count 3 plus a sample of -50
    // gives (-90 - 50)/4 = -35. The count wraps back to 1 at perSecond, so the old mean never
    // weighs more than about a second of blocks.
    const int64_t n = latenessCount_ + 1;
    meanLatenessMs_ = (latenessCount_ * mean + sampleMs) / n;
    latenessCount_ = n % perSecond;
    if (latenessCount_ == 0)
        latenessCount_ = 1;
}
