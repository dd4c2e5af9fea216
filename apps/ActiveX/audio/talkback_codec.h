#pragma once

#include <cstdint>

// One talk-back codec index (TalkbackCodec): how its frames are announced, packed and coded. Every
// frame is 20 ms: 160 samples at 8 kHz or 320 at 16 kHz.
struct TalkbackCodec {
    const char* xCodec; // the x-Codec header value
    uint8_t payloadType;
    uint16_t family; // of the speech codec library
    uint16_t kind;
    int captureRate; // Hz of the PCM the encoder takes
    int codedBytes;  // per packet

    int pcmFrameBytes() const { return captureRate / 50 * 2; }
};

constexpr int kTalkbackCodecCount = 9;

// Index 0 "G711A" .. 8 "G722/48"; null for any other index.
const TalkbackCodec* talkbackCodec(int index);
