#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/station/liveview/viewer_event_texts.h"

namespace KLV {

// What the log tells of the losses of pictures the viewers' controls report, so that an operator
// finds every gap a recording has without a flood of them pushing the rest of the log out. A loss
// and its end are told as they come, one line each, when no loss of the channel was told in the
// last minute; a loss that comes sooner is gathered, and a minute after the last line the gathered
// losses are told in one line (how many, and their seconds in all), followed by the one still under
// way, if any, told now as it began.
class PictureLossLog {
public:
    static constexpr int64_t QuietMs = 60000;

    struct Line {
        int32_t channel;
        std::string text; // UTF-8
    };

    // The lines a report of the channel's brings now.
    std::vector<Line> report(int32_t channel, const PictureLossReport& report, int64_t nowMs);
    // The lines of gathered losses whose minute has passed.
    std::vector<Line> due(int64_t nowMs);

private:
    struct Channel {
        std::optional<int64_t> lastToldMs;         // of the last line telling a loss begun, or gathered ones
        bool toldUnderWay = false;                 // the loss under way was told
        std::optional<std::string> untoldUnderWay; // the line of the loss under way, not told yet
        int gathered = 0;
        int gatheredSeconds = 0;
    };

    static bool quiet(const Channel& channel, int64_t nowMs);

    std::map<int32_t, Channel> channels_;
};

} // namespace KLV
