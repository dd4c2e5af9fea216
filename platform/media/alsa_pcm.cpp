#include "platform/media/alsa_pcm.h"

#include <mutex>

namespace platform::media {

namespace {

void ignoreMessage(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(ignoreMessage); });
}

AlsaPcm openAlsaPcm(const char* name, snd_pcm_stream_t stream, int mode, const AlsaPcmFormat& format)
{
    if (format.channels <= 0 || format.sampleRate <= 0)
        return nullptr;
    quietAlsa();
    snd_pcm_t* opened = nullptr;
    if (snd_pcm_open(&opened, name, stream, mode) < 0)
        return nullptr;
    AlsaPcm pcm(opened);
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t periodFrames = static_cast<snd_pcm_uframes_t>(format.sampleRate) *
                                     static_cast<snd_pcm_uframes_t>(format.periodMs) / 1000;
    unsigned int periods = static_cast<unsigned int>(format.periods);
    int direction = 0;
    if (snd_pcm_hw_params_any(opened, params) < 0 ||
        snd_pcm_hw_params_set_access(opened, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(opened, params, SND_PCM_FORMAT_S16) < 0 ||
        snd_pcm_hw_params_set_channels(opened, params, static_cast<unsigned int>(format.channels)) < 0 ||
        snd_pcm_hw_params_set_rate(opened, params, static_cast<unsigned int>(format.sampleRate), 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(opened, params, &periodFrames, &direction) < 0 ||
        snd_pcm_hw_params_set_periods_near(opened, params, &periods, &direction) < 0 ||
        snd_pcm_hw_params(opened, params) < 0)
        return nullptr;
    return pcm;
}

} // namespace platform::media
