#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How far a camera sends its pictures out of their order: the most pictures it sent ahead of a
// picture that is shown before them (B-pictures come after the reference picture shown after them),
// as the stream shows it. A picture that goes back further than the reference picture before the
// last is a step of the camera's clock, and no picture counts further than kMostPictures.
// Streaming thread only.
class ReorderDepth {
public:
    static constexpr int32_t kMostPictures = 16;

    // Each picture's time stamp, in the order sent.
    void observe(int64_t timeUs);
    int32_t depth() const { return depth_; }

private:
    std::array<int64_t, kMostPictures> recentUs_{};
    size_t recent_ = 0; // pictures observed since the last step
    int64_t latestReferenceUs_ = 0;
    int64_t referenceBeforeUs_ = 0;
    int32_t depth_ = 0;
};
