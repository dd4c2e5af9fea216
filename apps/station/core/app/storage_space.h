#pragma once

#include <cstdint>
#include <functional>

namespace KLV {

// The storage-space manager as the core, the live view and the settings reach it: the current
// media path (index 0 to 4) that recordings go to, whether a media path is full, the reserve of
// the disks, the list of recordings it may recycle and the operator's recycle request. The
// recording module implements it; the application object owns the one instance.
class StorageSpace {
public:
    // Added to the reserve when a media path is chosen rather than kept.
    static constexpr uint32_t ChoosingExtraMB = 100;

    // Stops the manager's task and deletes it once stopped, polling 10 times 100 ms apart; false
    // (the manager left alive) when it did not stop in time.
    virtual bool stopAndDelete() = 0;

    virtual int32_t getCurrentPath() const = 0;
    // False for an index outside 0 to 4.
    virtual bool setCurrentPath(int32_t index) = 0;
    // An empty media path is full; one whose disk cannot be queried is not. Otherwise full when
    // the space left to the user, in MB, is at most the reserve of its disk plus extraMB.
    virtual bool isPathFull(int32_t index, uint32_t extraMB) = 0;
    // The reserve in MB: the larger of megabytes and percent of the current media path's disk;
    // 0 when both are 0 or that disk cannot be queried for a percentage.
    virtual uint32_t reserveMB(uint32_t megabytes, uint32_t percent) = 0;
    // Rebuilds the list of recordings it may recycle (clearFirst: from scratch); the number found.
    virtual int32_t scanArchives(bool clearFirst) = 0;
    // The operator's request to recycle at once: the manager's next round runs it.
    virtual void requestRecycleNow() = 0;
    // Shows the space of the media paths again after the operator's recycling (the Fundamental
    // page); run on the GUI thread. Empty: nothing is shown.
    virtual void setFreeSpaceDisplay(std::function<void()> show) = 0;

protected:
    ~StorageSpace() = default;
};

} // namespace KLV
