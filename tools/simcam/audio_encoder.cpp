#include "tools/simcam/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <numbers>

namespace simcam {

namespace {

const char* encoderName(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::Pcmu:
        return "pcm_mulaw";
    case AudioCodec::Pcma:
        return "pcm_alaw";
    case AudioCodec::G726_24:
    case AudioCodec::G726_32:
        return "g726";
    case AudioCodec::G722:
        return "g722";
    case AudioCodec::L16:
        return "pcm_s16be";
    }
    return "";
}

constexpr int kSamplesPerChunk = 160;
constexpr size_t kG722CodesPer20Ms = 160;

} // namespace

AudioEncoder::~AudioEncoder()
{
    avcodec_free_context(&context_);
    av_frame_free(&samples_);
    av_packet_free(&packet_);
}

std::unique_ptr<AudioEncoder> AudioEncoder::open(AudioCodec codec, int g722Bitrate, AudioSignal signal,
                                                 int clockPpm, std::string& error)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(codec));
    if (encoder == nullptr) {
        error = std::string("encoder not available: ") + encoderName(codec);
        return nullptr;
    }
    std::unique_ptr<AudioEncoder> self(new AudioEncoder);
    self->codec_ = codec;
    self->g722Bitrate_ = g722Bitrate;
    self->signal_ = signal;
    self->clockPpm_ = clockPpm;
    self->payloadBytes_ = audioBytesPer20Ms(codec, g722Bitrate);
    self->context_ = avcodec_alloc_context3(encoder);
    self->samples_ = av_frame_alloc();
    self->packet_ = av_packet_alloc();
    if (!self->context_ || !self->samples_ || !self->packet_) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* c = self->context_;
    c->sample_rate = audioSampleRate(codec);
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = {1, c->sample_rate};
    if (codec == AudioCodec::G726_24)
        c->bit_rate = 24000;
    else if (codec == AudioCodec::G726_32)
        c->bit_rate = 32000;
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        error = std::string("cannot open encoder ") + encoderName(codec);
        return nullptr;
    }
    self->samples_->format = AV_SAMPLE_FMT_S16;
    self->samples_->nb_samples = c->frame_size > 0 ? c->frame_size : kSamplesPerChunk;
    av_channel_layout_copy(&self->samples_->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(self->samples_, 0) < 0) {
        error = "out of memory";
        return nullptr;
    }
    self->coded_.reserve(4096);
    return self;
}

bool AudioEncoder::encodeMore()
{
    if (av_frame_make_writable(samples_) < 0)
        return false;
    auto* pcm = reinterpret_cast<int16_t*>(samples_->data[0]);
    samples_->pts = sampleIndex_;
    for (int i = 0; i < samples_->nb_samples; ++i, ++sampleIndex_)
        pcm[i] = sample();
    if (avcodec_send_frame(context_, samples_) < 0)
        return false;
    while (avcodec_receive_packet(context_, packet_) == 0) {
        coded_.insert(coded_.end(), packet_->data, packet_->data + packet_->size);
        av_packet_unref(packet_);
    }
    return true;
}

int16_t AudioEncoder::sample()
{
    const int rate = context_->sample_rate;
    if (signal_ == AudioSignal::Tone) {
        const double seconds = static_cast<double>(sampleIndex_) / rate;
        return static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * seconds));
    }
    noise_ = noise_ * 1664525u + 1013904223u;
    const int64_t clickLength = rate / 100;
    if (sampleIndex_ >= clickStart_ + clickLength)
        clickStart_ = firstSampleOfSecond(++clickSecond_);
    const int64_t intoClick = sampleIndex_ - clickStart_;
    if (intoClick >= 0 && intoClick < clickLength) {
        const double seconds = static_cast<double>(intoClick) / rate;
        return static_cast<int16_t>(24000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * seconds));
    }
    return static_cast<int16_t>(static_cast<int16_t>(noise_ >> 16) / 11);
}

int64_t AudioEncoder::firstSampleOfSecond(int64_t second) const
{
    // Sample n is produced at n / (rate (1 + ppm / 10^6)) seconds of the camera's clock.
    constexpr int64_t kMillion = 1000000;
    const int64_t samples = second * context_->sample_rate * (kMillion + clockPpm_);
    return (samples + kMillion - 1) / kMillion;
}

bool AudioEncoder::next(std::vector<uint8_t>& payload)
{
    const bool reduced = codec_ == AudioCodec::G722 && g722Bitrate_ != 64000;
    // A 64 kbit/s G.722 code byte stands for 2 of the 16 kHz samples.
    const size_t needed = reduced ? kG722CodesPer20Ms : payloadBytes_;
    while (coded_.size() < needed)
        if (!encodeMore())
            return false;
    if (reduced) {
        packReducedG722(payload);
        return true;
    }
    payload.assign(coded_.begin(), coded_.begin() + static_cast<ptrdiff_t>(needed));
    coded_.erase(coded_.begin(), coded_.begin() + static_cast<ptrdiff_t>(needed));
    return true;
}

void AudioEncoder::packReducedG722(std::vector<uint8_t>& payload)
{
    // Least significant bit first: each code goes above the bits already held, and whole bytes
    // leave from the bottom (160 codes of 7 or 6 bits fill 140 or 120 bytes exactly).
    const int bits = g722Bitrate_ == 56000 ? 7 : 6;
    payload.clear();
    uint32_t held = 0;
    int heldBits = 0;
    for (size_t i = 0; i < kG722CodesPer20Ms; ++i) {
        held |= static_cast<uint32_t>(coded_[i] >> (8 - bits)) << heldBits;
        heldBits += bits;
        for (; heldBits >= 8; heldBits -= 8, held >>= 8)
            payload.push_back(static_cast<uint8_t>(held));
    }
    coded_.erase(coded_.begin(), coded_.begin() + kG722CodesPer20Ms);
}

} // namespace simcam
