/*
 * Remembers the latest frame before the first report as an anchor. At the first frame on the
 * camera's clock, the time that frame would have had is extrapolated from the anchor by the stamp
 * distance, and the difference is the shift, fixed until clear.
 */
#include "apps/ActiveX/control/streaming/report_shift.h"

#include "libs/rtsp/presentation_clock.h"

void ReportShift::onFrame(int64_t timeUs, uint32_t rtpTimestamp, uint32_t clockRate, bool onCameraClock)
{
    if (!onCameraClock) {
        anchored_ = true;
        anchorUs_ = timeUs;
        anchorTimestamp_ = rtpTimestamp;
        return;
    }
    if (known_ || !anchored_)
        return;
    const int64_t beforeReportUs =
        anchorUs_ + rtsp::rtpTicksToUs(static_cast<int32_t>(rtpTimestamp - anchorTimestamp_), clockRate);
    shiftUs_ = timeUs - beforeReportUs;
    known_ = true;
}

std::optional<int64_t> ReportShift::shiftUs() const
{
    return known_ ? std::optional<int64_t>(shiftUs_.load()) : std::nullopt;
}

void ReportShift::clear()
{
    anchored_ = false;
    known_ = false;
}
