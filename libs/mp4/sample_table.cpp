/*
 * Parses a track's sample tables where they lie and answers per-sample lookups from them. parse
 * finds the chunk offset, size, sample-to-chunk, time-to-sample and optional sync tables, then
 * checks them in order. While checking, every kMarkStride-th entry gets a running total (bytes,
 * first sample, first time). sample() later finds the nearest total by binary search and walks at
 * most kMarkStride entries from it.
 */
#include "libs/mp4/sample_table.h"

#include <algorithm>

#include "libs/mp4/box_reader.h"
#include "libs/mp4/fourcc.h"

namespace mp4 {

namespace {

// A long table is checked in steps of this many entries, each after asking whether to stop.
constexpr uint32_t kStopInterval = 1 << 16;
// Counting samples past this says only that there are more than any track holds.
constexpr uint64_t kSampleLimit = uint64_t(UINT32_MAX) + 1;

// Stores the reason and returns false, so callers can end with a single return fail(...).
bool fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

// Asks stop only when entry is a multiple of kStopInterval (entry 0, then every 65536th); true
// means the check ends with the reason already in error.
bool stopRequested(uint64_t entry, const std::function<bool()>& stop, std::string& error)
{
    if (entry % kStopInterval != 0 || !stop || !stop())
        return false;
    error = "stopped while reading the sample tables";
    return true;
}

// Reads a full box header and an entry count, and views the entries, which must fit the box.
bool readEntries(std::span<const uint8_t> box, size_t entrySize, EntryTable& table)
{
    ByteReader in(box);
    in.skip(4);
    const uint32_t count = in.u32();
    // A count that the box's remaining bytes cannot hold is refused, so the table view never
    // reaches past the box.
    if (!in.ok() || count > in.remaining() / entrySize)
        return false;
    table = EntryTable(in.bytes(size_t(count) * entrySize), entrySize);
    return true;
}

} // namespace

// Assigning {} first leaves nothing from an earlier parse and sets allSync_ back to true until a
// sync table is found.
bool SampleTable::parse(std::span<const uint8_t> sampleTableBox, uint64_t mediaDataBytes,
                        const std::function<bool()>& stop, std::string& error)
{
    *this = {};
    std::span<const uint8_t> sizes, offsets, sampleToChunk, times, sync;
    bool wide = false;
    if (!findChild(sampleTableBox, fourcc("stco"), offsets)) {
        if (!findChild(sampleTableBox, fourcc("co64"), offsets))
            return fail(error, "no chunk offset table");
        wide = true;
    }
    if (!findChild(sampleTableBox, fourcc("stsz"), sizes) ||
        !findChild(sampleTableBox, fourcc("stsc"), sampleToChunk) ||
        !findChild(sampleTableBox, fourcc("stts"), times))
        return fail(error, "a sample table is missing");
    // Sizes come first because they set count_, which the chunk and time checks compare their
    // tables against.
    if (!parseSizes(sizes, mediaDataBytes, stop, error) ||
        !parseChunks(offsets, wide, sampleToChunk, stop, error) || !parseTimes(times, stop, error))
        return false;
    // Without a sync table every sample counts as a sync sample.
    return !findChild(sampleTableBox, fourcc("stss"), sync) || parseSyncSamples(sync, stop, error);
}

bool SampleTable::parseSizes(std::span<const uint8_t> box, uint64_t mediaDataBytes,
                             const std::function<bool()>& stop, std::string& error)
{
    ByteReader in(box);
    in.skip(4);
    // A nonzero constant size means every sample has that size and no per-sample list follows.
    constantSize_ = in.u32();
    count_ = in.u32();
    if (!in.ok())
        return fail(error, "the sample size table is cut short");
    if (constantSize_ != 0) {
        // Example: 100 samples of constant size 500 need 50000 bytes of media data.
        maxSize_ = count_ ? constantSize_ : 0;
        return uint64_t(count_) * constantSize_ <= mediaDataBytes ||
               fail(error, "the samples are larger than the media data");
    }
    if (count_ > in.remaining() / 4)
        return fail(error, "the sample size table has fewer sizes than samples");
    sizes_ = EntryTable(in.bytes(size_t(count_) * 4), 4);
    // count_ was just checked against the box's bytes, so this reservation is bounded by the
    // file's own size.
    sizeMarks_.reserve(count_ / kMarkStride + 1);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (stopRequested(i, stop, error))
            return false;
        // sizeMarks_[k] holds the bytes before sample k*kMarkStride; mark 1 is the sum of sizes 0
        // to 255.
        if (i % kMarkStride == 0)
            sizeMarks_.push_back(total);
        const uint32_t size = sizes_.word(i);
        maxSize_ = std::max(maxSize_, size);
        total += size;
    }
    return total <= mediaDataBytes || fail(error, "the samples are larger than the media data");
}

