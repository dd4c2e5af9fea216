/*
 * Holds pushed pictures in a ring of kMostHeld + 1 slots and gives each a decoding time. pending_
 * keeps the sorted presentation times not yet taken. When a key picture or a new reference picture
 * arrives, release gives decoding times to the held pictures up to a position, and durations to
 * all but the last of those. A decoding time is the presentation time depth_ places behind the
 * picture's sending order. learnDepth raises depth_ from how far held pictures were sent ahead.
 * next hands ready pictures out from the head of the ring.
 */
#include "apps/ActiveX/control/recording/decode_time_queue.h"

#include <algorithm>

DecodeTimeQueue::DecodeTimeQueue() : slots_(kMostHeld + 1)
{
    pending_.reserve(2 * kMostHeld);
}

void DecodeTimeQueue::push(const uint8_t* data, size_t size, bool key, int64_t presentUs, int64_t arrivalUs,
                           int64_t intervalUs)
{
    intervalUs_ = intervalUs;
    // Once kMostHeld are held, every held picture but the newest is made ready so next() can free
    // slots. The ring keeps one spare slot for the incoming picture.
    if (count_ >= kMostHeld)
        release(count_ - 1);
    // If no slot was freed by next(), the new picture is dropped.
    if (count_ == slots_.size())
        return; // the caller took none of what was handed out
    Slot& slot = at(count_++);
    slot.bytes.assign(data, data + size);
    slot.picture = {{}, key, 0, presentUs, 0, arrivalUs};
    slot.index = pushed_++;
    slot.decodeKnown = slot.ready = false;
    // upper_bound keeps equal presentation times in the order they were pushed.
    pending_.insert(std::upper_bound(pending_.begin(), pending_.end(), presentUs), presentUs);
    if (key) {
        // The range includes the key picture itself, so it gets its decoding time here and every
        // picture before it gets its duration.
        release(count_ - 1);
        newestKeyDecodeUs_ = slot.picture.decodeUs;
    } else if (anyReference_ && presentUs <= latestReferenceUs_) {
        return; // shown ahead of the latest reference picture
    } else if (anyReference_ && latestReference_ >= at(0).index) {
        // A reference picture: every picture shown before the one before it has come.
        release(size_t(latestReference_ - at(0).index));
    }
    anyReference_ = true;
    latestReferenceUs_ = presentUs;
    latestReference_ = slot.index;
}

void DecodeTimeQueue::release(size_t upTo)
{
    // The newest picture is left out. A picture sent as index 5 with presentation rank 3 was sent
    // 2 places ahead, so depth_ becomes at least 2. depth_ only ever grows, up to kMostHeld.
    learnDepth(count_ - 1);
    for (size_t position = 0; position <= upTo; ++position) {
        Slot& slot = at(position);
        if (!slot.decodeKnown)
            assignDecodeTime(slot);
        if (position > 0 && !at(position - 1).ready) {
            Slot& before = at(position - 1);
            // A duration runs from this picture's decoding time to the next one's.
            before.picture.durationUs = slot.picture.decodeUs - before.picture.decodeUs;
            before.ready = true;
        }
    }
}

void DecodeTimeQueue::learnDepth(size_t upTo)
{
    for (size_t position = 0; position < upTo; ++position) {
        const Slot& slot = at(position);
        if (!slot.decodeKnown)
            depth_ = std::clamp<int64_t>(slot.index - rankOf(slot.picture.presentUs), depth_, kMostHeld);
    }
}

int64_t DecodeTimeQueue::rankOf(int64_t presentUs) const
{
    // The rank is the pictures already taken plus the pending times that are earlier than this
    // one.
    return taken_ + (std::lower_bound(pending_.begin(), pending_.end(), presentUs) - pending_.begin());
}

void DecodeTimeQueue::assignDecodeTime(Slot& slot)
{
    // With depth 0 this is the picture's own presentation rank, so a camera that does not reorder
    // keeps its presentation times as decoding times.
    const int64_t candidateUs = presentationAtRank(slot.index - depth_);
    const int64_t decodeUs = anyDecoded_ ? std::max(lastDecodeUs_ + kLeastStepUs, candidateUs) : candidateUs;
    // Only a camera that reorders more than it did so far can bring a picture decoded late: it is
    // shown once it is decoded.
    slot.picture.presentUs = std::max(slot.picture.presentUs, decodeUs);
    slot.picture.decodeUs = decodeUs;
    slot.decodeKnown = true;
    lastDecodeUs_ = decodeUs;
    anyDecoded_ = true;
}

int64_t DecodeTimeQueue::presentationAtRank(int64_t rank)
{
    // For example, with depth 2, an earliest time of 1,000,000 µs and a 40,000 µs interval, rank
    // -2 gives 920,000 and rank -1 gives 960,000.
    if (rank < 0 && !pending_.empty()) {
        // The first pictures are decoded before the earliest is shown, a picture interval apart.
        return pending_.front() + rank * intervalUs_;
    }
    // Times are taken from the front until the rank is reached. If pending_ runs dry, the last
    // time taken is returned again.
    while (taken_ <= rank && !pending_.empty()) {
        lastTakenUs_ = pending_.front();
        pending_.erase(pending_.begin());
        ++taken_;
    }
    return lastTakenUs_;
}

const DecodeTimeQueue::Picture* DecodeTimeQueue::next()
{
    if (count_ == 0 || !at(0).ready)
        return nullptr;
    Slot& slot = at(0);
    handedOut_ = slot.picture;
    // The span points into the slot's own buffer, which stays intact until a later push reuses
    // that slot.
    handedOut_.data = slot.bytes;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return &handedOut_;
}

void DecodeTimeQueue::finish(int64_t lastDurationUs)
{
    if (count_ == 0)
        return;
    // Unlike release, this counts the newest picture toward the depth before everything is made
    // ready.
    learnDepth(count_);
    release(count_ - 1);
    Slot& last = at(count_ - 1);
    last.picture.durationUs = std::max(lastDurationUs, kLeastStepUs);
    last.ready = true;
    pending_.clear();
    // The rank and reference state restart for the next stream, while depth_ and the held pictures
    // stay. anyDecoded_ is cleared so the next decoding time is not forced after this stream's
    // last one.
    taken_ = pushed_ = 0;
    anyReference_ = anyDecoded_ = false;
}

void DecodeTimeQueue::clear()
{
    head_ = count_ = 0;
    pending_.clear();
    taken_ = pushed_ = 0;
    // This drops the depth learned so far and goes back to the expected depth.
    depth_ = expectedDepth_;
    anyReference_ = anyDecoded_ = false;
}

void DecodeTimeQueue::expectDepth(int64_t depth)
{
    expectedDepth_ = std::clamp<int64_t>(depth, 0, kMostHeld);
    // The expected depth can raise the current depth but never lower it.
    depth_ = std::max(depth_, expectedDepth_);
}
