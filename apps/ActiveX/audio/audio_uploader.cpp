#include "apps/ActiveX/audio/audio_uploader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* errorText(int32_t code)
{
    static constexpr const char* kTexts[] = {"no error occurs.", "internal error.", "audio encoder failed.",
                                             "canot create RTP packet.", "cannot post audio to server."};
    return code >= 0 && code < 5 ? kTexts[code] : "";
}

} // namespace

namespace KLV {

int32_t GrabberCB::SampleCB(double, const MediaSample& sample)
{
    // A buffer only partly filled is not sent.
    if (sample.data == nullptr || sample.actualLength < sample.bufferSize)
        return 1;
    return uploader_.sendCaptured(sample.data, sample.actualLength);
}

std::unique_ptr<AudioUploader> AudioUploader::create()
{
    return std::unique_ptr<AudioUploader>(new (std::nothrow) AudioUploader());
}

AudioUploader::~AudioUploader()
{
    AudioUploader::disconnect();
}

bool AudioUploader::openSender(const std::string& host, int port, const std::string& path, int codecIndex)
{
    http_.reset();
    rtp_.reset();
    encoder_.reset();
    http_.reset(new (std::nothrow) HTTPClient());
    if (!http_) {
        error_ = kInternalError;
        return false;
    }
    if (!http_->connect(host, port)) {
        error_ = kPostFailed;
        std::fprintf(stderr, "talk-back to %s:%d: %s\n", host.c_str(), port,
                     http_->getLastErrorText().c_str());
        return false;
    }
    codec_ = talkbackCodec(codecIndex);
    if (codec_ == nullptr) {
        error_ = kInternalError;
        return false;
    }
    captureRate_ = codec_->captureRate;
    HTTPClient::Headers& headers = http_->headers();
    HTTPClient::setHeader(headers, "Cache-Control", "no-cache");
    HTTPClient::setHeader(headers, "Content-Length", "32767");
    HTTPClient::setHeader(headers, "Content-Type", "application/x-audio-tunneled");
    HTTPClient::setHeader(headers, "Expires", "Sun, 9 Jan 1972 00:00:00 GMT");
    HTTPClient::setHeader(headers, "Pragma", "no-cache");
    HTTPClient::setHeader(headers, "x-Codec", codec_->xCodec);
    if (!http_->sendRequest(HTTPClient::Post, path, headers)) {
        error_ = kPostFailed;
        return false;
    }
    // Set up as the camera's talk-back always was, though no sample passes through them.
    filter_ = filterOpen();
    if (!filter_ || !filterSetup(*filter_, kFilterMode)) {
        error_ = kInternalError;
        return false;
    }
    echoCanceller_ = EchoCanceller::create();
    if (echoCanceller_) {
        AecConfig config;
        config.samplingRateKhz = 8;
        config.frameSize = EchoCanceller::kFrame;
        config.tailLength = 300;
        config.echoCancellerOn = 1;
        config.noiseSuppressionOn = 0;
        echoCanceller_->init(config);
    }
    rtp_.reset(new (std::nothrow) RTPMaker(codec_->payloadType));
    encoder_ = FrameEncoder::create();
    if (!rtp_ || !encoder_) {
        error_ = kInternalError;
        return false;
    }
    if (!encoder_->init(codec_->family, codec_->kind)) {
        error_ = kEncoderFailed;
        return false;
    }
    gatheredSamples_ = 0;
    return true;
}

void AudioUploader::closeSender()
{
    filter_.reset();
    echoCanceller_.reset();
    clearRing();
    http_.reset();
    rtp_.reset();
    encoder_.reset();
    gatheredSamples_ = 0;
}

bool AudioUploader::makeCapture()
{
    grabber_ = std::make_unique<GrabberCB>(*this);
    capture_ = AudioCapture::create(*grabber_, captureRate_);
    if (!capture_)
        grabber_.reset();
    return capture_ != nullptr;
}

bool AudioUploader::connect(const std::string& host, int port, const std::string& path, int codecIndex)
{
    ThreadSyncGuard guard(*this);
    if (connected_)
        return true;
    if (!openSender(host, port, path, codecIndex))
        return false;
    // The microphone at the codec's rate; a computer without one simply sends nothing.
    capture_.reset();
    makeCapture();
    connected_ = true;
    return true;
}

bool AudioUploader::start()
{
    ThreadSyncGuard guard(*this);
    if (!capture_ && !makeCapture()) {
        error_ = kInternalError;
        return false;
    }
    error_ = kNoError;
    return capture_->start();
}

bool AudioUploader::pause()
{
    AudioCapture* capture = nullptr;
    {
        ThreadSyncGuard guard(*this);
        capture = capture_.get();
    }
    // Outside the lock: pausing waits for a buffer being sent, which needs the lock.
    return capture != nullptr && capture->pause();
}

void AudioUploader::setError(int32_t code)
{
    error_ = code;
    if (code != kNoError && http_)
        std::fprintf(stderr, "talk-back: %s %s\n", errorText(code), http_->getLastErrorText().c_str());
    pause();
}

bool AudioUploader::disconnect()
{
    ThreadSyncGuard guard(*this);
    if (!connected_)
        return true;
    if (capture_) {
        // A buffer being sent needs the lock to finish.
        unlock();
        capture_->pause();
        capture_->stop();
        lock();
        capture_.reset();
        grabber_.reset();
        if (http_ && http_->isConnected() && rtp_ && rtp_->makePacket(true, nullptr, 0, true, packet_))
            http_->send(packet_.getBuffer(), packet_.getSize());
    }
    closeSender();
    connected_ = false;
    return true;
}

int32_t AudioUploader::sendCaptured(const uint8_t* pcm, int32_t bytes)
{
    ThreadSyncGuard guard(*this);
    if (!hasSender())
        return 1;
    return sendPcm(pcm, static_cast<size_t>(bytes / 2)) ? 0 : 1;
}

bool AudioUploader::sendPcm(const void* pcm, size_t samples)
{
    // Bytes from a device or the host need not be aligned for 16-bit access: they are copied.
    const auto* bytes = static_cast<const uint8_t*>(pcm);
    const size_t frameSamples = static_cast<size_t>(codec_->captureRate / 50);
    while (samples > 0) {
        const size_t taken = std::min(samples, frameSamples - gatheredSamples_);
        std::memcpy(gathered_.data() + gatheredSamples_, bytes, taken * sizeof(int16_t));
        gatheredSamples_ += taken;
        bytes += taken * sizeof(int16_t);
        samples -= taken;
        if (gatheredSamples_ < frameSamples)
            break;
        gatheredSamples_ = 0;
        const int codedBytes = encoder_->encode(std::span(gathered_.data(), frameSamples), coded_);
        if (codedBytes != encoder_->codedBytes()) {
            setError(kEncoderFailed);
            return false;
        }
        if (!sendPacket(coded_.data(), codedBytes)) {
            setError(kPostFailed);
            return false;
        }
    }
    return true;
}

bool AudioUploader::sendPacket(const uint8_t* payload, int32_t length)
{
    return rtp_->makePacket(true, payload, length, true, packet_) &&
           http_->send(packet_.getBuffer(), packet_.getSize());
}

bool AudioUploader::pushRing(const uint8_t* data, int32_t length, int32_t stamp1, int32_t stamp2,
                             int32_t flag)
{
    if (length <= 0 || length > TemporalData::kCapacity)
        return false;
    std::lock_guard lock(ringLock_);
    TemporalData& slot = ring_[static_cast<size_t>(ringWrite_)];
    if (!slot.data) {
        slot.data.reset(new (std::nothrow) uint8_t[TemporalData::kCapacity]);
        if (!slot.data)
            return false;
    }
    if (data != nullptr)
        std::memcpy(slot.data.get(), data, static_cast<size_t>(length));
    else
        std::memset(slot.data.get(), 0, static_cast<size_t>(length));
    slot.length = length;
    slot.stamp1 = stamp1;
    slot.stamp2 = stamp2;
    slot.flag = flag;
    ringWrite_ = (ringWrite_ + 1) % kRingSlots;
    if (ringWrite_ == ringRead_) // full: the oldest slot goes
        ringRead_ = (ringRead_ + 1) % kRingSlots;
    return true;
}

const TemporalData* AudioUploader::popRing()
{
    std::lock_guard lock(ringLock_);
    if (ringRead_ == ringWrite_)
        return nullptr;
    const TemporalData* slot = &ring_[static_cast<size_t>(ringRead_)];
    ringRead_ = (ringRead_ + 1) % kRingSlots;
    return slot;
}

int32_t AudioUploader::ringCount() const
{
    std::lock_guard lock(ringLock_);
    return (ringWrite_ - ringRead_ + kRingSlots) % kRingSlots;
}

void AudioUploader::clearRing()
{
    std::lock_guard lock(ringLock_);
    for (int32_t i = ringRead_; i != ringWrite_; i = (i + 1) % kRingSlots)
        if (ring_[static_cast<size_t>(i)].data)
            std::memset(ring_[static_cast<size_t>(i)].data.get(), 0, TemporalData::kCapacity);
    ringRead_ = ringWrite_ = 0;
}

} // namespace KLV

