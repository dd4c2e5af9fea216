/*
 * Keeps the last kMostPictures time stamps since a step, and for each picture before the latest
 * reference counts how many of them lie after it; the depth is the largest count. For example,
 * stamps 0, 120, 40: 40 finds one later stamp, giving depth 1.
 */
#include "apps/ActiveX/control/streaming/reorder_depth.h"

#include <algorithm>

void ReorderDepth::observe(int64_t timeUs)
{
    const bool reference = recent_ == 0 || timeUs >= latestReferenceUs_;
    // Going back to or past the reference before the last restarts the count with this picture.
    if (!reference && timeUs <= referenceBeforeUs_) {
        recent_ = 0; // a step: what came before is on another clock
        observe(timeUs);
        return;
    }
    if (reference) {
        referenceBeforeUs_ = recent_ == 0 ? timeUs : latestReferenceUs_;
        latestReferenceUs_ = timeUs;
    } else {
        const size_t held = std::min<size_t>(recent_, kMostPictures);
        const auto sentAhead = std::count_if(recentUs_.begin(), recentUs_.begin() + int64_t(held),
                                             [&](int64_t earlierUs) { return earlierUs > timeUs; });
        depth_ = std::max(depth_, int32_t(sentAhead));
    }
    recentUs_[recent_++ % kMostPictures] = timeUs;
}
