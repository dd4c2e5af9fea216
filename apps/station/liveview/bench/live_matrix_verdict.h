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
    double dropped = 0;        // pictures the side itself says it dropped
    bool guard = false;        // it decoded key frames only at some second
};

// Why the run gives no ratio: nothing when the cameras sent every picture in every side's window
// and every side showed every picture sent and dropped none, with its guard off. Each camera may
// have a picture at each end of a window fall outside it.
std::vector<std::string> refusals(const std::vector<SideWindow>& sides, int cameraCount, int cameraFps,
                                  double windowSeconds);

} // namespace live_matrix
