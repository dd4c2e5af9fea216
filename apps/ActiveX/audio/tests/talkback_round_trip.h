#pragma once

#include "apps/ActiveX/audio/talkback_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// PCM through the station's own talk-back encoder and its decoder, frame by frame.
std::vector<int16_t> talkbackRoundTrip(const TalkbackCodec& codec, const std::vector<int16_t>& pcm);

// Host PCM of 8 kHz as the G.722 encoder takes it: raised to 16 kHz by the up-sampling filter and
// halved.
std::vector<int16_t> raisedTo16kHz(const std::vector<int16_t>& pcm);

// Whether the camera decoded what the station's round trip gives: the same samples for G.711 and
// G.726; for G.722 the camera's decoder gives twice our level (within one step), saturating where
// ours reaches half scale. On the first difference, where holds its index.
bool sameTalkbackSound(const TalkbackCodec& codec, const std::vector<int16_t>& camera,
                       const std::vector<int16_t>& ours, size_t& where);
