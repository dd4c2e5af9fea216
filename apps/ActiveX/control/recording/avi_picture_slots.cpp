/*
 * Places an AVI file's pictures on a grid of slots. start sets the first picture's time as the
 * origin, puts that picture in slot 0 and chooses the slots per interval. emptyBefore fixes the
 * slot length on its first call, then places each later picture and returns the empty slots before
 * it. emptyTo and measuredSlotUs use the slot length measured over the file's pictures rather than
 * the fixed one.
 */
#include "apps/ActiveX/control/recording/avi_picture_slots.h"

#include <algorithm>
#include <cmath>

void AviPictureSlots::start(int64_t firstUs, bool reordered)
{
    firstUs_ = lastPictureUs_ = firstUs;
    slotUs_ = 0;
    slotsPerInterval_ = reordered ? 1 : 2;
    next_ = 1;
    lastPictureSlot_ = 0;
    crowded_ = false;
}

int64_t AviPictureSlots::slotAt(int64_t timeUs) const
{
    // This needs slotUs_ to be set first; only emptyBefore calls it, after setting it. The result
    // rounds to the nearest slot: with 20,000 µs slots, a picture 50,000 µs after the first gives
    // 2.5, which rounds to slot 3.
    return std::llround(double(timeUs - firstUs_) / double(slotUs_));
}

int64_t AviPictureSlots::emptyBefore(int64_t timeUs, int64_t intervalUs)
{
    if (slotUs_ == 0)
        slotUs_ = std::clamp<int64_t>(intervalUs / slotsPerInterval_, kShortestSlotUs, kLongestSlotUs);
    const int64_t slot = slotAt(timeUs);
    // With next_ 3 and slot 5, two empty chunks come first, the picture takes slot 5 and next_
    // becomes 6. With slot 1, which is already taken, the picture takes slot 3, and 3 > 2 marks
    // the grid crowded.
    const int64_t empty = std::max<int64_t>(slot - next_, 0);
    lastPictureSlot_ = std::max(slot, next_);
    crowded_ = lastPictureSlot_ > slot + 1;
    lastPictureUs_ = timeUs;
    next_ = lastPictureSlot_ + 1;
    return empty;
}

int64_t AviPictureSlots::emptyTo(int64_t endUs) const
{
    const double slotUs = measuredSlotUs();
    // Before the second picture the measured slot is 0, so no empty slots are asked for.
    return slotUs <= 0 ? 0 : std::max<int64_t>(std::llround(double(endUs - firstUs_) / slotUs) - next_, 0);
}

double AviPictureSlots::measuredSlotUs() const
{
    return lastPictureSlot_ > 0 ? double(lastPictureUs_ - firstUs_) / double(lastPictureSlot_) : 0;
}
