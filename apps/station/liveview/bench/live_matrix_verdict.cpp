/*
 * Judges one side's measured window against the cameras' expected rate and lists each reason it
 * cannot be compared as a readable sentence; a sending shortfall is reported instead of, never
 * beside, a showing shortfall.
 */
#include "apps/station/liveview/bench/live_matrix_verdict.h"

#include <cmath>

namespace live_matrix {

namespace {

// Pictures a second as text: "24.6".
std::string rate(double perSecond)
{
    // Rounds to tenths first, so 24.63 becomes 246 and prints as "24" then "6".
    const long tenths = std::lround(perSecond * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

} // namespace

std::vector<std::string> refusals(const SideWindow& side, int cameraCount, int cameraFps,
                                  double windowSeconds)
{
    // Allows two pictures per camera lost at the window's edges, as a rate: 36 cameras over 60
    // seconds give 1.2, so with 360 due at least 358.8 must be sent.
    const double edges = 2.0 * cameraCount / windowSeconds;
    const double due = double(cameraFps) * cameraCount;
    std::vector<std::string> reasons;
    if (side.sentPerSecond < due - edges)
        reasons.push_back("simcam fell behind while " + side.name + " ran: " + rate(side.sentPerSecond) +
                          " of " + rate(due) + " pictures a second sent");
    else if (side.shownPerSecond + side.tooBriefPerSecond < side.sentPerSecond - edges)
        reasons.push_back(
            side.name + " showed " + rate(side.shownPerSecond) + " of " + rate(side.sentPerSecond) +
            " pictures a second sent" +
            (side.tooBriefPerSecond > 0 ? " (" + rate(side.tooBriefPerSecond) + " too brief to show)" : ""));
    if (side.dropped > 0)
        reasons.push_back(side.name + " dropped " + std::to_string(std::lround(side.dropped)) + " pictures");
    if (side.guard)
        reasons.push_back(side.name + " decoded key frames only");
    return reasons;
}

} // namespace live_matrix
