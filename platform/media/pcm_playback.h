#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::media {

// An open playback device taking 16-bit interleaved PCM in the format it was opened with. Writes
// never wait: a block the device has no room for is dropped whole. Not thread-safe; the owner
// serialises writes, resets and the close (the destructor).
class PcmPlayback {
public:
    virtual ~PcmPlayback() = default;

    // Queues one block; false when it was dropped (no room, or the device failed). An underrun
    // is recovered silently before the block is written.
    virtual bool write(const uint8_t* data, size_t bytes) = 0;
    // Frames written and not yet played.
    virtual int64_t queuedFrames() = 0;
    // Drops everything queued and makes the device ready for the next write.
    virtual bool reset() = 0;
};

// Periods of the playback device: 20 ms each, room for 30 of them.
constexpr int kPlaybackPeriodMs = 20;
constexpr int kPlaybackPeriods = 30;

// The system's default playback PCM ("default") for 16-bit PCM of the given channels and rate.
// Null when it cannot be opened in that format.
std::unique_ptr<PcmPlayback> openPlayback(int channels, int sampleRate);

} // namespace platform::media
