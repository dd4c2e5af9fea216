/*
 * Opens the system's default ALSA playback PCM without blocking and wraps it as a PcmPlayback.
 * Each write first asks the device how much room it has and passes the block to snd_pcm_writei
 * only when all of it fits, so a block is queued whole or not at all. Error states that ALSA
 * reports, such as an underrun or a suspend, go to snd_pcm_recover, and the write is then tried
 * once more.
 */
#include "platform/media/pcm_playback.h"

#include "platform/media/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace platform::media {

namespace {

class AlsaPlayback final : public PcmPlayback {
public:
    // Frame size for 16-bit samples is two bytes per channel.
    AlsaPlayback(AlsaPcm pcm, int channels) : pcm_(std::move(pcm)), frameBytes_(channels * 2) {}

    bool write(const uint8_t* data, size_t bytes) override
    {
        // Only whole frames are counted. With 2 channels a frame is 4 bytes, so 322 bytes make 80
        // frames and the 2 bytes left over are not written.
        const auto frames = static_cast<snd_pcm_uframes_t>(bytes / frameBytes_);
        if (frames == 0)
            return true;
        // Two attempts at most. The first may find the device in an error state and recover it,
        // and the second writes into the recovered device.
        for (int attempt = 0; attempt < 2; ++attempt) {
            snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_.get());
            if (room < 0) {
                // An underrun or a suspend: prepared again without a word, then written.
                if (snd_pcm_recover(pcm_.get(), static_cast<int>(room), 1) < 0)
                    return false;
                continue;
            }
            // Checking the room beforehand keeps the non-blocking write from taking just the front
            // of the block.
            if (static_cast<snd_pcm_uframes_t>(room) < frames)
                return false;
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, frames);
            if (written == static_cast<snd_pcm_sframes_t>(frames))
                return true;
            // A short count or -EAGAIN is not something to recover from. Other negative codes go
            // to recovery, and the loop then tries again.
            if (written >= 0 || written == -EAGAIN)
                return false; // an incomplete write drops the rest of the block
            if (snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1) < 0)
                return false;
        }
        return false;
    }

    int64_t queuedFrames() override
    {
        snd_pcm_sframes_t delay = 0;
        // A failed query, or a negative delay, is reported as nothing queued.
        if (snd_pcm_delay(pcm_.get(), &delay) < 0 || delay < 0)
            return 0;
        return delay;
    }

    // Drop discards queued frames and leaves the PCM unprepared, so prepare is needed before the
    // next write is accepted.
    bool reset() override { return snd_pcm_drop(pcm_.get()) == 0 && snd_pcm_prepare(pcm_.get()) == 0; }

private:
    AlsaPcm pcm_;
    const size_t frameBytes_;
};

} // namespace

std::unique_ptr<PcmPlayback> openPlayback(int channels, int sampleRate)
{
    AlsaPcm pcm = openAlsaPcm("default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK,
                              {channels, sampleRate, kPlaybackPeriodMs, kPlaybackPeriods});
    if (!pcm)
        return nullptr;
    return std::make_unique<AlsaPlayback>(std::move(pcm), channels);
}

} // namespace platform::media
