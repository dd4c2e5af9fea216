#pragma once

#include <cstdint>
#include <vector>

#include "libs/mp4/box_builder.h"

namespace mp4 {

// The sample tables of one track while it is written: sizes, durations, composition offsets, sync
// samples and chunks. Times are in the track's time scale; a track whose longest duration or offset
// does not fit the tables' 32 bits is written at a coarser scale (timeScaleDivisor).
class SampleTableBuilder {
public:
    SampleTableBuilder();

    // A sample stored at offset; it joins the track's current chunk when it follows it directly.
    // It is presented compositionOffset after it is decoded (pictures sent out of their order).
    void add(uint64_t offset, uint32_t size, uint64_t duration, bool sync, uint64_t compositionOffset = 0);
    // Forgets the last samples while their bytes reach beyond end (the file holds only that much).
    void dropSamplesPast(uint64_t end);
    // Where the last sample's bytes end; 0 without samples.
    uint64_t samplesEnd() const { return sizes_.empty() ? 0 : chunkEnd_; }

    uint32_t count() const { return uint32_t(sizes_.size()); }
    // The decoding time of all samples.
    uint64_t duration() const { return duration_; }
    // When the first sample is presented, and for how long from there the samples are.
    uint64_t presentationStart() const { return offsetRuns_.empty() ? 0 : offsetRuns_.front().value; }
    uint64_t presentationDuration() const { return presentationEnd_ - presentationStart(); }
    // What the track's time scale is divided by for its tables to hold its times: 1 unless a
    // duration or an offset needs more than 32 bits (a pause of more than 13 h at 90 kHz).
    uint32_t timeScaleDivisor(uint32_t timeScale) const;
    uint32_t maxSize() const { return maxSize_; }
    uint64_t totalBytes() const { return totalBytes_; }
    // Bits per second over the busiest whole second of decoding time.
    uint32_t maxBitrate(uint32_t timeScale) const;
    uint32_t averageBitrate(uint32_t timeScale) const;

    // stts, ctts (only when some sample is presented after it is decoded), stss (only when some
    // sample is not a sync sample), stsz, stsc and stco, or co64 when a chunk lies beyond
    // max32BitOffset; times divided by divisor.
    void write(BoxBuilder& out, uint64_t max32BitOffset, uint32_t divisor = 1) const;

private:
    // A run of samples with one value (a duration or a composition offset).
    struct Run {
        uint32_t count;
        uint64_t value;
    };
    static void append(std::vector<Run>& runs, uint64_t value);
    static void dropLast(std::vector<Run>& runs);
    void writeTimes(BoxBuilder& out, uint32_t divisor) const;
    // Calls visit(decoding time, duration, composition offset) for each sample in order.
    template <class Visit> void forEachSampleTime(Visit visit) const
    {
        uint64_t time = 0;
        auto offsets = offsetRuns_.begin();
        uint32_t inOffsetRun = 0;
        for (const Run& run : timeRuns_) {
            for (uint32_t i = 0; i < run.count; ++i, time += run.value) {
                if (inOffsetRun == offsets->count) {
                    ++offsets;
                    inOffsetRun = 0;
                }
                ++inOffsetRun;
                visit(time, run.value, offsets->value);
            }
        }
    }

    std::vector<uint32_t> sizes_;
    std::vector<Run> timeRuns_;
    std::vector<Run> offsetRuns_;
    std::vector<uint32_t> syncSamples_;
    std::vector<uint64_t> chunkOffsets_;
    std::vector<uint32_t> chunkSamples_;
    uint64_t chunkEnd_ = 0;
    uint64_t duration_ = 0;
    uint64_t presentationEnd_ = 0;
    uint64_t longestTime_ = 0; // the longest duration or composition offset
    uint64_t totalBytes_ = 0;
    uint32_t maxSize_ = 0;
};

} // namespace mp4
