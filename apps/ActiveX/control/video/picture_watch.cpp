/*
 * Keeps a median picture interval from arrival times and measures, on the decode thread, the time
 * without a shown picture. lossBegins fires once when that time passes staleUs, and shown ends the
 * loss and reports its length.
 */
#include "apps/ActiveX/control/video/picture_watch.h"

#include <algorithm>

void PictureWatch::streamStarted(int64_t nowUs)
{
    if (forgetWanted_.exchange(false)) {
        inLoss_ = false;
        intervalCount_ = 0;
        lastArrivalUs_ = 0;
        intervalUs_ = 0;
    }
    if (!inLoss_)
        withoutSinceUs_ = nowUs;
}

void PictureWatch::arrived(int64_t nowUs)
{
    if (lastArrivalUs_ != 0 && nowUs > lastArrivalUs_) {
        // A ring of the last kIntervals gaps: with 40, 40, 200, 40 and 41 ms the median is 40, and
        // with two gaps known it takes the larger.
        intervals_[intervalCount_++ % kIntervals] = nowUs - lastArrivalUs_;
        std::array<int64_t, kIntervals> sorted = intervals_;
        const size_t known = std::min(intervalCount_, kIntervals);
        std::sort(sorted.begin(), sorted.begin() + known);
        intervalUs_ = sorted[known / 2];
    }
    lastArrivalUs_ = nowUs;
}

std::optional<int64_t> PictureWatch::shown(int64_t nowUs)
{
    const int64_t since = withoutSinceUs_;
    withoutSinceUs_ = nowUs;
    if (!inLoss_)
        return std::nullopt;
    inLoss_ = false;
    return nowUs - since;
}

void PictureWatch::skipped(int64_t nowUs)
{
    if (!inLoss_)
        withoutSinceUs_ = nowUs;
}

bool PictureWatch::lossBegins(int64_t nowUs)
{
    if (inLoss_ || intervalUs_ == 0 || nowUs - withoutSinceUs_ < staleUs())
        return false;
    inLoss_ = true;
    return true;
}

int64_t PictureWatch::staleUs() const
{
    return std::max(kMinStaleUs, kStaleIntervals * intervalUs_.load());
}
