#include "shared/audio_capture.h"

namespace KLV {

std::unique_ptr<AudioCapture> AudioCapture::create(SampleGrabberCallback& callback, int sampleRate,
                                                   int channels)
{
    auto capture = platform::media::PcmCapture::open(
        channels, sampleRate, [&callback](const platform::media::CapturedBuffer& buffer) {
            callback.SampleCB(
                static_cast<double>(buffer.timeUs) / 1e6,
                {buffer.data, static_cast<int32_t>(buffer.bytes), static_cast<int32_t>(buffer.bufferBytes)});
        });
    if (!capture)
        return nullptr;
    return std::unique_ptr<AudioCapture>(new AudioCapture(std::move(capture)));
}

std::unique_ptr<AudioCapture> AudioCapture::create(SampleGrabberCallback& callback, int sampleRate)
{
    return create(callback, sampleRate, 1);
}

bool AudioCapture::start()
{
    return capture_->start();
}

bool AudioCapture::pause()
{
    return capture_->pause();
}

bool AudioCapture::stop()
{
    return capture_->stop();
}

} // namespace KLV
