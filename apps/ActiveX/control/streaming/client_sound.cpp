/*
 * Connects the sound device to its client by answering each SoundDeviceOwner callback through the
 * MediaClient. Captured audio goes to whichever recorder is current when recordAudio runs. Codec
 * id, clock, pacing and frame offers are all read from the client at call time.
 */
#include "apps/ActiveX/control/streaming/client_sound.h"

#include "apps/ActiveX/control/streaming/media_client.h"

ClientSound::ClientSound(MediaClient& client, SoundDeviceServices services)
    : client_(client), device_(*this, std::move(services))
{
}

int32_t ClientSound::audioCodecId() const
{
    return client_.audioCodecId();
}

void ClientSound::recordAudio(const uint8_t* data, int32_t bytes, int64_t timeUs, bool onCameraClock,
                              int64_t arrivalUs)
{
    client_.recordSound(client_.currentRecorder(), data, bytes, timeUs, onCameraClock, arrivalUs);
}

int64_t ClientSound::clockNow() const
{
    return client_.clock().now();
}

bool ClientSound::pacingActive() const
{
    return client_.audioPacingActive();
}

bool ClientSound::audioFramesWanted() const
{
    return client_.enableGetAudio();
}

void ClientSound::offerAudioFrame(const WaveHeader& header)
{
    client_.fireNewAudioFrame(header);
}

std::unique_ptr<AudioOutput> makeClientSound(MediaClient& client)
{
    // Uses the default platformSoundServices().
    return std::make_unique<ClientSound>(client);
}
