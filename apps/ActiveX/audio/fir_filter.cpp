#include "apps/ActiveX/audio/fir_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

constexpr int kDelayLength = 1360; // of which the first kTaps are used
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
    std::printf("filterSetup mode(%d) @ %p\n", mode, static_cast<void*>(&filter));
    if (mode < 0 || mode >= FirFilter::kModes)
        return false;
    std::printf("Filter tapes %d samples %d\n", FirFilter::kTaps, kDelaySamples);
    filter.mode_ = -1;
    filter.delay_.reset(new (std::nothrow) int16_t[kDelayLength]());
    if (!filter.delay_) {
        std::printf("filterOpen: lookahead Buffer allocation failed \n");
        return false;
    }
    filter.coefficients_.reset(new (std::nothrow) int16_t[FirFilter::kTaps]());
    if (!filter.coefficients_) {
        std::printf("filterOpen: filtercoeff Buffer allocation failed \n");
        return false;
    }
    for (int n = -199; n <= 199; ++n)
        filter.coefficients_[static_cast<size_t>(n + 199)] = kernelValue(mode, n);
    for (int i = 0; i < FirFilter::kTaps; ++i)
        std::printf("filterSetup: Filter Coeff [%d] = %d\n", i, filter.coefficients_[static_cast<size_t>(i)]);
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
        shiftIn(in.data() + i, shape.inputs);
        switch (mode_) {
        case 1: // two phases over every other coefficient
            out[written++] = output(0, 2, kTaps / 2);
            out[written++] = output(1, 2, kTaps / 2);
            break;
        case 3: // six phases over every sixth coefficient
            for (int phase = 0; phase < 6; ++phase)
                out[written++] = output(phase, 6, (kTaps - phase + 5) / 6);
            break;
        default:
            out[written++] = output(0, 1, kTaps);
            break;
        }
    }
    return written;
}

void FirFilter::shiftIn(const int16_t* group, int size)
{
    // The newest sample goes to d[0]: a group x0..x(n-1) lands as d[n-1] = x0 ... d[0] = x(n-1).
    std::memmove(delay_.get() + size, delay_.get(), static_cast<size_t>(kTaps - size) * sizeof(int16_t));
    for (int i = 0; i < size; ++i)
        delay_[static_cast<size_t>(size - 1 - i)] = group[i];
}

int16_t FirFilter::output(int first, int step, int count) const
{
    // The sum of |h| times full scale stays far below 2^31; 64 bits keep it obviously so.
    int64_t sum = 0;
    for (int k = 0; k < count; ++k)
        sum += int64_t{coefficients_[static_cast<size_t>(first + k * step)]} * delay_[static_cast<size_t>(k)];
    return static_cast<int16_t>(std::clamp<int64_t>(sum >> 11, -32767, 32767));
}
