/*
 * Declares ClientSound, which acts as the client's AudioOutput by forwarding every output call
 * unchanged to its CSoundDevice. It also acts as that device's owner through private
 * SoundDeviceOwner callbacks, which are reachable only through the base. The device is built with
 * this object as its owner, so the member order below matters.
 */
#pragma once

#include "apps/ActiveX/audio/sound_device.h"
#include "apps/ActiveX/control/streaming/client_ports.h"

#include <memory>

class MediaClient;

// The client's audio output: the sound device, playing for the client it belongs to.
class ClientSound final : public AudioOutput, private SoundDeviceOwner {
public:
    // Services default to the platform's, as makeClientSound uses.
    explicit ClientSound(MediaClient& client, SoundDeviceServices services = platformSoundServices());

    bool configureEchoCanceller() override { return device_.configureEchoCanceller(); }
    int32_t open(int32_t channels, int32_t sampleRate) override { return device_.open(channels, sampleRate); }
    void close() override { device_.close(); }
    void putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                       int32_t microseconds, bool onCameraClock, bool recorded) override
    {
        device_.putAudioFrame(data, length, playoutUs, seconds, microseconds, onCameraClock, recorded);
    }
    void setSoundOn(bool on) override { device_.setSoundOn(on); }
    bool soundOn() const override { return device_.soundOn(); }
    void setAxC(bool on) override { device_.setAxC(on); }
    int32_t expectedPlayDelayMs() const override { return device_.expectedPlayDelayMs(); }

private:
    int32_t audioCodecId() const override;
    void recordAudio(const uint8_t* data, int32_t bytes, int64_t timeUs, bool onCameraClock,
                     int64_t arrivalUs) override;
    int64_t clockNow() const override;
    bool pacingActive() const override;
    bool audioFramesWanted() const override;
    void offerAudioFrame(const WaveHeader& header) override;

    MediaClient& client_;
    // Declared after client_ so that client_ is bound before device_ is built with *this as owner
    // and may call back.
    CSoundDevice device_;
};

// The maker the control's client parts use.
std::unique_ptr<AudioOutput> makeClientSound(MediaClient& client);
