#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mp4 {

struct SampleInfo {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint64_t decodeTime = 0;
    bool sync = false;
};

// The sample tables of a track read from a file, checked against each other on parsing. Memory
// grows with the size of the tables in the file, never with a count the file claims.
class SampleTable {
public:
    // The payload of an "stbl" box; false when a table is missing, cut short or inconsistent, or
    // when the samples together would be larger than the media data of the file.
    bool parse(std::span<const uint8_t> sampleTableBox, uint64_t mediaDataBytes);

    uint32_t count() const { return count_; }
    uint32_t maxSize() const { return maxSize_; }
    // Sample index from 0; false when out of range.
    bool sample(uint32_t index, SampleInfo& info) const;

private:
    struct TimeRun {
        uint64_t firstSample;
        uint64_t firstTime;
        uint32_t delta;
    };

    bool parseSizes(std::span<const uint8_t> box, uint64_t mediaDataBytes);
    bool parseChunks(std::span<const uint8_t> offsets, bool wide, std::span<const uint8_t> sampleToChunk);
    bool parseTimes(std::span<const uint8_t> box);
    bool parseSyncSamples(std::span<const uint8_t> box);
    uint32_t sizeOf(uint32_t index) const;
    uint64_t bytesBefore(uint32_t index) const;

    uint32_t count_ = 0;
    uint32_t constantSize_ = 0;
    uint32_t maxSize_ = 0;
    std::vector<uint64_t> sizePrefix_; // per-sample sizes as running sums, when they differ
    std::vector<uint64_t> chunkOffsets_;
    std::vector<uint64_t> chunkFirstSample_;
    std::vector<TimeRun> timeRuns_;
    bool allSync_ = true;
    std::vector<uint32_t> syncSamples_; // sample numbers from 1, ascending
};

} // namespace mp4
