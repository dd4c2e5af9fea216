#pragma once

// Whether a run of the live-matrix benchmark may give its ratios: the rules, apart from the timing
// that produces the figures they judge.
#include <string>
#include <vector>

namespace live_matrix {

// What one side did in its measured window.
struct SideWindow {
    std::string name;
    double sentPerSecond = 0;  // pictures the cameras sent meanwhile, all cameras
    double shownPerSecond = 0; // pictures the side decoded and showed, all cameras
    // Pictures the side did not show because the next came within a refresh of the screen, which
    // shows none so briefly (the station's).
    double tooBriefPerSecond = 0;
    double dropped = 0; // pictures the side itself says it dropped
    bool guard = false; // it decoded key frames only at some second
};

// Why the side's window cannot be compared: nothing when the cameras sent every picture in it and
// the side showed every picture sent (or let it go as too brief to show) and dropped none, with its
// guard off. Each camera may have a picture at each end of a window fall outside it.
std::vector<std::string> refusals(const SideWindow& side, int cameraCount, int cameraFps,
                                  double windowSeconds);

} // namespace live_matrix
