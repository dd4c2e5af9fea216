#include "apps/ActiveX/control/streaming/reconnect_cadence.h"

#include <algorithm>

ReconnectCadence::Next ReconnectCadence::next(bool recordingHeld) const
{
    if (!recordingHeld || (failure_.answered && !retryCanChange(failure_.status)))
        return {triedAtMs_ + kPeriodMs};
    if (!failure_.answered)
        return {std::max(triedAtMs_, probedAtMs_) + kProbePeriodMs, true};
    return {triedAtMs_ + (failure_.loggedIn ? kHeldLoginRetryMs : kHeldRetryMs)};
}

bool ReconnectCadence::retryCanChange(int32_t status)
{
    return status != 401 && status != 403 && status != 404 && status != 461;
}
