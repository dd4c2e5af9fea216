#pragma once

#include <cstdint>

// Audio codec ids of a camera's stream; 1 is linear PCM, the only type a recorder takes from the
// stream directly.
enum AudioCodecId : int32_t {
    kAudioNone = 0,
    kAudioL16 = 1,
    kAudioPcma = 2,
    kAudioPcmu = 3,
    kAudioG726_32 = 4,
    kAudioG726_24 = 5,
    kAudioG722_64 = 6,
    kAudioG722_56 = 7,
    kAudioG722_48 = 8,
    kAudioAmr = 9,
};
