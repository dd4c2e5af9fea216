#include "apps/ActiveX/control/streaming/reconnect_cadence.h"

#include <algorithm>

void ReconnectCadence::tried(int64_t nowMs)
{
    triedAtMs_ = nowMs;
}

void ReconnectCadence::failed(int64_t nowMs, int32_t status)
{
    failedAtMs_ = nowMs;
    answerFinal_ = !retryCanChange(status);
    failures_ = std::min(failures_ + 1, int32_t{kHeldBackOffMs.size()} + 1);
}

int64_t ReconnectCadence::nextTryMs(bool recordingHeld) const
{
    const auto pause = static_cast<size_t>(std::max(failures_, 1) - 1);
    if (recordingHeld && !answerFinal_ && pause < kHeldBackOffMs.size())
        return failedAtMs_ + kHeldBackOffMs[pause];
    return triedAtMs_ + kPeriodMs;
}

bool ReconnectCadence::retryCanChange(int32_t status)
{
    return status != 401 && status != 403 && status != 404;
}
