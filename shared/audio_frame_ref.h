#pragma once

#include <cstdint>

// The 32-byte record SetAudioTransmitData hands to the control by reference: the 16-bit PCM of
// one frame and its byte count; the rest stays zero.
struct AudioFrameRef {
    const int16_t* samples = nullptr;
    int32_t byteCount = 0;
    uint8_t reserved[32 - sizeof(const int16_t*) - sizeof(int32_t)] = {};
};
static_assert(sizeof(AudioFrameRef) == 32);
