#include "apps/ActiveX/audio/speech_codec.h"

#include "platform/base/debug_log.h"

#include "apps/ActiveX/audio/g711.h"

#include <new>

namespace {

bool isULaw(const SpeechCodecSettings& settings)
{
    return settings.kind != 0;
}

int g726BitRate(uint16_t kind)
{
    return kind <= 1 ? 32000 : 24000;
}

int g722Bits(uint16_t kind)
{
    return kind == 0 ? 8 : kind == 1 ? 7 : 6;
}

uint16_t normalisedKind(uint16_t family, uint16_t kind)
{
    if (family == kSpeechG711) {
        return kind > 2 ? 0 : kind;
    }
    if (family == kSpeechG726 || family == kSpeechG722) {
        return kind > 3 ? 0 : kind;
    }
    return kind;
}

void print(const char* message)
{
    platform::debugLog("%s", message);
}

} // namespace

int codedBytesPerFrame(const SpeechCodecSettings& settings)
{
    const uint16_t kind = normalisedKind(settings.family, settings.kind);
    switch (settings.family) {
    case kSpeechG711:
        return settings.frameSamples;
    case kSpeechG726:
        return settings.frameSamples * (g726BitRate(kind) / 8000) / 8;
    case kSpeechG722:
        return settings.frameSamples / 2 * g722Bits(kind) / 8;
    default:
        return 0;
    }
}

int SpeechCoder::initialise(const SpeechCodecSettings& requested, const InitMessages& messages)
{
    ready_ = false;
    g726_.reset();
    g722_.reset();
    if (requested.family > 3) {
        print("codec error\n");
        return -1;
    }
    settings_ = requested;
    settings_.kind = normalisedKind(requested.family, requested.kind);

    const uint16_t family = settings_.family;
    if ((family == kSpeechG711 || family == kSpeechG726) && settings_.sampleRate != 8000) {
        platform::debugLog("G.711&G.726 dont support the sampleingRate(%d)!\n", settings_.sampleRate);
        return -1;
    }
    if (family == kSpeechG722 && settings_.sampleRate != 16000) {
        platform::debugLog("G.722 dont support the sampleingRate(%d)!\n", settings_.sampleRate);
        return -1;
    }
    switch (family) {
    case kSpeechG711:
        break;
    case kSpeechG726:
        g726_ = speech::G726State::create(g726BitRate(settings_.kind));
        if (!g726_) {
            print("G726 inite error!\n");
            return -1;
        }
        break;
    case kSpeechG722:
        g722_ = speech::G722State::create(g722Bits(settings_.kind));
        if (!g722_) {
            if (messages.g722Failure) {
                print(messages.g722Failure);
            }
            return -1;
        }
        break;
    default:
        print(messages.unknownFamily);
        return -1;
    }
    ready_ = true;
    return 0;
}

SpeechEncoder::SpeechEncoder() : SpeechCoder({kSpeechG711, 0, 8000, 160, 320}) {}

std::unique_ptr<SpeechEncoder> SpeechEncoder::create()
{
    return std::unique_ptr<SpeechEncoder>(new (std::nothrow) SpeechEncoder());
}

int SpeechEncoder::init(const SpeechCodecSettings& settings)
{
    return initialise(settings, {"G722 inite error!\n", "audio encoder init error : encoder type error!!\n"});
}

int SpeechEncoder::encode(std::span<const int16_t> pcm, std::span<uint8_t> coded)
{
    const size_t samples = settings_.frameSamples;
    if (!ready_ || pcm.size() < samples) {
        return 0;
    }
    pcm = pcm.first(samples);
    if (g726_) {
        const size_t bytes = static_cast<size_t>(g726_->frameBytes(static_cast<int>(samples)));
        if (coded.size() < bytes) {
            return 0;
        }
        g726_->encodeFrame(pcm, coded);
        return static_cast<int>(bytes);
    }
    if (g722_) {
        const size_t bytes = static_cast<size_t>(g722_->encodedBytes(static_cast<int>(samples)));
        if (coded.size() < bytes) {
            return 0;
        }
        g722_->encodeFrame(pcm, coded);
        return static_cast<int>(bytes);
    }
    if (coded.size() < samples) {
        return 0;
    }
    const bool uLaw = isULaw(settings_);
    for (size_t i = 0; i < samples; ++i) {
        coded[i] = uLaw ? speech::ulawCompress(pcm[i]) : speech::alawCompress(pcm[i]);
    }
    return static_cast<int>(samples);
}

SpeechDecoder::SpeechDecoder() : SpeechCoder({kSpeechG711, 0, 8000, 160, 160}) {}

std::unique_ptr<SpeechDecoder> SpeechDecoder::create()
{
    return std::unique_ptr<SpeechDecoder>(new (std::nothrow) SpeechDecoder());
}

int SpeechDecoder::init(const SpeechCodecSettings& settings)
{
    return initialise(settings, {nullptr, "decoder inite error!!\n "});
}

int SpeechDecoder::decode(std::span<const uint8_t> coded, std::span<int16_t> pcm)
{
    const size_t samples = settings_.frameSamples;
    if (!ready_ || samples < 1 || pcm.size() < samples) {
        return 0;
    }
    pcm = pcm.first(samples);
    size_t bytes = samples;
    if (g726_) {
        bytes = static_cast<size_t>(g726_->frameBytes(static_cast<int>(samples)));
    } else if (g722_) {
        bytes = settings_.frameBytes;
    }
    if (coded.size() < bytes) {
        return 0;
    }
    coded = coded.first(bytes);
    if (g726_) {
        g726_->decodeFrame(coded, pcm);
    } else if (g722_) {
        g722_->decodeFrame(coded, pcm);
    } else {
        const bool uLaw = isULaw(settings_);
        for (size_t i = 0; i < samples; ++i) {
            pcm[i] = uLaw ? speech::ulawExpand(coded[i]) : speech::alawExpand(coded[i]);
        }
    }
    return static_cast<int>(samples);
}
