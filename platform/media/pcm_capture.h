#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::media {

// One captured buffer of 16-bit interleaved PCM, valid only during the call. A whole buffer
// holds 20 ms; bytes is below bufferBytes when the device delivered less.
struct CapturedBuffer {
    const uint8_t* data;
    size_t bytes;
    size_t bufferBytes;
    int64_t timeUs; // since capture first started
};

// Microphone capture from the first capture device the system announces, in 20 ms buffers
// handed to a sink on a reader thread of its own, which runs at time-critical priority (as far
// as the system allows). It is built stopped; start delivers, pause and
// stop end delivery (start resumes it). A device that hands out data faster than real time (a
// file) is held back to real time; a reader that fell behind by more than a buffer starts
// counting afresh instead of catching up in a burst.
class PcmCapture {
public:
    using Sink = std::function<void(const CapturedBuffer&)>;

    static constexpr int kBufferMs = 20;
    static constexpr int kPeriods = 6;

    // Null when the computer has no capture device, or its first one cannot be opened or refuses
    // the format or the periods.
    static std::unique_ptr<PcmCapture> open(int channels, int sampleRate, Sink sink);

    // Ends delivery and the reader thread.
    ~PcmCapture();
    PcmCapture(const PcmCapture&) = delete;
    PcmCapture& operator=(const PcmCapture&) = delete;

    bool start();
    // Pause and stop wait for a buffer being delivered to be finished, unless called from the
    // sink itself.
    bool pause();
    bool stop();

    size_t bufferBytes() const;

private:
    struct Reader;
    explicit PcmCapture(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}

    std::shared_ptr<Reader> reader_;
};

} // namespace platform::media