std::unique_ptr<AudioUploader2> AudioUploader2::create()
{
    return std::unique_ptr<AudioUploader2>(new (std::nothrow) AudioUploader2());
}

AudioUploader2::~AudioUploader2()
{
    AudioUploader2::disconnect();
}

bool AudioUploader2::connect(const std::string& host, int port, const std::string& path, int codecIndex)
{
    ThreadSyncGuard guard(*this);
    if (isConnected())
        return true;
    if (!openSender(host, port, path, codecIndex))
        return false;
    upsampler_.reset();
    if (codec()->captureRate != 8000) {
        // Host PCM is 8 kHz: G.722 takes it raised to 16 kHz.
        upsampler_ = filterOpen();
        if (!upsampler_ || !filterSetup(*upsampler_, 1)) {
            setError(kInternalError);
            return false;
        }
    }
    setConnected(true);
    return true;
}

bool AudioUploader2::start()
{
    setError(kNoError);
    return true;
}

bool AudioUploader2::disconnect()
{
    ThreadSyncGuard guard(*this);
    if (isConnected()) {
        closeSender();
        upsampler_.reset();
        setConnected(false);
    }
    return true;
}

bool AudioUploader2::sendFrame(const uint8_t* pcm, int32_t bytes)
{
    if (pcm == nullptr || bytes < 1)
        return true;
    ThreadSyncGuard guard(*this);
    if (!hasSender())
        return false;
    if (!upsampler_)
        return sendPcm(pcm, static_cast<size_t>(bytes / 2));
    // Raised to 16 kHz in chunks; the up-sampling filter doubles the level: halved back.
    constexpr int32_t kChunkBytes = 320 * 2;
    for (int32_t offset = 0; offset + 1 < bytes; offset += kChunkBytes) {
        int16_t samples[kChunkBytes / 2];
        const int32_t chunk = std::min(kChunkBytes, (bytes - offset) & ~1);
        std::memcpy(samples, pcm + offset, static_cast<size_t>(chunk));
        const size_t raised =
            upsampler_->process(std::span(samples, static_cast<size_t>(chunk / 2)), raised_);
        for (size_t i = 0; i < raised; ++i)
            raised_[i] = static_cast<int16_t>(raised_[i] / 2);
        if (!sendPcm(raised_.data(), raised))
            return false;
    }
    return true;
}
