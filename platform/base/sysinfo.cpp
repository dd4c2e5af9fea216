#include "platform/base/sysinfo.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform::sysinfo {

bool ProcessorLoad::parse(const std::string& statText, uint64_t& busy, uint64_t& total)
{
    std::istringstream lines(statText);
    std::string label;
    if (!(lines >> label) || label != "cpu")
        return false;
    // user nice system idle iowait irq softirq steal
    uint64_t fields[8] = {};
    int count = 0;
    while (count < 8 && lines >> fields[count])
        ++count;
    if (count < 4)
        return false;
    total = 0;
    for (int i = 0; i < count; ++i)
        total += fields[i];
    const uint64_t idle = fields[3] + (count > 4 ? fields[4] : 0);
    busy = total - idle;
    return true;
}

std::string ProcessorLoad::readStat()
{
    std::ifstream file("/proc/stat");
    std::string line;
    std::getline(file, line);
    return line;
}

std::optional<int> ProcessorLoad::sample()
{
    return sample(readStat());
}

std::optional<int> ProcessorLoad::sample(const std::string& statText)
{
    uint64_t busy = 0, total = 0;
    if (!parse(statText, busy, total))
        return std::nullopt;
    const bool advanced = sampled_ && total > lastTotal_ && busy >= lastBusy_;
    const uint64_t busyDelta = busy - lastBusy_;
    const uint64_t totalDelta = total - lastTotal_;
    sampled_ = true;
    lastBusy_ = busy;
    lastTotal_ = total;
    if (!advanced)
        return 0;
    return static_cast<int>(std::min<uint64_t>(100, (busyDelta * 100 + totalDelta / 2) / totalDelta));
}

} // namespace platform::sysinfo
