#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The decoding times of a recording's pictures. A camera that sends B-pictures sends its pictures
// in the order they are decoded, each stamped with the time it is shown; a file needs both times.
// The decoding times are the presentation times in their order, each picture taking the one that
// lies reorderDepth() places before its own, where reorderDepth() is the most any picture was sent
// ahead of its place in the presentation order: so no picture is decoded after it is shown, and a
// camera that does not reorder keeps its presentation times as its decoding times. Each decoding
// time follows the one before by at least kLeastStepUs.
//
// A picture's decoding time is known once every picture shown before it has come: that is so for
// the pictures sent before a reference picture (one shown after every picture before it) once the
// next reference picture comes, and for every picture before a key picture once that comes (a
// group of pictures shows none of its pictures ahead of its key picture: one that does refers to
// pictures before it and is no use in a file that begins there). The queue holds the pictures from
// the reference picture before the last on, and hands each out with its decoding time and its
// duration (up to the next one's decoding time) once both are known. It copies each picture into a
// buffer it keeps for reuse, and holds no more than kMostHeld pictures: beyond that it hands the
// oldest out with what it knows.
class DecodeTimeQueue {
public:
    static constexpr int64_t kLeastStepUs = 100;
    static constexpr size_t kMostHeld = 40;

    struct Picture {
        std::span<const uint8_t> data;
        bool key = false;
        int64_t decodeUs = 0;
        int64_t presentUs = 0;
        int64_t durationUs = 0;
        int64_t arrivalUs = 0;
    };

    DecodeTimeQueue();

    // A picture in the order the camera sent it, with its presentation time and its arrival, from a
    // camera that sends a picture every intervalUs. A key picture gets its decoding time at once
    // (newestDecodeUs), and every picture before it is handed out.
    void push(const uint8_t* data, size_t size, bool key, int64_t presentUs, int64_t arrivalUs,
              int64_t intervalUs);
    // The decoding time of the key picture pushed last.
    int64_t newestDecodeUs() const { return newestKeyDecodeUs_; }
    // The next picture whose times are known, in the order pushed; null when there is none. Its
    // data stays until the next push.
    const Picture* next();
    // Every picture held is handed out, the last one lasting lastDurationUs; the pictures that follow
    // are taken as a new stream.
    void finish(int64_t lastDurationUs);
    // Forgets what is held and starts afresh (a new recording), from the depth expected.
    void clear();
    // The camera reorders this deep, as its stream so far shows: the first pictures of a recording
    // need not show it first.
    void expectDepth(int64_t depth);
    bool empty() const { return count_ == 0; }
    int64_t reorderDepth() const { return depth_; }

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        Picture picture;
        int64_t index = 0; // in the order sent
        bool decodeKnown = false;
        bool ready = false;
    };

    Slot& at(size_t position) { return slots_[(head_ + position) % slots_.size()]; }
    // The pictures before the one at position have their decoding times: all but it are ready.
    void release(size_t upTo);
    void learnDepth(size_t upTo);
    void assignDecodeTime(Slot& slot);
    // The presentation time of the given place in their order, from the ones not yet taken.
    int64_t presentationAtRank(int64_t rank);
    int64_t rankOf(int64_t presentUs) const;

    std::vector<Slot> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    // The presentation times of the pictures pushed, in their order, but for the first taken ones.
    std::vector<int64_t> pending_;
    int64_t taken_ = 0;
    int64_t lastTakenUs_ = 0;
    int64_t firstUs_ = 0; // the earliest presentation time
    int64_t pushed_ = 0;
    int64_t depth_ = 0;
    int64_t expectedDepth_ = 0;
    bool anyReference_ = false;
    int64_t latestReferenceUs_ = 0;
    int64_t latestReference_ = 0; // the order it was sent in
    bool anyDecoded_ = false;
    int64_t lastDecodeUs_ = 0;
    int64_t intervalUs_ = 0;
    int64_t newestKeyDecodeUs_ = 0;
    Picture handedOut_;
};
