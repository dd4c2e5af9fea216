#pragma once

#include <cstdint>
#include <vector>

#include "libs/mp4/box_builder.h"

namespace mp4 {

// The sample tables of one track while it is written: sizes, durations, sync samples and chunks.
class SampleTableBuilder {
public:
    SampleTableBuilder();

    // A sample stored at offset; it joins the track's current chunk when it follows it directly.
    void add(uint64_t offset, uint32_t size, uint32_t duration, bool sync);
    // Forgets the last samples while their bytes reach beyond end (the file holds only that much).
    void dropSamplesPast(uint64_t end);
    // Where the last sample's bytes end; 0 without samples.
    uint64_t samplesEnd() const { return sizes_.empty() ? 0 : chunkEnd_; }

    uint32_t count() const { return uint32_t(sizes_.size()); }
    uint64_t duration() const { return duration_; }
    uint32_t maxSize() const { return maxSize_; }
    uint64_t totalBytes() const { return totalBytes_; }
    // Bits per second over the busiest whole second of decoding time.
    uint32_t maxBitrate(uint32_t timeScale) const;
    uint32_t averageBitrate(uint32_t timeScale) const;

    // stts, stss (only when some sample is not a sync sample), stsz, stsc and stco, or co64 when a
    // chunk lies beyond max32BitOffset.
    void write(BoxBuilder& out, uint64_t max32BitOffset) const;

private:
    struct TimeRun {
        uint32_t count;
        uint32_t delta;
    };

    std::vector<uint32_t> sizes_;
    std::vector<TimeRun> timeRuns_;
    std::vector<uint32_t> syncSamples_;
    std::vector<uint64_t> chunkOffsets_;
    std::vector<uint32_t> chunkSamples_;
    uint64_t chunkEnd_ = 0;
    uint64_t duration_ = 0;
    uint64_t totalBytes_ = 0;
    uint32_t maxSize_ = 0;
};

} // namespace mp4
