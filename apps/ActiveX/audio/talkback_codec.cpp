#include "apps/ActiveX/audio/talkback_codec.h"

#include "apps/ActiveX/audio/speech_codec.h"

namespace {

// The G.726 variants with A and U code the same bytes; only the header and the payload type differ.
constexpr TalkbackCodec kCodecs[kTalkbackCodecCount] = {
    {"G711A", 8, kSpeechG711, 0, 8000, 160},    {"G711U", 0, kSpeechG711, 1, 8000, 160},
    {"G726/32A", 98, kSpeechG726, 0, 8000, 80}, {"G726/32U", 99, kSpeechG726, 1, 8000, 80},
    {"G726/24A", 96, kSpeechG726, 2, 8000, 60}, {"G726/24U", 97, kSpeechG726, 3, 8000, 60},
    {"G722/64", 9, kSpeechG722, 0, 16000, 160}, {"G722/56", 9, kSpeechG722, 1, 16000, 140},
    {"G722/48", 9, kSpeechG722, 2, 16000, 120},
};

} // namespace

const TalkbackCodec* talkbackCodec(int index)
{
    return index >= 0 && index < kTalkbackCodecCount ? &kCodecs[index] : nullptr;
}
