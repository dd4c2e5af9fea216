/*
 * Collects a track's samples as they are written and turns them into MP4 sample table boxes. add
 * appends each sample to per-sample sizes, run-length lists of durations and composition offsets,
 * one-based sync numbers and chunks, and keeps running totals. dropSamplesPast undoes add from the
 * end. The bitrates and timeScaleDivisor are derived from these lists, and write emits the boxes
 * with the divisor passed in to scale the times.
 */
#include "libs/mp4/sample_table_builder.h"

#include <algorithm>

#include "libs/mp4/fourcc.h"

namespace mp4 {

namespace {
// A chunk gets at most this many samples, even when more follow it directly.
constexpr uint32_t kMaxSamplesPerChunk = 256;
constexpr size_t kInitialCapacity = 4096;
} // namespace

SampleTableBuilder::SampleTableBuilder()
{
    sizes_.reserve(kInitialCapacity);
    syncSamples_.reserve(kInitialCapacity);
    chunkOffsets_.reserve(kInitialCapacity);
    chunkSamples_.reserve(kInitialCapacity);
}

// Durations 3000, 3000, 1500 become runs {2, 3000} and {1, 1500}.
void SampleTableBuilder::append(std::vector<Run>& runs, uint64_t value)
{
    if (!runs.empty() && runs.back().value == value)
        ++runs.back().count;
    else
        runs.push_back({1, value});
}

// Needs a non-empty list; removes the run once its count reaches 0.
void SampleTableBuilder::dropLast(std::vector<Run>& runs)
{
    if (--runs.back().count == 0)
        runs.pop_back();
}

void SampleTableBuilder::add(uint64_t offset, uint32_t size, uint64_t duration, bool sync,
                             uint64_t compositionOffset)
{
    // A sample starting where the last one ended extends the chunk, up to kMaxSamplesPerChunk; a
    // gap or a full chunk opens a new chunk.
    if (!chunkOffsets_.empty() && offset == chunkEnd_ && chunkSamples_.back() < kMaxSamplesPerChunk) {
        ++chunkSamples_.back();
    } else {
        chunkOffsets_.push_back(offset);
        chunkSamples_.push_back(1);
    }
    chunkEnd_ = offset + size;
    sizes_.push_back(size);
    append(timeRuns_, duration);
    append(offsetRuns_, compositionOffset);
    // count() already includes this sample, so sync numbers start at 1.
    if (sync)
        syncSamples_.push_back(count());
    // duration_ is still this sample's decode time here.
    presentationEnd_ = std::max(presentationEnd_, duration_ + compositionOffset + duration);
    longestTime_ = std::max({longestTime_, duration, compositionOffset});
    duration_ += duration;
    totalBytes_ += size;
    maxSize_ = std::max(maxSize_, size);
}

void SampleTableBuilder::dropSamplesPast(uint64_t end)
{
    while (!sizes_.empty() && chunkEnd_ > end) {
        const uint32_t size = sizes_.back();
        // The last sample was sync when its number is the last listed.
        if (!syncSamples_.empty() && syncSamples_.back() == count())
            syncSamples_.pop_back();
        sizes_.pop_back();
        duration_ -= timeRuns_.back().value;
        dropLast(timeRuns_);
        dropLast(offsetRuns_);
        totalBytes_ -= size;
        if (--chunkSamples_.back() != 0) {
            chunkEnd_ -= size; // a chunk's samples lie back to back
            continue;
        }
        chunkOffsets_.pop_back();
        chunkSamples_.pop_back();
        // For an emptied chunk, the previous chunk's end is rebuilt from its offset and the sizes
        // of its samples.
        chunkEnd_ = 0;
        if (!chunkOffsets_.empty()) {
            const auto chunkSizes = sizes_.end() - chunkSamples_.back();
            chunkEnd_ = chunkOffsets_.back();
            for (auto sampleSize = chunkSizes; sampleSize != sizes_.end(); ++sampleSize)
                chunkEnd_ += *sampleSize;
        }
    }
    // Maxima cannot be undone sample by sample, so they are recomputed from the samples left.
    maxSize_ = sizes_.empty() ? 0 : *std::max_element(sizes_.begin(), sizes_.end());
    // What the samples left are presented over.
    presentationEnd_ = longestTime_ = 0;
    forEachSampleTime([this](uint64_t time, uint64_t duration, uint64_t offset) {
        presentationEnd_ = std::max(presentationEnd_, time + offset + duration);
        longestTime_ = std::max({longestTime_, duration, offset});
    });
}

uint32_t SampleTableBuilder::timeScaleDivisor(uint32_t timeScale) const
{
    // The least divisor bringing longestTime_ under 2^32, rounded up: 10,000,000,000 needs 3.
    const uint64_t least = (longestTime_ + UINT32_MAX - 1) / UINT32_MAX;
    // The first divisor of timeScale at least that large keeps the scale whole: 3 divides 90000,
    // giving 30000.
    for (uint64_t divisor = std::max<uint64_t>(least, 1); divisor < timeScale; ++divisor)
        if (timeScale % divisor == 0)
            return uint32_t(divisor);
    return std::max<uint32_t>(timeScale, 1);
}

uint32_t SampleTableBuilder::maxBitrate(uint32_t timeScale) const
{
    if (timeScale == 0)
        return 0;
    // Samples of duration 0 share the second of their neighbour; that is all they change here.
    uint64_t best = 0;
    uint64_t second = 0;
    uint64_t bytesInSecond = 0;
    uint64_t time = 0;
    size_t sample = 0;
    for (const Run& run : timeRuns_) {
        for (uint32_t i = 0; i < run.count; ++i, ++sample) {
            // Each sample counts toward the whole second its decoding starts in; a new second
            // closes the previous total.
            const uint64_t sampleSecond = time / timeScale;
            if (sampleSecond != second) {
                best = std::max(best, bytesInSecond);
                second = sampleSecond;
                bytesInSecond = 0;
            }
            bytesInSecond += sizes_[sample];
            time += run.value;
        }
    }
    best = std::max(best, bytesInSecond);
    return uint32_t(std::min<uint64_t>(best * 8, UINT32_MAX));
}

uint32_t SampleTableBuilder::averageBitrate(uint32_t timeScale) const
{
    if (duration_ == 0)
        return 0;
    // Computed in long double, so the product of bytes, 8 and the time scale is not limited to 64
    // bits.
    const long double bits = static_cast<long double>(totalBytes_) * 8 * timeScale / duration_;
    return uint32_t(std::min<long double>(bits, UINT32_MAX));
}

void SampleTableBuilder::writeTimes(BoxBuilder& out, uint32_t divisor) const
{
    std::vector<Run> durations;
    std::vector<Run> offsets;
    if (divisor <= 1) {
        durations = timeRuns_;
        offsets = offsetRuns_;
    } else {
        // Each sample's decoding and presentation times are rounded, not its duration: the
        // rounding does not add up over the track.
        const auto scaled = [&](uint64_t time) { return (time + divisor / 2) / divisor; };
        forEachSampleTime([&](uint64_t time, uint64_t duration, uint64_t offset) {
            // With divisor 3, durations 4 and 4 from time 0 become 1 and 2, summing to the rounded
            // 8.
            append(durations, scaled(time + duration) - scaled(time));
            append(offsets, scaled(time + offset) - scaled(time));
        });
    }
    out.beginFull(fourcc("stts"), 0, 0);
    out.u32(uint32_t(durations.size()));
    for (const Run& run : durations) {
        out.u32(run.count);
        out.u32(uint32_t(run.value));
    }
    out.end();
    // Equal offsets merge into one run, so a single run of 0 means ctts is left out.
    if (offsets.size() > 1 || (offsets.size() == 1 && offsets.front().value != 0)) {
        out.beginFull(fourcc("ctts"), 0, 0);
        out.u32(uint32_t(offsets.size()));
        for (const Run& run : offsets) {
            out.u32(run.count);
            out.u32(uint32_t(run.value));
        }
        out.end();
    }
}

void SampleTableBuilder::write(BoxBuilder& out, uint64_t max32BitOffset, uint32_t divisor) const
{
    writeTimes(out, divisor);

    // Each sample is listed at most once, so equal counts mean every sample is sync.
    if (syncSamples_.size() != sizes_.size()) {
        out.beginFull(fourcc("stss"), 0, 0);
        out.u32(uint32_t(syncSamples_.size()));
        for (uint32_t number : syncSamples_)
            out.u32(number);
        out.end();
    }

    out.beginFull(fourcc("stsz"), 0, 0);
    out.u32(0);
    out.u32(count());
    for (uint32_t size : sizes_)
        out.u32(size);
    out.end();

    out.beginFull(fourcc("stsc"), 0, 0);
    std::vector<uint32_t> firstChunks;
    for (size_t chunk = 0; chunk < chunkSamples_.size(); ++chunk) {
        // A stsc entry starts only where the samples per chunk change.
        if (chunk == 0 || chunkSamples_[chunk] != chunkSamples_[chunk - 1])
            firstChunks.push_back(uint32_t(chunk));
    }
    out.u32(uint32_t(firstChunks.size()));
    for (uint32_t chunk : firstChunks) {
        out.u32(chunk + 1);
        out.u32(chunkSamples_[chunk]);
        out.u32(1);
    }
    out.end();

    const bool wide = !chunkOffsets_.empty() && chunkOffsets_.back() > max32BitOffset;
    out.beginFull(wide ? fourcc("co64") : fourcc("stco"), 0, 0);
    out.u32(uint32_t(chunkOffsets_.size()));
    for (uint64_t offset : chunkOffsets_) {
        if (wide)
            out.u64(offset);
        else
            out.u32(uint32_t(offset));
    }
    out.end();
}

} // namespace mp4
