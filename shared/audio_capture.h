#pragma once

#include "platform/media/pcm_capture.h"

#include <cstdint>
#include <memory>

namespace KLV {

// One captured buffer as a sample callback sees it, valid only during the call.
struct MediaSample {
    const uint8_t* data;
    int32_t actualLength; // below bufferSize when the device delivered less
    int32_t bufferSize;
};

// The caller's side of a capture: called on the capture thread for every captured buffer.
class SampleGrabberCallback {
public:
    // sampleTime: seconds since the capture first started. The result is the callback's own.
    virtual int32_t SampleCB(double sampleTime, const MediaSample& sample) = 0;

protected:
    ~SampleGrabberCallback() = default;
};

// 16-bit PCM from the computer's first audio input device, delivered buffer by buffer (20 ms
// each) to a sample callback on the capture thread. Built stopped.
class AudioCapture {
public:
    // The main program's capture: the given channel count. Null when the computer has no audio
    // input device or the device refuses the format or its buffers.
    static std::unique_ptr<AudioCapture> create(SampleGrabberCallback& callback, int sampleRate,
                                                int channels);
    // The control's capture: always mono.
    static std::unique_ptr<AudioCapture> create(SampleGrabberCallback& callback, int sampleRate);

    bool start();
    // Pause and stop end delivery; a buffer being delivered is finished first, unless the
    // callback itself asks.
    bool pause();
    bool stop();

private:
    explicit AudioCapture(std::unique_ptr<platform::media::PcmCapture> capture) : capture_(std::move(capture))
    {
    }

    std::unique_ptr<platform::media::PcmCapture> capture_;
};

} // namespace KLV
