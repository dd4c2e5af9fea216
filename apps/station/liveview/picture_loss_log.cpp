/*
 * Throttles picture-loss lines per channel. report either passes a line through or stores it,
 * while due, called periodically, tells the stored ones once their channel has been quiet for
 * QuietMs.
 */
#include "apps/station/liveview/picture_loss_log.h"

namespace KLV {

bool PictureLossLog::quiet(const Channel& channel, int64_t nowMs)
{
    // A channel never told, or told at least QuietMs ago, is quiet.
    return !channel.lastToldMs || nowMs - *channel.lastToldMs >= QuietMs;
}

std::vector<PictureLossLog::Line> PictureLossLog::report(int32_t number, const PictureLossReport& report,
                                                         int64_t nowMs)
{
    // A channel's state is created on its first report.
    Channel& channel = channels_[number];
    if (!report.ended) {
        if (!quiet(channel, nowMs)) {
            // A loss begun within the minute replaces any earlier untold one.
            channel.untoldUnderWay = report.text;
            return {};
        }
        channel.lastToldMs = nowMs;
        channel.toldUnderWay = true;
        return {{number, report.text}};
    }
    if (channel.untoldUnderWay) {
        channel.untoldUnderWay.reset();
        // The end of an untold loss is only counted, with its seconds, for the next gathered line.
        ++channel.gathered;
        channel.gatheredSeconds += report.seconds;
        return {};
    }
    // An end whose beginning was told, or came before the station watched.
    channel.toldUnderWay = false;
    return {{number, report.text}};
}

std::vector<PictureLossLog::Line> PictureLossLog::due(int64_t nowMs)
{
    std::vector<Line> lines;
    for (auto& [number, channel] : channels_) {
        // Channels with nothing stored, or not yet quiet, are skipped.
        if ((channel.gathered == 0 && !channel.untoldUnderWay) || !quiet(channel, nowMs))
            continue;
        if (channel.gathered > 0)
            lines.push_back({number, gatheredPictureLossesText(channel.gathered, channel.gatheredSeconds)});
        if (channel.untoldUnderWay) {
            lines.push_back({number, *channel.untoldUnderWay});
            channel.untoldUnderWay.reset();
            channel.toldUnderWay = true;
        }
        channel.gathered = 0;
        channel.gatheredSeconds = 0;
        channel.lastToldMs = nowMs;
    }
    return lines;
}

} // namespace KLV