// The chunks of a run reach to the next run's first chunk, those of the last run to the last chunk.
uint64_t SampleTable::samplesInChunkRun(uint32_t run) const
{
    // Chunk numbers run from 1: with 5 chunks the end is 6, and a run starting at chunk 4 covers
    // chunks 4 and 5.
    const uint64_t chunksEnd = uint64_t(chunkOffsets_.count()) + 1;
    const uint64_t first = chunkRuns_.word(run, 0);
    const uint64_t end =
        run + 1 < chunkRuns_.count() ? std::min<uint64_t>(chunkRuns_.word(run + 1, 0), chunksEnd) : chunksEnd;
    return first < end ? (end - first) * chunkRuns_.word(run, 1) : 0;
}

bool SampleTable::parseChunks(std::span<const uint8_t> offsets, bool wide,
                              std::span<const uint8_t> sampleToChunk, const std::function<bool()>& stop,
                              std::string& error)
{
    wideChunkOffsets_ = wide;
    if (!readEntries(offsets, wide ? 8 : 4, chunkOffsets_))
        return fail(error, "the chunk offset table is cut short");
    if (chunkOffsets_.count() > count_)
        return fail(error, "the chunk offset table has more chunks than the track has samples");
    if (!readEntries(sampleToChunk, 12, chunkRuns_))
        return fail(error, "the sample-to-chunk table is cut short");
    chunkRunMarks_.reserve(chunkRuns_.count() / kMarkStride + 1);
    uint64_t sample = 0;
    for (uint32_t run = 0; run < chunkRuns_.count(); ++run) {
        if (stopRequested(run, stop, error))
            return false;
        const uint32_t firstChunk = chunkRuns_.word(run, 0);
        // First chunk numbers must start at 1 and rise strictly, which findChunk's walk relies on.
        if (run == 0 ? firstChunk != 1 : firstChunk <= chunkRuns_.word(run - 1, 0))
            return fail(error, "the sample-to-chunk table is out of order");
        if (run % kMarkStride == 0)
            chunkRunMarks_.push_back(sample);
        // The clamp keeps the sum bounded over many runs; reaching it only means count_ is
        // covered.
        sample = std::min(sample + samplesInChunkRun(run), kSampleLimit);
    }
    return sample >= count_ || fail(error, "the chunks hold fewer samples than the track has");
}

bool SampleTable::parseTimes(std::span<const uint8_t> box, const std::function<bool()>& stop,
                             std::string& error)
{
    if (!readEntries(box, 8, timeRuns_))
        return fail(error, "the time-to-sample table is cut short");
    timeMarks_.reserve(timeRuns_.count() / kMarkStride + 1);
    uint64_t sample = 0;
    uint64_t time = 0;
    for (uint32_t run = 0; run < timeRuns_.count() && sample < count_; ++run) {
        if (stopRequested(run, stop, error))
            return false;
        if (run % kMarkStride == 0)
            timeMarks_.push_back({sample, time});
        // A run claiming more samples than remain is cut to the remainder.
        const uint64_t counted = std::min<uint64_t>(timeRuns_.word(run, 0), count_ - sample);
        // counted is at most 2^32 and a delta below 2^32, so the product fits 64 bits; only the
        // running sum can overflow.
        if (__builtin_add_overflow(time, counted * timeRuns_.word(run, 1), &time))
            return fail(error, "the sample times overflow");
        sample += counted;
    }
    return sample >= count_ || fail(error, "the time-to-sample table times fewer samples than the track has");
}

bool SampleTable::parseSyncSamples(std::span<const uint8_t> box, const std::function<bool()>& stop,
                                   std::string& error)
{
    if (!readEntries(box, 4, syncSamples_))
        return fail(error, "the sync sample table is cut short");
    // A present sync table, even an empty one, makes only the listed samples sync.
    allSync_ = false;
    for (uint32_t i = 0; i < syncSamples_.count(); ++i) {
        if (stopRequested(i, stop, error))
            return false;
        const uint32_t number = syncSamples_.word(i);
        if (number == 0 || (i > 0 && number <= syncSamples_.word(i - 1)))
            return fail(error, "the sync sample table is out of order");
    }
    return true;
}

