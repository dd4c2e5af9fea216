#pragma once

#include "tools/simcam/codecs.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace simcam {

// What real cameras and networks do to single pictures.
enum class VideoDamage {
    FlipBytes,    // one byte in the middle of the next picture inverted, as a damaged packet carries it
    Truncate,     // the next picture sent cut to half its length, its last packet still marked
    Garbage,      // the next picture's coded data after its first header replaced by random bytes
    LoseKeyFrame, // the next key picture's packets lost on the way: their sequence numbers are used
};
constexpr size_t kVideoDamageCount = 4;

// "flip-bytes", "truncate", "garbage" or "lose-key-frame".
std::optional<VideoDamage> parseVideoDamage(std::string_view name);

// Damages a camera's video as asked: requests come from any thread, the camera's loop thread damages
// the picture each is due for (LoseKeyFrame: the next key picture; the others: the next picture).
class VideoDamager {
public:
    explicit VideoDamager(VideoCodec codec) : codec_(codec) {}

    // Any thread.
    void request(VideoDamage kind);
    // The frame index of the last picture damaged or lost; -1 before any. Any thread.
    int64_t lastDamagedFrame() const { return lastDamagedFrame_; }

    // What the loop thread does with one picture.
    struct Outcome {
        std::span<const uint8_t> picture; // the picture to send, damaged or as it was
        bool lost = false;                // its packets are lost on the way
    };
    Outcome apply(std::span<const uint8_t> picture, bool key, int64_t frameIndex);

private:
    bool take(VideoDamage kind);
    // Where the coded data after the picture's first header begins: what garbage leaves whole.
    size_t garbageStart(std::span<const uint8_t> picture) const;

    VideoCodec codec_;
    std::array<std::atomic<bool>, kVideoDamageCount> requested_{};
    std::atomic<int64_t> lastDamagedFrame_{-1};
    std::vector<uint8_t> damaged_;
    std::minstd_rand random_{20261216};
};

} // namespace simcam
