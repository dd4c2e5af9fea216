#pragma once

#include <cstdint>
#include <optional>

namespace KLV {

// The offset of the main window's strip of channel buttons: the channel (0 to 35) its first
// position shows. Each direction ignores a scroll less than 200 ms after its last one.
class ChannelStrip {
public:
    static constexpr int32_t Positions = 36;
    static constexpr int64_t RepeatGapMs = 200;

    // Forward by step; false when ignored. nowMs: milliseconds of a steady clock.
    bool scrollForward(int32_t step, int64_t nowMs);
    bool scrollBack(int32_t step, int64_t nowMs);
    int32_t offset() const { return offset_; }
    // The channel number (1 to 36) that strip position k (0 to 35) shows.
    int32_t channelAt(int32_t position) const { return (offset_ + position) % Positions + 1; }

private:
    static bool accept(std::optional<int64_t>& last, int64_t nowMs);

    int32_t offset_ = 0;
    std::optional<int64_t> lastForward_;
    std::optional<int64_t> lastBack_;
};

} // namespace KLV
