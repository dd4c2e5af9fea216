#pragma once

#include <alsa/asoundlib.h>

#include <memory>

namespace platform::media {

struct AlsaPcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using AlsaPcm = std::unique_ptr<snd_pcm_t, AlsaPcmClose>;

// 16-bit interleaved PCM in periods of periodMs, periods of them in the buffer.
struct AlsaPcmFormat {
    int channels;
    int sampleRate;
    int periodMs;
    int periods;
};

// ALSA's own messages (on standard error) are left out: on a computer without sound hardware
// every look for a device would print some. Callers report failures themselves.
void quietAlsa();

// Opens the PCM and sets its format: sample format, channels and rate exactly, the period size
// and count as near as the device allows. Null when the PCM cannot be opened or refuses any of
// them.
AlsaPcm openAlsaPcm(const char* name, snd_pcm_stream_t stream, int mode, const AlsaPcmFormat& format);

} // namespace platform::media
