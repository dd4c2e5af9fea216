#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::sysinfo {

// Processor load between two samples of /proc/stat.
class ProcessorLoad {
public:
    // The busy share of all processors since the previous sample, in percent (0 to 100, rounded);
    // 0 for the first sample and when the counters did not advance. Empty when /proc/stat cannot
    // be read (the previous sample is kept).
    std::optional<int> sample();
    // The same from a /proc/stat text.
    std::optional<int> sample(const std::string& statText);

    // The text of /proc/stat; empty when it cannot be read.
    static std::string readStat();

    // Parses the aggregate "cpu" line of a /proc/stat text into busy and total jiffies.
    static bool parse(const std::string& statText, uint64_t& busy, uint64_t& total);

private:
    bool sampled_ = false;
    uint64_t lastBusy_ = 0;
    uint64_t lastTotal_ = 0;
};

} // namespace platform::sysinfo
