#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "libs/mp4/entry_table.h"

namespace mp4 {

struct SampleInfo {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint64_t decodeTime = 0;
    bool sync = false;
};

// The sample tables of a track read from a file, checked against each other on parsing. The
// tables are read where they lie in the movie box, which must outlive this; beside them only one
// running total per kMarkStride entries is kept, so memory never grows with a count the file claims.
class SampleTable {
public:
    // The payload of an "stbl" box; false with the reason in error when a table is missing, cut
    // short or inconsistent, when the samples together would be larger than the media data of the
    // file, or when stop (asked now and then while long tables are checked) answers true.
    bool parse(std::span<const uint8_t> sampleTableBox, uint64_t mediaDataBytes,
               const std::function<bool()>& stop, std::string& error);

    uint32_t count() const { return count_; }
    uint32_t maxSize() const { return maxSize_; }
    // Sample index from 0; false when out of range.
    bool sample(uint32_t index, SampleInfo& info) const;

private:
    // A lookup reads at most this many entries of a table past its nearest running total.
    static constexpr uint32_t kMarkStride = 256;

    struct TimeMark {
        uint64_t firstSample;
        uint64_t firstTime;
    };

    bool parseSizes(std::span<const uint8_t> box, uint64_t mediaDataBytes, const std::function<bool()>& stop,
                    std::string& error);
    bool parseChunks(std::span<const uint8_t> offsets, bool wide, std::span<const uint8_t> sampleToChunk,
                     const std::function<bool()>& stop, std::string& error);
    bool parseTimes(std::span<const uint8_t> box, const std::function<bool()>& stop, std::string& error);
    bool parseSyncSamples(std::span<const uint8_t> box, const std::function<bool()>& stop,
                          std::string& error);
    uint64_t samplesInChunkRun(uint32_t run) const;
    bool findChunk(uint32_t index, uint32_t& chunk, uint32_t& chunkFirstSample) const;
    bool findDecodeTime(uint32_t index, uint64_t& time) const;
    bool isSync(uint32_t index) const;
    uint32_t sizeOf(uint32_t index) const;
    uint64_t bytesBefore(uint32_t index) const;

    uint32_t count_ = 0;
    uint32_t constantSize_ = 0;
    uint32_t maxSize_ = 0;
    EntryTable sizes_;                // per-sample sizes, when they differ
    std::vector<uint64_t> sizeMarks_; // bytes before every kMarkStride-th sample
    EntryTable chunkOffsets_;
    bool wideChunkOffsets_ = false;
    EntryTable chunkRuns_;                // first chunk (from 1), samples per chunk, description
    std::vector<uint64_t> chunkRunMarks_; // first sample of every kMarkStride-th run
    EntryTable timeRuns_;                 // sample count, delta
    std::vector<TimeMark> timeMarks_;     // of every kMarkStride-th run
    bool allSync_ = true;
    EntryTable syncSamples_; // sample numbers from 1, ascending
};

} // namespace mp4
