#pragma once

#include <cstdint>

#include "libs/mp4/fourcc.h"

namespace mp4 {

enum class MediaKind { Video, Audio, Systems };

// What a track holds: its handler, its sample entry and the fields that entry carries.
struct TrackFormat {
    MediaKind kind = MediaKind::Video;
    uint32_t handler = fourcc("vide");
    // "mp4v", "avc1", "mp4a", "sowt", "samr", "sawb" or "mp4s"; all but the AVC, AMR and "sowt" entries
    // carry an esds. "sowt" is 16-bit little-endian linear PCM, one sample a payload.
    uint32_t sampleEntry = fourcc("mp4v");
    uint8_t objectType = 0;
    uint32_t timeScale = 1000;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t channels = 0;
};

// Stream types of the elementary stream descriptor.
constexpr uint8_t kVisualStream = 0x04;
constexpr uint8_t kAudioStream = 0x05;
constexpr uint8_t kUserPrivateStream = 0x20;

} // namespace mp4
