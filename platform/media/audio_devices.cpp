#include "platform/media/audio_devices.h"

#include "platform/media/alsa_pcm.h"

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

bool opensFor(const char* name, snd_pcm_stream_t stream)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

std::vector<std::string> usableDevices(snd_pcm_stream_t stream)
{
    std::vector<std::string> devices;
    quietAlsa();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return devices;
    const char* wanted = stream == SND_PCM_STREAM_PLAYBACK ? "Output" : "Input";
    for (void** hint = hints; *hint != nullptr; ++hint) {
        HintText name(*hint, "NAME");
        HintText direction(*hint, "IOID"); // absent: both directions
        if (name.text == nullptr || std::strcmp(name.text, "null") == 0)
            continue;
        if (direction.text != nullptr && std::strcmp(direction.text, wanted) != 0)
            continue;
        if (opensFor(name.text, stream))
            devices.emplace_back(name.text);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

} // namespace

std::vector<std::string> playbackDevices()
{
    return usableDevices(SND_PCM_STREAM_PLAYBACK);
}

std::vector<std::string> captureDevices()
{
    return usableDevices(SND_PCM_STREAM_CAPTURE);
}

int playbackDeviceCount()
{
    return static_cast<int>(playbackDevices().size());
}

int captureDeviceCount()
{
    return static_cast<int>(captureDevices().size());
}

} // namespace platform::media
