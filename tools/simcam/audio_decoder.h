#pragma once

#include "tools/simcam/codecs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simcam {

// What a camera makes of audio payloads, independently of the station's speech codecs:
// libavcodec for G.711, G.722 (7 and 6-bit codes packed least significant bit first) and linear
// PCM (network byte order), spandsp for G.726 (codes packed most significant bit first;
// libavcodec's G.726 departs from the standard's scale-factor rule where spandsp follows it).
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;

    // bitRate: of G.722 (48000, 56000, 64000) and G.726 (24000, 32000); null when the decoder
    // cannot be opened.
    static std::unique_ptr<AudioDecoder> open(AudioCodec codec, int bitRate);
    // The codec and bit rate a talk-back x-Codec value ("G711A", "G726/24U", "G722/56" ...) names.
    static std::optional<std::pair<AudioCodec, int>> parseTalkbackCodec(const std::string& xCodec);

    // Appends the samples of one payload; false when the decoder refuses it.
    virtual bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& pcm) = 0;
};

} // namespace simcam
