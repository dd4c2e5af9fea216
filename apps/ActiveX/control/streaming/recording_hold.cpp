/*
 * Keeps pictures and sound in a ring of entries over a ring of bytes, both allocated at the first
 * stored picture. holdVideo and holdAudio append under the lock and drop whole groups from the
 * front when a bound is met. release copies each front entry to the recorder outside the lock and
 * pops it only after the write. While releasing_ is set, an append that needs room gives up rather
 * than dropping the front entry being read, and dropAll drops nothing. The end of a release and
 * clear both give the buffers back.
 */
#include "apps/ActiveX/control/streaming/recording_hold.h"

#include "apps/ActiveX/control/streaming/client_ports.h"

#include <cstdio>
#include <cstring>

RecordingHold::RecordingHold(size_t bytes, int64_t spanUs, size_t entries)
    : byteCapacity_(bytes), spanUs_(spanUs), entryCapacity_(entries)
{
}

void RecordingHold::holdVideo(const uint8_t* data, int32_t size, int32_t frameType, int64_t timeUs,
                              bool onCameraClock, int64_t arrivalUs, bool recording)
{
    if (data == nullptr || size <= 0)
        return;
    std::lock_guard guard(lock_);
    // Frame type 1 is a key picture; a key picture while nothing records empties the hold, so its
    // group starts again at offset 0.
    const bool key = frameType == 1;
    recording_ = recording;
    if (key && !recording)
        dropAll();
    // Groups whose first entry arrived more than spanUs_ before this picture go; only a drop while
    // recording is told.
    dropGroupsBefore(arrivalUs - spanUs_, recording);
    // An empty hold takes nothing but a key picture, so what is held starts at a key frame.
    if (count_ == 0 && !key)
        return;
    // Both buffers are made here on demand and freed by giveMemoryBack, so they are made again
    // after a release or a clear.
    if (!bytes_) {
        bytes_ = std::make_unique_for_overwrite<uint8_t[]>(byteCapacity_); // pages are taken as they fill
        entries_ = std::make_unique<Entry[]>(entryCapacity_);
    }
    // holding_ is set only when the picture was stored; holdAudio reads it before taking the lock.
    if (append({true, key, 0, size, frameType, timeUs, onCameraClock, arrivalUs}, data))
        holding_ = true;
}

bool RecordingHold::holdAudio(const uint8_t* data, int32_t size, int64_t timeUs, bool onCameraClock,
                              int64_t arrivalUs)
{
    // The unlocked holding_ check only skips the lock while nothing is held; count_ is checked
    // again under it.
    if (!holding_ || data == nullptr || size <= 0)
        return false;
    std::lock_guard guard(lock_);
    if (count_ == 0)
        return false;
    return append({false, false, 0, size, 0, timeUs, onCameraClock, arrivalUs}, data);
}

bool RecordingHold::append(const Entry& entry, const uint8_t* data)
{
    size_t offset = 0;
    // Each pass drops the oldest group until both an entry slot and the bytes are free.
    while (count_ == entryCapacity_ || !place(entry.size, offset)) {
        // The front entry of a release is being written and stays.
        if (count_ == 0 || releasing_)
            return false;
        dropOldestGroup(recording_);
        // Once the hold is empty, only a video key frame may still start it.
        if (count_ == 0 && !(entry.video && entry.key))
            return false;
    }
    // The new entry goes right behind the newest one in the entry ring.
    Entry& stored = entries_[(head_ + count_) % entryCapacity_];
    stored = entry;
    stored.offset = offset;
    std::memcpy(bytes_.get() + offset, data, static_cast<size_t>(entry.size));
    ++count_;
    // writeOffset_ follows the new entry even when place wrapped it to offset 0.
    writeOffset_ = offset + static_cast<size_t>(entry.size);
    return true;
}

