/*
 * Picks when the next try or probe is due from the last try, the last probe and the last failure.
 */
#include "apps/ActiveX/control/streaming/reconnect_cadence.h"

#include <algorithm>

ReconnectCadence::Next ReconnectCadence::next(bool recordingHeld) const
{
    if (!recordingHeld || (failure_.answered && lastingRefusal(failure_.status)))
        return {triedAtMs_ + kPeriodMs};
    if (!failure_.answered)
        return {std::max(triedAtMs_, probedAtMs_) + kProbePeriodMs, true};
    return {triedAtMs_ + (failure_.loggedIn ? kHeldLoginRetryMs : kHeldRetryMs)};
}
