#include "tools/simcam/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <spandsp/telephony.h>
// telephony.h first: it defines what g726.h declares with.
#include <spandsp/g726.h>

namespace simcam {

namespace {

class LibavcodecDecoder final : public AudioDecoder {
public:
    ~LibavcodecDecoder() override
    {
        avcodec_free_context(&context_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    static std::unique_ptr<AudioDecoder> open(const char* name, int sampleRate, int bits)
    {
        const AVCodec* codec = avcodec_find_decoder_by_name(name);
        if (codec == nullptr)
            return nullptr;
        std::unique_ptr<LibavcodecDecoder> self(new LibavcodecDecoder);
        self->bits_ = bits;
        self->context_ = avcodec_alloc_context3(codec);
        self->frame_ = av_frame_alloc();
        self->packet_ = av_packet_alloc();
        if (!self->context_ || !self->frame_ || !self->packet_)
            return nullptr;
        self->context_->sample_rate = sampleRate;
        av_channel_layout_default(&self->context_->ch_layout, 1);
        AVDictionary* options = nullptr;
        if (bits != 8)
            av_dict_set(&options, "bits_per_codeword", std::to_string(bits).c_str(), 0);
        const int opened = avcodec_open2(self->context_, codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            return nullptr;
        return self;
    }

    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& pcm) override
    {
        input_.clear();
        if (bits_ == 8) {
            input_.assign(payload.begin(), payload.end());
        } else {
            // Packed G.722 codes go one a byte, in its top bits.
            uint32_t held = 0;
            int count = 0;
            for (uint8_t byte : payload) {
                held |= uint32_t{byte} << count;
                for (count += 8; count >= bits_; count -= bits_, held >>= bits_)
                    input_.push_back(static_cast<uint8_t>((held & ((1u << bits_) - 1)) << (8 - bits_)));
            }
        }
        packet_->data = input_.data();
        packet_->size = static_cast<int>(input_.size());
        if (avcodec_send_packet(context_, packet_) < 0)
            return false;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            const auto* samples = reinterpret_cast<const int16_t*>(frame_->data[0]);
            pcm.insert(pcm.end(), samples, samples + frame_->nb_samples);
            av_frame_unref(frame_);
        }
        return true;
    }

private:
    LibavcodecDecoder() = default;

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int bits_ = 8;
    std::vector<uint8_t> input_;
};

class SpandspG726Decoder final : public AudioDecoder {
public:
    explicit SpandspG726Decoder(int bitRate)
        : state_(g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT))
    {
    }
    ~SpandspG726Decoder() override
    {
        if (state_ != nullptr)
            g726_free(state_);
    }
    bool ok() const { return state_ != nullptr; }

    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& pcm) override
    {
        const size_t start = pcm.size();
        pcm.resize(start + payload.size() * 8);
        const int decoded =
            g726_decode(state_, pcm.data() + start, payload.data(), static_cast<int>(payload.size()));
        pcm.resize(start + static_cast<size_t>(std::max(0, decoded)));
        return decoded >= 0;
    }

private:
    g726_state_t* state_;
};

class LinearPcmDecoder final : public AudioDecoder {
public:
    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& pcm) override
    {
        for (size_t i = 0; i + 1 < payload.size(); i += 2)
            pcm.push_back(static_cast<int16_t>(payload[i] << 8 | payload[i + 1]));
        return true;
    }
};

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(AudioCodec codec, int bitRate)
{
    switch (codec) {
    case AudioCodec::Pcma:
        return LibavcodecDecoder::open("pcm_alaw", 8000, 8);
    case AudioCodec::Pcmu:
        return LibavcodecDecoder::open("pcm_mulaw", 8000, 8);
    case AudioCodec::G722:
        return LibavcodecDecoder::open("g722", 16000, bitRate == 56000 ? 7 : bitRate == 48000 ? 6 : 8);
    case AudioCodec::G726_24:
    case AudioCodec::G726_32: {
        auto decoder = std::make_unique<SpandspG726Decoder>(codec == AudioCodec::G726_24 ? 24000 : 32000);
        return decoder->ok() ? std::move(decoder) : nullptr;
    }
    case AudioCodec::L16:
        return std::make_unique<LinearPcmDecoder>();
    }
    return nullptr;
}

std::optional<std::pair<AudioCodec, int>> AudioDecoder::parseTalkbackCodec(const std::string& xCodec)
{
    struct Name {
        const char* xCodec;
        AudioCodec codec;
        int bitRate;
    };
    static constexpr Name kNames[] = {
        {"G711A", AudioCodec::Pcma, 64000},       {"G711U", AudioCodec::Pcmu, 64000},
        {"G726/32A", AudioCodec::G726_32, 32000}, {"G726/32U", AudioCodec::G726_32, 32000},
        {"G726/24A", AudioCodec::G726_24, 24000}, {"G726/24U", AudioCodec::G726_24, 24000},
        {"G722/64", AudioCodec::G722, 64000},     {"G722/56", AudioCodec::G722, 56000},
        {"G722/48", AudioCodec::G722, 48000},
    };
    for (const Name& name : kNames)
        if (xCodec == name.xCodec)
            return std::make_pair(name.codec, name.bitRate);
    return std::nullopt;
}

} // namespace simcam
