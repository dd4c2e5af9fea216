#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KLV {

// One monitor of the virtual screen. right and bottom lie just outside the monitor.
struct DisplayMonitorRecord {
    static constexpr size_t MaxNameLength = 31;

    std::wstring deviceName;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t bitsPerPixel = 0;
    bool primary = false;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// Where the monitors come from; empty when they cannot be enumerated. Tests give a fake list.
using DisplaySource = std::function<std::optional<std::vector<DisplayMonitorRecord>>()>;

// The screens of the running GUI application, in its order; empty when there is none. Call it on
// the GUI thread.
std::optional<std::vector<DisplayMonitorRecord>> screenDisplays();

} // namespace KLV
