#pragma once

#include "apps/ActiveX/audio/echo_canceller.h"
#include "apps/ActiveX/audio/fir_filter.h"
#include "apps/ActiveX/audio/frame_encoder.h"
#include "apps/ActiveX/audio/rtp_maker.h"
#include "apps/ActiveX/audio/talkback_codec.h"
#include "apps/ActiveX/audio/talkback_http_client.h"
#include "shared/audio_capture.h"
#include "shared/thread_sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One slot of an uploader's ring: up to 8000 bytes with two stamps and a flag.
struct TemporalData {
    static constexpr int32_t kCapacity = 8000;
    std::unique_ptr<uint8_t[]> data; // made on first use
    int32_t length = kCapacity;
    int32_t stamp1 = 0;
    int32_t stamp2 = 0;
    int32_t flag = 0;
};

namespace KLV {

class AudioUploader;

// The microphone uploader's sample callback: every captured buffer becomes packets.
class GrabberCB final : public SampleGrabberCallback {
public:
    explicit GrabberCB(AudioUploader& uploader) : uploader_(uploader) {}
    int32_t SampleCB(double sampleTime, const MediaSample& sample) override;

private:
    AudioUploader& uploader_;
};

// Talk-back to a camera: one long-lived HTTP POST to the camera carrying interleaved RTP packets,
// one per 20 ms frame of coded speech. This uploader captures the microphone itself; the host-fed
// one (AudioUploader2) takes PCM from the host. The sender lock (ThreadSync) serialises
// connecting, starting, pausing, disconnecting and every frame sent.
class AudioUploader : public ThreadSync {
public:
    enum Error : int32_t {
        kNoError = 0,
        kInternalError = 1,
        kEncoderFailed = 2,
        kPacketFailed = 3,
        kPostFailed = 4,
    };
    static constexpr int kRingSlots = 256;
    static constexpr int kFilterMode = 2;

    // Null when memory is short.
    static std::unique_ptr<AudioUploader> create();
    ~AudioUploader() override;

    // Opens the connection to host:port, sends the request head for the codec index
    // (TalkbackCodec) and sets up the encoder, and for the microphone uploader the capture at the
    // codec's rate. True at once when connected already. A failure leaves the error code: 1
    // internal (unknown codec index too), 4 the camera cannot be reached, 2 the encoder.
    virtual bool connect(const std::string& host, int port, const std::string& path, int codecIndex);
    // Starts sending: the microphone uploader runs its capture (made now at the codec's rate when
    // missing). Clears the error code.
    virtual bool start();
    virtual bool pause();
    // Ends the upload; the microphone uploader sends one last packet without payload first.
    virtual bool disconnect();
    int32_t getError() const { return error_; }
    // Stores the code and pauses.
    void setError(int32_t code);
    bool isConnected() const { return connected_; }

    // The ring of temporal data: nothing in the system fills it.
    bool pushRing(const uint8_t* data, int32_t length, int32_t stamp1, int32_t stamp2, int32_t flag);
    const TemporalData* popRing();
    int32_t ringCount() const;
    void clearRing();

    // Capture thread (GrabberCB): encodes and sends the PCM of one captured buffer.
    int32_t sendCaptured(const uint8_t* pcm, int32_t bytes);

protected:
    AudioUploader() = default;

    // Under the sender lock. Steps of connect shared by both uploaders: connection, request
    // head, filter and echo canceller, packet maker and encoder; false with the error code set.
    bool openSender(const std::string& host, int port, const std::string& path, int codecIndex);
    // Frees all that openSender made, a frame half gathered and the ring.
    void closeSender();
    // Sends whole frames from 16-bit samples (of the codec's rate), gathering what is left over
    // until the next call. False after setting the error code when encoding or sending fails.
    bool sendPcm(const void* pcm, size_t samples);
    bool hasSender() const { return http_ && rtp_ && encoder_; }
    const TalkbackCodec* codec() const { return codec_; }
    void setConnected(bool connected) { connected_ = connected; }

private:
    bool sendPacket(const uint8_t* payload, int32_t length);
    bool makeCapture();

    std::unique_ptr<HTTPClient> http_;
    std::unique_ptr<RTPMaker> rtp_;
    std::unique_ptr<FrameEncoder> encoder_;
    const TalkbackCodec* codec_ = nullptr;
    int captureRate_ = 8000;
    std::unique_ptr<GrabberCB> grabber_;
    std::unique_ptr<AudioCapture> capture_;
    std::atomic<int32_t> error_{kNoError};
    std::atomic<bool> connected_{false};
    std::unique_ptr<FirFilter> filter_;
    std::unique_ptr<EchoCanceller> echoCanceller_;

    // The frame being gathered, the coded frame and its packet.
    std::array<int16_t, 320> gathered_{};
    size_t gatheredSamples_ = 0;
    std::array<uint8_t, 160> coded_{};
    RTPPacket packet_;

    mutable std::mutex ringLock_;
    std::array<TemporalData, kRingSlots> ring_;
    int32_t ringRead_ = 0;
    int32_t ringWrite_ = 0;
};

} // namespace KLV

// Talk-back fed by the host: 8 kHz mono PCM through sendFrame, for every codec.
class AudioUploader2 final : public KLV::AudioUploader {
public:
    static std::unique_ptr<AudioUploader2> create();
    ~AudioUploader2() override;

    bool connect(const std::string& host, int port, const std::string& path, int codecIndex) override;
    bool start() override;
    bool pause() override { return true; }
    bool disconnect() override;

    // One block of 8 kHz mono PCM; it is gathered into whole frames (raised to 16 kHz for G.722)
    // and each is sent. True for no data and when nothing failed; false when not connected or
    // encoding or sending failed.
    bool sendFrame(const uint8_t* pcm, int32_t bytes);

private:
    AudioUploader2() = default;

    std::unique_ptr<FirFilter> upsampler_; // G.722 only
    std::array<int16_t, 640> raised_{};
};
