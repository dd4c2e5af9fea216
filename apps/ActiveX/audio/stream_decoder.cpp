#include "apps/ActiveX/audio/stream_decoder.h"

#include "apps/ActiveX/audio/audio_codec_id.h"

StreamDecoder::StreamDecoder()
    : g711_(KLV::G711Codec::create(64000, 8000, 160)), g722_(KLV::G722Codec::create(64000, 16000, 320)),
      g726_(KLV::G726Codec::create(32000, 8000, 160))
{
    for (KLV::AudioCodec* codec :
         {static_cast<KLV::AudioCodec*>(g711_.get()), static_cast<KLV::AudioCodec*>(g722_.get()),
          static_cast<KLV::AudioCodec*>(g726_.get())})
        if (codec)
            codec->openDecoder();
}

const uint8_t* StreamDecoder::decode(int32_t codec, const uint8_t* data, int32_t length, int32_t& pcmLength)
{
    KLV::AudioCodec* decoder = nullptr;
    switch (codec) {
    case kAudioPcma:
    case kAudioPcmu:
        if (g711_ && g711_->getLaw() != (codec == kAudioPcmu ? 1 : 0)) {
            g711_->closeDecoder();
            g711_->setLaw(codec == kAudioPcmu ? 1 : 0);
            g711_->openDecoder();
        }
        decoder = g711_.get();
        break;
    case kAudioG726_32:
    case kAudioG726_24:
    case kAudioG722_64:
    case kAudioG722_56:
    case kAudioG722_48: {
        const bool g726 = codec == kAudioG726_32 || codec == kAudioG726_24;
        static constexpr int kRates[] = {32000, 24000, 64000, 56000, 48000};
        const int rate = kRates[codec - kAudioG726_32];
        decoder = g726 ? static_cast<KLV::AudioCodec*>(g726_.get()) : g722_.get();
        if (decoder && decoder->getBitRate() != rate) {
            decoder->closeDecoder();
            decoder->setBitRate(rate);
            decoder->openDecoder();
        }
        break;
    }
    default:
        pcmLength = length;
        return data; // linear PCM and codecs without a decoder pass as they are
    }
    if (decoder == nullptr)
        return nullptr;
    pcmLength = decoder->decode(std::span(data, static_cast<size_t>(length)), decoded_);
    return pcmLength > 0 ? reinterpret_cast<const uint8_t*>(decoded_.data()) : nullptr;
}
