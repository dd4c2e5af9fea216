#include "apps/station/liveview/channel_strip.h"

namespace KLV {

bool ChannelStrip::accept(std::optional<int64_t>& last, int64_t nowMs)
{
    if (last && nowMs - *last < RepeatGapMs)
        return false;
    last = nowMs;
    return true;
}

bool ChannelStrip::scrollForward(int32_t step, int64_t nowMs)
{
    if (!accept(lastForward_, nowMs))
        return false;
    offset_ = (offset_ + step % Positions + Positions) % Positions;
    return true;
}

bool ChannelStrip::scrollBack(int32_t step, int64_t nowMs)
{
    if (!accept(lastBack_, nowMs))
        return false;
    offset_ = (offset_ - step % Positions + Positions) % Positions;
    return true;
}

} // namespace KLV
