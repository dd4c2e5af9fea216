#include "libs/mp4/sample_table.h"

#include <algorithm>

#include "libs/mp4/box_reader.h"
#include "libs/mp4/fourcc.h"

namespace mp4 {

namespace {

// Reads a full box header and an entry count whose entries of entrySize bytes must fit the box.
bool readEntryCount(ByteReader& in, size_t entrySize, uint32_t& count)
{
    in.skip(4);
    count = in.u32();
    return in.ok() && count <= in.remaining() / entrySize;
}

} // namespace

bool SampleTable::parse(std::span<const uint8_t> sampleTableBox, uint64_t mediaDataBytes)
{
    *this = {};
    std::span<const uint8_t> sizes, offsets, sampleToChunk, times, sync;
    bool wide = false;
    if (!findChild(sampleTableBox, fourcc("stco"), offsets)) {
        if (!findChild(sampleTableBox, fourcc("co64"), offsets))
            return false;
        wide = true;
    }
    if (!findChild(sampleTableBox, fourcc("stsz"), sizes) ||
        !findChild(sampleTableBox, fourcc("stsc"), sampleToChunk) ||
        !findChild(sampleTableBox, fourcc("stts"), times))
        return false;
    if (!parseSizes(sizes, mediaDataBytes) || !parseChunks(offsets, wide, sampleToChunk) ||
        !parseTimes(times))
        return false;
    return !findChild(sampleTableBox, fourcc("stss"), sync) || parseSyncSamples(sync);
}

bool SampleTable::parseSizes(std::span<const uint8_t> box, uint64_t mediaDataBytes)
{
    ByteReader in(box);
    in.skip(4);
    constantSize_ = in.u32();
    count_ = in.u32();
    if (!in.ok())
        return false;
    if (constantSize_ != 0) {
        maxSize_ = count_ ? constantSize_ : 0;
        return uint64_t(count_) * constantSize_ <= mediaDataBytes;
    }
    if (count_ > in.remaining() / 4)
        return false;
    sizePrefix_.resize(size_t(count_) + 1);
    for (uint32_t i = 0; i < count_; ++i) {
        const uint32_t size = in.u32();
        maxSize_ = std::max(maxSize_, size);
        sizePrefix_[i + 1] = sizePrefix_[i] + size;
    }
    return sizePrefix_.back() <= mediaDataBytes;
}

bool SampleTable::parseChunks(std::span<const uint8_t> offsets, bool wide,
                              std::span<const uint8_t> sampleToChunk)
{
    struct Run {
        uint32_t firstChunk; // from 1
        uint32_t samplesPerChunk;
    };
    ByteReader mapIn(sampleToChunk);
    uint32_t runCount = 0;
    if (!readEntryCount(mapIn, 12, runCount))
        return false;
    std::vector<Run> runs(runCount);
    for (uint32_t i = 0; i < runCount; ++i) {
        runs[i] = {mapIn.u32(), mapIn.u32()};
        mapIn.skip(4);
        if (i == 0 ? runs[i].firstChunk != 1 : runs[i].firstChunk <= runs[i - 1].firstChunk)
            return false;
    }

    ByteReader offsetIn(offsets);
    uint32_t chunkCount = 0;
    if (!readEntryCount(offsetIn, wide ? 8 : 4, chunkCount))
        return false;
    chunkOffsets_.resize(chunkCount);
    chunkFirstSample_.resize(chunkCount);
    uint64_t sample = 0;
    size_t run = 0;
    for (uint32_t chunk = 0; chunk < chunkCount; ++chunk) {
        while (run + 1 < runs.size() && runs[run + 1].firstChunk <= chunk + 1)
            ++run;
        chunkOffsets_[chunk] = wide ? offsetIn.u64() : offsetIn.u32();
        chunkFirstSample_[chunk] = sample;
        if (!runs.empty())
            sample = std::min<uint64_t>(sample + runs[run].samplesPerChunk, uint64_t(UINT32_MAX) + 1);
    }
    return mapIn.ok() && offsetIn.ok() && sample >= count_;
}

bool SampleTable::parseTimes(std::span<const uint8_t> box)
{
    ByteReader in(box);
    uint32_t runCount = 0;
    if (!readEntryCount(in, 8, runCount))
        return false;
    timeRuns_.reserve(runCount);
    uint64_t sample = 0;
    uint64_t time = 0;
    for (uint32_t i = 0; i < runCount && sample < count_; ++i) {
        const uint32_t samples = in.u32();
        const uint32_t delta = in.u32();
        if (samples == 0)
            continue;
        timeRuns_.push_back({sample, time, delta});
        const uint64_t counted = std::min<uint64_t>(samples, count_ - sample);
        if (__builtin_add_overflow(time, counted * delta, &time))
            return false;
        sample += counted;
    }
    return in.ok() && sample >= count_;
}

bool SampleTable::parseSyncSamples(std::span<const uint8_t> box)
{
    ByteReader in(box);
    uint32_t entries = 0;
    if (!readEntryCount(in, 4, entries))
        return false;
    allSync_ = false;
    syncSamples_.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        syncSamples_[i] = in.u32();
        if (syncSamples_[i] == 0 || (i > 0 && syncSamples_[i] <= syncSamples_[i - 1]))
            return false;
    }
    return true;
}

uint32_t SampleTable::sizeOf(uint32_t index) const
{
    return constantSize_ != 0 ? constantSize_ : uint32_t(sizePrefix_[index + 1] - sizePrefix_[index]);
}

uint64_t SampleTable::bytesBefore(uint32_t index) const
{
    return constantSize_ != 0 ? uint64_t(index) * constantSize_ : sizePrefix_[index];
}

bool SampleTable::sample(uint32_t index, SampleInfo& info) const
{
    if (index >= count_)
        return false;
    const auto chunkIt =
        std::upper_bound(chunkFirstSample_.begin(), chunkFirstSample_.end(), uint64_t(index));
    if (chunkIt == chunkFirstSample_.begin())
        return false;
    const size_t chunk = size_t(chunkIt - chunkFirstSample_.begin()) - 1;
    const uint64_t withinChunk = bytesBefore(index) - bytesBefore(uint32_t(chunkFirstSample_[chunk]));
    if (__builtin_add_overflow(chunkOffsets_[chunk], withinChunk, &info.offset))
        return false;
    info.size = sizeOf(index);

    auto runIt = std::upper_bound(timeRuns_.begin(), timeRuns_.end(), uint64_t(index),
                                  [](uint64_t value, const TimeRun& run) { return value < run.firstSample; });
    if (runIt == timeRuns_.begin())
        return false;
    --runIt;
    info.decodeTime = runIt->firstTime + (index - runIt->firstSample) * runIt->delta;
    info.sync = allSync_ || std::binary_search(syncSamples_.begin(), syncSamples_.end(), index + 1);
    return true;
}

} // namespace mp4
