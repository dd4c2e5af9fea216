#pragma once

#include "apps/ActiveX/audio/audio_codec.h"
#include "apps/ActiveX/audio/echo_canceller.h"
#include "apps/ActiveX/audio/stream_decoder.h"
#include "platform/base/thread.h"
#include "platform/media/pcm_playback.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// What OnNewAudioFrame points at: the block about to be played.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
};

// What the audio output device needs of the streaming client it plays for. Called from the
// streaming thread (codec, pacing) and the playback thread (the rest).
class SoundDeviceOwner {
public:
    // The stream's AudioCodecId.
    virtual int32_t audioCodecId() const = 0;
    // Hands a decoded block to the current recorder when there is one and it records: its time as
    // the stream stamped it (on the camera's clock or not), and when it arrived on the client's
    // clock.
    virtual void recordAudio(const uint8_t* data, int32_t bytes, int64_t timeUs, bool onCameraClock,
                             int64_t arrivalUs) = 0;
    // The client's clock, microseconds.
    virtual int64_t clockNow() const = 0;
    // Whether the play-out times handed in now are on the client's clock (the audio is
    // synchronised to the camera's clock) and a presentation delay is set: only such blocks are
    // paced. A block queued before the synchronisation carries the camera's raw time and plays
    // unpaced even when it is taken out after it.
    virtual bool pacingActive() const = 0;
    // EnableGetAudio.
    virtual bool audioFramesWanted() const = 0;
    // OnNewAudioFrame; the header is valid only during the call.
    virtual void offerAudioFrame(const WaveHeader& header) = 0;

protected:
    ~SoundDeviceOwner() = default;
};

// The platform services the device uses; tests hand in their own.
struct SoundDeviceServices {
    std::function<int()> deviceCount;
    std::function<std::unique_ptr<platform::media::PcmPlayback>(int channels, int sampleRate)> openDevice;
    // The wait for an early block's time.
    std::function<void(int64_t ms)> sleepMs;
};
SoundDeviceServices platformSoundServices();

// Plays one streaming client's audio. The streaming thread hands in coded frames, which are
// decoded and queued in a ring of 30 slots of up to 1920 bytes; a playback thread of its own runs
// the noise gate over each block while AxC is set, gives blocks the stream did not record to the
// recorder, paces them against the client's clock, offers them to the host and writes them to
// the playback device. Muted, skipped and unwritable blocks are consumed unplayed.
class CSoundDevice {
public:
    static constexpr int kSlots = 30;
    static constexpr int kSlotBytes = 1920;
    static constexpr int32_t kOpened = 0;
    static constexpr int32_t kNoDevice = 2;
    static constexpr int32_t kOpenFailed = 3;

    explicit CSoundDevice(SoundDeviceOwner& owner, SoundDeviceServices services = platformSoundServices());
    ~CSoundDevice();
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    // kOpened, kNoDevice when the computer has no playback device, kOpenFailed when it refuses
    // the format. Starts the playback thread.
    int32_t open(int32_t channels, int32_t sampleRate);
    // Ends the playback thread (unless called from it, from an OnNewAudioFrame handler: it then
    // ends once the handler returns) and closes the device.
    void close();
    // Drops everything queued at the device and waiting in the ring (the blocks the stream did not
    // record still go to the recorder); false when the device is not open or refuses.
    bool reset();

    // Streaming thread: one coded frame of the stream's codec (linear PCM and codecs without a
    // decoder as they are), with its time for the recorder. 0 when queued; -1 when dropped: the
    // ring is full, or the decoder rejected the frame.
    int32_t putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                          int32_t microseconds, bool onCameraClock, bool recorded);

    // A new noise gate (noise suppression on, echo cancellation off) at the rate of the stream's
    // decoder.
    bool configureEchoCanceller();
    void setAxC(bool on) { axc_ = on; }
    bool axc() const { return axc_; }
    void setSoundOn(bool on) { soundOn_ = on; }
    bool soundOn() const { return soundOn_; }
    // The mean lateness of played blocks, milliseconds.
    int32_t expectedPlayDelayMs() const;

private:
    struct Slot {
        std::array<uint8_t, kSlotBytes> buffer{};
        WaveHeader header;
        int64_t playoutUs = 0;
        int64_t timeUs = 0; // as the stream stamped it
        bool onCameraClock = false;
        int64_t arrivalUs = 0; // on the client's clock
        bool recorded = false;
        bool paced = false;
    };
    // One run of the playback thread, from open to close.
    struct Run {
        std::atomic<int32_t> state{1}; // 1 run, 0 asked to end, 2 ended
        platform::Thread thread;
    };
    enum class Pacing { Play, Skip, Reset };

    // One block of PCM and where it came from.
    struct PcmBlock {
        const uint8_t* data;
        int32_t length;
        int64_t playoutUs;
        int64_t timeUs;
        bool onCameraClock;
        int64_t arrivalUs;
    };
    int32_t putPcm(const PcmBlock& block, bool recorded, bool paced);
    void playbackLoop(Run& run);
    void gate(Slot& slot);
    // Hands a block the stream did not record to the recorder, once.
    void record(Slot& slot);
    // Playback thread: drops what a reset left waiting in the ring.
    void dropWaiting();
    Pacing pace(const Slot& slot);
    void takeLateness(int64_t sampleMs, int64_t perSecond);
    int freeCount();
    void clearRunCounters();

    SoundDeviceOwner& owner_;
    const SoundDeviceServices services_;

    std::array<Slot, kSlots> slots_;
    std::atomic<int32_t> writeIndex_{0};
    std::atomic<int32_t> readIndex_{0};
    std::atomic<int32_t> dropTo_{-1}; // where a reset's drop of the waiting blocks ends, -1 none

    StreamDecoder decoder_;

    // Open, reset, close and the playing of one block; recursive, as the host may close the device
    // from the event that offers it a block.
    std::recursive_mutex deviceLock_;
    std::unique_ptr<platform::media::PcmPlayback> device_;
    int32_t channels_ = 1;
    int32_t sampleRate_ = 8000;

    std::mutex runLock_;
    std::shared_ptr<Run> run_;

    std::mutex gateLock_;
    std::unique_ptr<EchoCanceller> gate_;
    std::array<int16_t, EchoCanceller::kFrame> gatePiece_{};

    std::atomic<bool> soundOn_{true};
    std::atomic<bool> axc_{false};

    // Playback thread.
    int32_t earlyRun_ = 0;
    int32_t lateRun_ = 0;
    std::atomic<int64_t> meanLatenessMs_{0};
    int64_t latenessCount_ = 0;
};
