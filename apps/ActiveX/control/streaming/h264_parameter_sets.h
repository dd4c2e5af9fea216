#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// H.264 NAL unit types the video sink tells apart.
constexpr int kNalSlice = 1;
constexpr int kNalPartitionA = 2; // types 2 to 4: data partitions of a slice, A first
constexpr int kNalLastPartition = 4;
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalAccessUnitDelimiter = 9;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// One H.264 parameter set (SPS or PPS) beginning with its 00 00 00 01 start code, as the decoder
// is handed it ahead of a key frame. Holds sets of up to kCapacity bytes.
class ParameterSetStore {
public:
    static constexpr size_t kCapacity = 1024;

    // Keeps unit (start code included); false, keeping the previous set, when it is larger.
    bool store(const uint8_t* unit, size_t size);
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t size_ = 0;
};

struct ParameterSets {
    ParameterSetStore sps;
    ParameterSetStore pps;
};

// The SPS and PPS of an SDP's "sprop-parameter-sets" value (base64 NAL units separated by
// commas); units that are not valid base64 or of another type are skipped.
ParameterSets parameterSetsFromSdp(std::string_view value);
