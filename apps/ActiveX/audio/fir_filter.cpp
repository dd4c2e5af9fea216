#include "apps/ActiveX/audio/fir_filter.h"

#include "platform/base/debug_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace {

// How many inputs make one step of each mode, and how many outputs the step gives.
struct ModeShape {
    int inputs;
    int outputs;
};
constexpr ModeShape kShapes[FirFilter::kModes] = {{2, 1}, {1, 2}, {6, 1}, {1, 6}, {1, 1}, {1, 1}};

constexpr int kDelaySamples = 960; // reported by the set-up

int16_t kernelValue(int mode, int n)
{
    const double window = 0.54 + 0.46 * std::cos(2 * std::numbers::pi * n / 399.0);
    const auto sinc = [n](double divisor) {
        const double x = std::numbers::pi * n / divisor;
        return n == 0 ? 1.0 : std::sin(x) / x;
    };
    switch (mode) {
    case 0:
        return static_cast<int16_t>(std::trunc(0.5 * 4096 * window * sinc(2)));
    case 1:
        return static_cast<int16_t>(std::trunc(4096 * window * sinc(2)));
    default:
        return static_cast<int16_t>(std::trunc(4096 * window * sinc(6) / 6));
    }
}

} // namespace

std::unique_ptr<FirFilter> filterOpen()
{
    return std::unique_ptr<FirFilter>(new (std::nothrow) FirFilter());
}

bool filterSetup(FirFilter& filter, int mode)
{
    platform::debugLog("filterSetup mode(%d) @ %p\n", mode, static_cast<void*>(&filter));
    if (mode < 0 || mode >= FirFilter::kModes)
        return false;
    platform::debugLog("Filter tapes %d samples %d\n", FirFilter::kTaps, kDelaySamples);
    filter.mode_ = -1;
    filter.delay_.reset(new (std::nothrow) int16_t[FirFilter::kDelayBuffer]());
    if (!filter.delay_) {
        platform::debugLog("filterOpen: lookahead Buffer allocation failed \n");
        return false;
    }
    filter.newest_ = FirFilter::kDelayBuffer - FirFilter::kTaps;
    filter.coefficients_.reset(new (std::nothrow) int16_t[FirFilter::kTaps]());
    filter.phaseTaps_.reset(new (std::nothrow) int16_t[FirFilter::kTaps]());
    if (!filter.coefficients_ || !filter.phaseTaps_) {
        platform::debugLog("filterOpen: filtercoeff Buffer allocation failed \n");
        return false;
    }
    for (int n = -199; n <= 199; ++n)
        filter.coefficients_[static_cast<size_t>(n + 199)] = kernelValue(mode, n);
    for (int i = 0; i < FirFilter::kTaps; ++i)
        platform::debugLog("filterSetup: Filter Coeff [%d] = %d\n", i,
                           filter.coefficients_[static_cast<size_t>(i)]);
    // Up-sampling uses every other (every sixth) tap per output phase: laid out contiguously.
    filter.phases_ = mode == 1 ? 2 : mode == 3 ? 6 : 1;
    int at = 0;
    for (int phase = 0; phase < filter.phases_; ++phase) {
        filter.phaseStart_[phase] = at;
        for (int tap = phase; tap < FirFilter::kTaps; tap += filter.phases_)
            filter.phaseTaps_[static_cast<size_t>(at++)] = filter.coefficients_[static_cast<size_t>(tap)];
        filter.phaseLength_[phase] = at - filter.phaseStart_[phase];
    }
    filter.mode_ = mode;
    return true;
}

size_t FirFilter::outputCount(int mode, size_t count)
{
    if (mode < 0 || mode >= kModes)
        return 0;
    const ModeShape shape = kShapes[mode];
    return count / static_cast<size_t>(shape.inputs) * static_cast<size_t>(shape.outputs);
}

size_t FirFilter::process(std::span<const int16_t> in, std::span<int16_t> out)
{
    if (mode_ < 0 || out.size() < outputCount(mode_, in.size()))
        return 0;
    // The block is read in place, whatever its length: inputs that do not fill a last group are
    // ignored.
    const ModeShape shape = kShapes[mode_];
    const auto groupSize = static_cast<size_t>(shape.inputs);
    size_t written = 0;
    for (size_t i = 0; i + groupSize <= in.size(); i += groupSize) {
        // A group x0..x(n-1) lands as d[n-1] = x0 ... d[0] = x(n-1).
        for (size_t k = 0; k < groupSize; ++k)
            takeIn(in[i + k]);
        for (int phase = 0; phase < phases_; ++phase)
            out[written++] = output(phase);
    }
    return written;
}

void FirFilter::takeIn(int16_t sample)
{
    if (newest_ == 0) {
        // The window reached the front: its 399 kept samples go back to the end of the buffer.
        std::memmove(delay_.get() + kDelayBuffer - kTaps + 1, delay_.get(),
                     static_cast<size_t>(kTaps - 1) * sizeof(int16_t));
        newest_ = kDelayBuffer - kTaps + 1;
    }
    delay_[static_cast<size_t>(--newest_)] = sample;
}

int16_t FirFilter::output(int phase) const
{
    // The kernels' sums of |h| times full scale stay below 2^31 (at most 19142 x 32768).
    const int16_t* taps = phaseTaps_.get() + phaseStart_[phase];
    const int16_t* d = delay_.get() + newest_;
    int32_t sum = 0;
    for (int k = 0; k < phaseLength_[phase]; ++k)
        sum += int32_t{taps[k]} * d[k];
    return static_cast<int16_t>(std::clamp(sum >> 11, -32767, 32767));
}
