#include "apps/ActiveX/control/streaming/video_frame_scan.h"

#include "apps/ActiveX/control/streaming/h264_parameter_sets.h"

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

size_t findNextVopStart(const uint8_t* frame, size_t size, size_t vop)
{
    for (size_t at = vop + 4; at + 4 <= size; ++at)
        if (isVopStartAt(frame, size, at))
            return at;
    return size;
}

bool holdsH264Slice(const uint8_t* unit, size_t size)
{
    for (size_t at = 0; at + 3 < size; ++at) {
        if (unit[at] != 0 || unit[at + 1] != 0 || unit[at + 2] != 1)
            continue;
        const int type = unit[at + 3] & 0x1F;
        if (type >= kNalSlice && type <= kNalIdr)
            return true;
    }
    return false;
}

bool holdsMpeg4Configuration(const uint8_t* frame, size_t size)
{
    const size_t vop = static_cast<size_t>(findVopStart(frame, size));
    for (size_t at = 0; at + 4 <= vop; ++at)
        if (frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1 && (frame[at + 3] & 0xF0) == 0x20)
            return true;
    return false;
}

std::vector<uint8_t> mpeg4ConfigurationFromSdp(std::string_view hex, size_t maxBytes)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0 || hex.size() / 2 > maxBytes)
        return {};
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::optional<PictureSize> mpeg4PictureSize(const uint8_t* headers, size_t size)
{
    size_t at = 0;
    while (at + 4 <= size && !(headers[at] == 0 && headers[at + 1] == 0 && headers[at + 2] == 1 &&
                               (headers[at + 3] & 0xF0) == 0x20))
        ++at;
    size_t bit = (at + 4) * 8;
    bool whole = at + 4 <= size;
    auto read = [&](size_t count) -> uint32_t {
        uint32_t value = 0;
        for (size_t end = bit + count; bit < end; ++bit) {
            whole = whole && bit / 8 < size;
            value = value << 1 | (whole ? (headers[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        }
        return value;
    };
    read(1 + 8); // random accessible, object type
    uint32_t verid = 1;
    if (read(1)) {
        verid = read(4);
        read(3);
    }
    if (read(4) == 0xF) // extended pixel aspect ratio
        read(16);
    if (read(1)) { // control parameters
        read(3);
        if (read(1)) // VBV parameters
            read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
    const uint32_t shape = read(2);
    if (shape == 3 && verid != 1)
        read(4);
    read(1);
    const uint32_t resolution = read(16);
    read(1);
    if (read(1)) { // fixed VOP rate: the increment takes the bits of the resolution
        size_t bits = 1;
        while (bits < 16 && (1u << bits) < resolution)
            ++bits;
        read(bits);
    }
    if (shape != 0)
        return std::nullopt;
    read(1);
    const uint32_t width = read(13);
    read(1);
    const uint32_t height = read(13);
    if (!whole || width == 0 || height == 0)
        return std::nullopt;
    return PictureSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

bool isMpeg4KeyFrame(const uint8_t* frame, size_t size)
{
    const size_t at = static_cast<size_t>(findVopStart(frame, size));
    return isVopStartAt(frame, size, at) && at + 4 < size && (frame[at + 4] >> 6) == 0;
}

bool isMpeg4BFrame(const uint8_t* frame, size_t size)
{
    const size_t at = static_cast<size_t>(findVopStart(frame, size));
    return isVopStartAt(frame, size, at) && at + 4 < size && (frame[at + 4] >> 6) == 2;
}

bool isH264BSlice(const uint8_t* unit, size_t size)
{
    // The header's bits after the NAL header byte, without the emulation prevention bytes.
    size_t byte = 1, zeros = 0;
    int bit = 7;
    auto nextBit = [&]() -> std::optional<int> {
        if (bit == 7) {
            if (zeros >= 2 && byte < size && unit[byte] == 3) {
                ++byte;
                zeros = 0;
            }
            if (byte >= size)
                return std::nullopt;
            zeros = unit[byte] == 0 ? zeros + 1 : 0;
        }
        const int value = (unit[byte] >> bit) & 1;
        if (--bit < 0) {
            bit = 7;
            ++byte;
        }
        return value;
    };
    auto unsignedGolomb = [&]() -> std::optional<uint32_t> {
        int leadingZeros = 0;
        for (std::optional<int> b = nextBit(); b != 1; b = nextBit()) {
            if (!b || ++leadingZeros > 31)
                return std::nullopt;
        }
        uint32_t value = 1;
        for (int i = 0; i < leadingZeros; ++i) {
            const std::optional<int> b = nextBit();
            if (!b)
                return std::nullopt;
            value = value << 1 | uint32_t(*b);
        }
        return value - 1;
    };
    if (unit == nullptr || !unsignedGolomb()) // first_mb_in_slice
        return false;
    const std::optional<uint32_t> sliceType = unsignedGolomb();
    return sliceType && *sliceType % 5 == 1;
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
