#pragma once

#include "apps/ActiveX/audio/audio_codec.h"

#include <array>
#include <cstdint>
#include <memory>

// Turns the coded frames of a camera's sound into 16-bit PCM, whether or not a device plays it:
// the speech codecs through decoders of its own (switched to the law or bit rate of the stream's
// AudioCodecId), linear PCM and codecs without a decoder as they are. A frame is at most 20 ms.
class StreamDecoder {
public:
    StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // The frame's PCM: data itself for linear PCM, else the decoder's buffer, valid until the next
    // call. Null when the decoder rejects the frame.
    const uint8_t* decode(int32_t codec, const uint8_t* data, int32_t length, int32_t& pcmLength);

private:
    std::unique_ptr<KLV::G711Codec> g711_;
    std::unique_ptr<KLV::G722Codec> g722_;
    std::unique_ptr<KLV::G726Codec> g726_;
    std::array<int16_t, 320> decoded_{};
};
