#include "apps/ActiveX/control/streaming/video_frame_scan.h"

#include <optional>

namespace {

bool isVopStartAt(const uint8_t* frame, size_t size, size_t at)
{
    return at + 4 <= size && frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1 &&
           frame[at + 3] == 0xB6;
}

} // namespace

int32_t findVopStart(const uint8_t* frame, size_t size)
{
    if (frame == nullptr || size < 5)
        return 0;
    for (size_t at = 0; at + 4 <= size; ++at)
        if (isVopStartAt(frame, size, at))
            return static_cast<int32_t>(at);
    return static_cast<int32_t>(size - 3);
}

bool isMpeg4KeyFrame(const uint8_t* frame, size_t size)
{
    const size_t at = static_cast<size_t>(findVopStart(frame, size));
    return isVopStartAt(frame, size, at) && at + 4 < size && (frame[at + 4] >> 6) == 0;
}

bool isH263KeyFrame(const uint8_t* frame, size_t size)
{
    if (frame == nullptr || size <= 4)
        return false;
    // Bits counted from the picture start code: the type begins at bit 30 after the 22-bit start
    // code and the 8-bit temporal reference; its source format is bits 35 to 37.
    auto bits = [&](size_t first, size_t count) -> std::optional<uint32_t> {
        if ((first + count + 7) / 8 > size)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t bit = first; bit < first + count; ++bit)
            value = value << 1 | ((frame[bit / 8] >> (7 - bit % 8)) & 1);
        return value;
    };
    constexpr size_t kSourceFormat = 35, kUpdateFlag = 38, kOptionalTypeBits = 18;
    if (bits(kSourceFormat, 3) != 7u)
        return (frame[4] & 0x02) == 0;
    const std::optional<uint32_t> update = bits(kUpdateFlag, 3);
    const size_t mandatory = kUpdateFlag + 3 + (update == 1u ? kOptionalTypeBits : 0);
    return update && bits(mandatory, 3) == 0u; // picture type I
}
