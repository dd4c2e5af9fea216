#include "platform/media/audio_devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

namespace platform::media {

namespace {

// A hint's field as an owned text (ALSA allocates it with malloc).
struct HintText {
    explicit HintText(void* hint, const char* field) : text(snd_device_name_get_hint(hint, field)) {}
    ~HintText() { std::free(text); }
    HintText(const HintText&) = delete;
    HintText& operator=(const HintText&) = delete;
    char* text;
};

bool opens(const char* name, snd_pcm_stream_t stream)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

// The PCMs announced for one direction ("Output" or "Input") that open for that stream.
int deviceCount(snd_pcm_stream_t stream, const char* direction)
{
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return 0;
    int count = 0;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        HintText name(*hint, "NAME");
        HintText ioid(*hint, "IOID"); // absent: both directions
        if (name.text == nullptr || std::strcmp(name.text, "null") == 0)
            continue;
        if (ioid.text != nullptr && std::strcmp(ioid.text, direction) != 0)
            continue;
        if (opens(name.text, stream))
            ++count;
    }
    snd_device_name_free_hint(hints);
    return count;
}

} // namespace

int playbackDeviceCount()
{
    return deviceCount(SND_PCM_STREAM_PLAYBACK, "Output");
}

int captureDeviceCount()
{
    return deviceCount(SND_PCM_STREAM_CAPTURE, "Input");
}

} // namespace platform::media
