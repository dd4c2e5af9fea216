#pragma once

#include <cstdint>

// The pictures of an AVI file, whose video has one rate, on a grid of slots from the file's first
// picture: each picture goes into the slot of its time on the recording's time line, and the slots
// it skips hold empty chunks, which repeat the picture before. A slot lasts half the picture
// interval known at the file's second picture, between kShortestSlotUs and kLongestSlotUs: so a
// camera whose second picture was lost, or that doubles its rate later, still finds a slot at its
// pictures' times. A camera that sends B-pictures gets a slot of a whole interval: a player shows
// those as its decoder gives them back, a slot after the one before, and gives the last of a file a
// time of its own only on such a grid. A picture whose slot is taken (a camera faster than the
// grid) takes the next, and the grid is then too coarse (crowded): the recorder goes on in a new
// file.
class AviPictureSlots {
public:
    static constexpr int64_t kShortestSlotUs = 5'000;
    static constexpr int64_t kLongestSlotUs = 100'000;

    void start(int64_t firstUs, bool reordered);
    // The empty slots to write before the picture at timeUs.
    int64_t emptyBefore(int64_t timeUs, int64_t intervalUs);
    // The last picture lies more than a slot after its time.
    bool crowded() const { return crowded_; }
    // The empty slots that bring the video to endUs.
    int64_t emptyTo(int64_t endUs) const;
    // Slots filled so far, pictures and empty ones.
    int64_t count() const { return next_; }
    // How long a slot lasted over the file's pictures; 0 before the second picture.
    double measuredSlotUs() const;

private:
    int64_t slotAt(int64_t timeUs) const;

    int64_t firstUs_ = 0;
    int64_t slotUs_ = 0; // 0 until the second picture
    int64_t slotsPerInterval_ = 2;
    int64_t next_ = 0;
    int64_t lastPictureUs_ = 0;
    int64_t lastPictureSlot_ = 0;
    bool crowded_ = false;
};