bool RecordingHold::place(int32_t size, size_t& offset) const
{
    const size_t bytes = static_cast<size_t>(size);
    // A frame larger than the whole buffer never fits, so append drops groups until the hold is
    // empty and then gives up.
    if (bytes > byteCapacity_)
        return false;
    // An empty hold is written from offset 0, whatever lay there before.
    if (count_ == 0) {
        offset = 0;
        return true;
    }
    // The held bytes run from the front entry to writeOffset_, round the end when that lies below.
    const size_t start = entries_[head_].offset;
    // Not wrapped, with capacity 100, the front at 40 and writeOffset_ at 90: 8 bytes go at 90, 20
    // bytes wrap to 0 because 20 ≤ 40, and 50 bytes fit nowhere.
    if (writeOffset_ > start) {
        if (writeOffset_ + bytes <= byteCapacity_) {
            offset = writeOffset_;
            return true;
        }
        if (bytes <= start) {
            offset = 0;
            return true;
        }
        return false;
    }
    // Wrapped: the free bytes lie between writeOffset_ and the front entry's start.
    if (writeOffset_ + bytes <= start) {
        offset = writeOffset_;
        return true;
    }
    return false;
}

void RecordingHold::popFront()
{
    head_ = (head_ + 1) % entryCapacity_;
    // Emptying resets head_ and writeOffset_, so the next group is written from the buffer's
    // start, and holding_ turns false.
    if (--count_ == 0) {
        head_ = 0;
        writeOffset_ = 0;
        holding_ = false;
    }
}

void RecordingHold::dropAll()
{
    // While a release runs, nothing is dropped.
    while (count_ > 0 && !releasing_)
        popFront();
}

void RecordingHold::dropGroupsBefore(int64_t arrivalUs, bool tell)
{
    // A group after the dropped one that also began too early goes in a later pass.
    while (count_ > 0 && front().arrivalUs < arrivalUs)
        dropOldestGroup(tell);
}

void RecordingHold::dropOldestGroup(bool tell)
{
    // The bound is told once, until a release or a clear resets boundLogged_.
    if (tell && !boundLogged_) {
        boundLogged_ = true;
        std::fprintf(stderr,
                     "[Recorder] no sender report yet and the pictures held for the recording reach "
                     "%lld s or %zu MB: the oldest groups of pictures are dropped\n",
                     static_cast<long long>(spanUs_ / 1000000), byteCapacity_ >> 20);
    }
    // Pops the front entry, then every entry up to the next video key entry, sound included.
    popFront();
    while (count_ > 0 && !(front().video && front().key))
        popFront();
}

void RecordingHold::release(MediaRecorder& recorder, int64_t videoShiftUs,
                            std::optional<int64_t> soundShiftUs, int64_t nowUs)
{
    {
        std::lock_guard guard(lock_);
        // Stale groups are dropped without telling, before releasing_ pins the front.
        dropGroupsBefore(nowUs - spanUs_, false);
        if (count_ == 0)
            return;
        // From here, appends cannot drop the front entry whose bytes the recorder reads.
        releasing_ = true;
    }
    for (;;) {
        Entry entry;
        const uint8_t* data = nullptr;
        {
            std::lock_guard guard(lock_);
            // Sound taken during the writes is written too; the loop ends only when the hold is
            // empty, then frees the buffers.
            if (count_ == 0) {
                releasing_ = false;
                boundLogged_ = false;
                giveMemoryBack();
                return;
            }
            entry = front();
            data = bytes_.get() + entry.offset;
        }
        // Written outside the lock: sound that comes meanwhile joins the hold behind.
        const int64_t shiftUs = entry.video ? videoShiftUs : soundShiftUs.value_or(videoShiftUs);
        // Entries already on the camera's clock keep their time and the others move by the shift;
        // for example, 3 500 000 µs is written as 3 s and 500 000 µs.
        const int64_t timeUs = entry.timeUs + (entry.onCameraClock ? 0 : shiftUs);
        const auto seconds = static_cast<int32_t>(timeUs / 1000000);
        const auto microseconds = static_cast<int32_t>(timeUs % 1000000);
        if (entry.video)
            recorder.writeVideo(data, entry.size, entry.frameType, seconds, microseconds, entry.arrivalUs);
        else
            recorder.writeAudio(data, entry.size, seconds, microseconds, entry.arrivalUs);
        std::lock_guard guard(lock_);
        popFront();
    }
}

void RecordingHold::clear()
{
    std::lock_guard guard(lock_);
    head_ = 0;
    count_ = 0;
    writeOffset_ = 0;
    boundLogged_ = false;
    holding_ = false;
    // Frees both buffers; holdVideo makes them again at the next stored key picture.
    giveMemoryBack();
}

void RecordingHold::giveMemoryBack()
{
    bytes_.reset();
    entries_.reset();
}
