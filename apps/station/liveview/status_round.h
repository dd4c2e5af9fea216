#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

// The pieces of the main window's one-second round: the processor-overload guard, the disk of
// the current media path and the texts of the status line.
namespace KLV {

// Protects the computer from a processor overload: the first second at 100 % switches decoding
// of key frames only on; it stays on at least until the 28th second after that, then until the
// first second at 98 % or less.
class CpuOverloadGuard {
public:
    static constexpr int32_t OverloadPercent = 100;
    static constexpr int32_t RelievedPercent = 98;
    static constexpr int32_t HoldTicks = 30;

    enum class Action { None, SwitchOn, SwitchOff };

    // One second's load, with the configuration's key-frames-only setting as it is now: what to
    // do with that setting.
    Action onLoad(int32_t load, bool keyFramesOnly);
    bool isOn() const { return counter_ > 0; }

private:
    int32_t counter_ = 0;
};

// The disk a media path lies on.
struct MediaDisk {
    std::string mountPoint;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0; // free for any user
};
using MediaDiskQuery = std::function<std::optional<MediaDisk>(const std::string& path)>;
// The disk of the path's nearest existing folder; nothing when none exists or it cannot be asked.
std::optional<MediaDisk> queryMediaDisk(const std::string& path);

// What the disk gauge shows.
struct DiskGauge {
    int32_t usedPercent;
    std::wstring freeText;
};
// The gauge for the disk, with freeFormat (string 176, "%s Free %.02f") given the mount point
// and the free size, which is followed by " GB" above 1024 MB and " MB" otherwise. Nothing for a
// disk of no size.
std::optional<DiskGauge> diskGauge(const MediaDisk& disk, const std::wstring& freeFormat);

// The status line: the local date and time, then loadFormat (string 174) given the load.
std::wstring statusLine(std::time_t now, int32_t load, const std::wstring& loadFormat);

} // namespace KLV
