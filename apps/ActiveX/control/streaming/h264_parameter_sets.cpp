/*
 * Keeps H.264 parameter sets in fixed buffers and pulls the first SPS and first PPS out of an SDP
 * value, each prefixed with the start code.
 */
#include "apps/ActiveX/control/streaming/h264_parameter_sets.h"

#include "platform/base/base64.h"

#include <cstring>
#include <optional>
#include <string>

bool ParameterSetStore::store(const uint8_t* unit, size_t size)
{
    // Exactly kCapacity bytes fit; one more fails, keeping the old set.
    if (size > kCapacity)
        return false;
    std::memcpy(bytes_.data(), unit, size);
    size_ = size;
    return true;
}

ParameterSets parameterSetsFromSdp(std::string_view value)
{
    ParameterSets sets;
    while (!value.empty()) {
        const size_t comma = value.find(',');
        const std::string_view piece = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        std::optional<std::string> unit = platform::base64Decode(piece);
        if (!unit || unit->empty())
            continue;
        // The type is the low five bits of the first byte, read before the start code is inserted
        // in front of it.
        const int type = static_cast<uint8_t>((*unit)[0]) & 0x1F;
        unit->insert(0, reinterpret_cast<const char*>(kStartCode), sizeof kStartCode);
        const auto* bytes = reinterpret_cast<const uint8_t*>(unit->data());
        if (type == kNalSps && sets.sps.empty())
            sets.sps.store(bytes, unit->size());
        else if (type == kNalPps && sets.pps.empty())
            sets.pps.store(bytes, unit->size());
    }
    return sets;
}