uint32_t SampleTable::sizeOf(uint32_t index) const
{
    return constantSize_ != 0 ? constantSize_ : sizes_.word(index);
}

uint64_t SampleTable::bytesBefore(uint32_t index) const
{
    if (constantSize_ != 0)
        return uint64_t(index) * constantSize_;
    // Index 600 starts from sizeMarks_[2], the bytes before sample 512, and adds sizes 512 to 599.
    uint32_t sample = index / kMarkStride * kMarkStride;
    uint64_t bytes = sizeMarks_[index / kMarkStride];
    for (; sample < index; ++sample)
        bytes += sizes_.word(sample);
    return bytes;
}

bool SampleTable::findChunk(uint32_t index, uint32_t& chunk, uint32_t& chunkFirstSample) const
{
    const auto mark = std::upper_bound(chunkRunMarks_.begin(), chunkRunMarks_.end(), uint64_t(index));
    if (mark == chunkRunMarks_.begin())
        return false;
    uint64_t runFirstSample = *(mark - 1);
    for (auto run = uint32_t(mark - 1 - chunkRunMarks_.begin()) * kMarkStride; run < chunkRuns_.count();
         ++run) {
        const uint64_t samples = samplesInChunkRun(run);
        // A run of zero samples never matches, so perChunk below is never 0.
        if (index - runFirstSample < samples) {
            const uint32_t perChunk = chunkRuns_.word(run, 1);
            // Runs (chunk 1, 3 per chunk) and (chunk 4, 2 per chunk) over 5 chunks hold 9 and 4
            // samples. Index 10 lies 1 into the second run, so chunk is 3 (from 0) and
            // chunkFirstSample is 9.
            const uint64_t chunksBefore = (index - runFirstSample) / perChunk;
            chunk = uint32_t(chunkRuns_.word(run, 0) - 1 + chunksBefore);
            chunkFirstSample = uint32_t(runFirstSample + chunksBefore * perChunk);
            return true;
        }
        runFirstSample += samples;
    }
    return false;
}

bool SampleTable::findDecodeTime(uint32_t index, uint64_t& time) const
{
    const auto mark =
        std::upper_bound(timeMarks_.begin(), timeMarks_.end(), uint64_t(index),
                         [](uint64_t value, const TimeMark& mark) { return value < mark.firstSample; });
    if (mark == timeMarks_.begin())
        return false;
    uint64_t runFirstSample = (mark - 1)->firstSample;
    time = (mark - 1)->firstTime;
    for (auto run = uint32_t(mark - 1 - timeMarks_.begin()) * kMarkStride; run < timeRuns_.count(); ++run) {
        const uint64_t samples = timeRuns_.word(run, 0);
        const uint64_t delta = timeRuns_.word(run, 1);
        if (index - runFirstSample < samples) {
            // A run of delta 3000 starting at sample 20 and time 60000 gives sample 23 the time
            // 69000.
            time += (index - runFirstSample) * delta;
            return true;
        }
        runFirstSample += samples;
        time += samples * delta;
    }
    return false;
}

bool SampleTable::isSync(uint32_t index) const
{
    if (allSync_)
        return true;
    // Finds the first listed number not below number, then checks it is equal.
    const uint64_t number = uint64_t(index) + 1;
    uint32_t low = 0, high = syncSamples_.count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (syncSamples_.word(middle) < number)
            low = middle + 1;
        else
            high = middle;
    }
    return low < syncSamples_.count() && syncSamples_.word(low) == number;
}

bool SampleTable::sample(uint32_t index, SampleInfo& info) const
{
    uint32_t chunk = 0, chunkFirstSample = 0;
    if (index >= count_ || !findChunk(index, chunk, chunkFirstSample) ||
        !findDecodeTime(index, info.decodeTime))
        return false;
    const uint64_t chunkOffset =
        wideChunkOffsets_ ? chunkOffsets_.wideWord(chunk) : chunkOffsets_.word(chunk);
    // A chunk at 1000 whose samples 10 and 11 hold 100 and 50 bytes puts sample 12 at 1150; an
    // offset past 64 bits is refused.
    if (__builtin_add_overflow(chunkOffset, bytesBefore(index) - bytesBefore(chunkFirstSample), &info.offset))
        return false;
    info.size = sizeOf(index);
    info.sync = isSync(index);
    return true;
}

} // namespace mp4
