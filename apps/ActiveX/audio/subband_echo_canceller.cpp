#include "apps/ActiveX/audio/subband_echo_canceller.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

using std::numbers::pi;

// The prototype's ideal response is a half cosine over one channel spacing each side
// (cos(pi f / 2W) for |f| < W): two neighbouring channels' squared responses add up to one, and
// nothing reaches past the decimated bands' edges. Sampled, windowed and scaled to unit gain.
std::array<double, SubbandEchoCanceller::kPrototypeLength> makePrototype()
{
    constexpr int length = SubbandEchoCanceller::kPrototypeLength;
    const double width = 1.0 / SubbandEchoCanceller::kChannels; // W over the sampling rate
    const double a = pi / (2 * width);
    std::array<double, length> prototype{};
    double sum = 0;
    for (int n = 0; n < length; ++n) {
        const double t = n - (length - 1) / 2.0;
        const double b = 2 * pi * t;
        // 2 * integral over 0..W of cos(a f) cos(b f) df
        const auto part = [width](double c) { return std::abs(c) < 1e-12 ? width : std::sin(c * width) / c; };
        const double ideal = part(a - b) + part(a + b);
        const double window = 0.5 - 0.5 * std::cos(2 * pi * (n + 0.5) / length);
        prototype[static_cast<size_t>(n)] = ideal * window;
        sum += prototype[static_cast<size_t>(n)];
    }
    for (double& value : prototype)
        value /= sum;
    return prototype;
}

} // namespace

std::unique_ptr<SubbandEchoCanceller> SubbandEchoCanceller::create()
{
    return std::unique_ptr<SubbandEchoCanceller>(new (std::nothrow) SubbandEchoCanceller());
}

SubbandEchoCanceller::SubbandEchoCanceller() : prototype_(makePrototype())
{
    for (int k = 0; k < kBands; ++k)
        for (int m = 0; m < kChannels; ++m)
            twiddles_[k][m] = std::polar(1.0, 2 * pi * (k + 0.5) * m / kChannels);
    filters_.reserve(kBands);
    for (int k = 0; k < kBands; ++k)
        filters_.emplace_back(kTaps, kForgetting);
}

void SubbandEchoCanceller::Analysis::hop(const int16_t* samples, const double* prototype,
                                         const std::complex<double> (*twiddles)[kChannels], Band& bands)
{
    std::copy(history_.begin() + kDecimation, history_.end(), history_.begin());
    for (int i = 0; i < kDecimation; ++i)
        history_[static_cast<size_t>(kPrototypeLength - kDecimation + i)] = samples[i];
    // Band k is the prototype shifted to (k + 1/2) channel spacings: sum over n of
    // h[n] x[t - n] e^{j w_k n}; folding n into m + r M turns the shift into a sign (-1)^r.
    double folded[kChannels] = {};
    for (int n = 0; n < kPrototypeLength; ++n) {
        const double value = prototype[n] * history_[static_cast<size_t>(kPrototypeLength - 1 - n)];
        folded[n % kChannels] += (n / kChannels) % 2 == 0 ? value : -value;
    }
    for (int k = 0; k < kBands; ++k) {
        std::complex<double> sum{};
        for (int m = 0; m < kChannels; ++m)
            sum += folded[m] * twiddles[k][m];
        bands[static_cast<size_t>(k)] = sum;
    }
}

void SubbandEchoCanceller::synthesize(const Band& bands, int16_t* out)
{
    // The real signal of all 32 channels is twice the real part of the 16 kept ones.
    double period[kChannels];
    for (int m = 0; m < kChannels; ++m) {
        std::complex<double> sum{};
        for (int k = 0; k < kBands; ++k)
            sum += bands[static_cast<size_t>(k)] * twiddles_[k][m];
        period[m] = 2.0 * kDecimation * sum.real();
    }
    for (int n = 0; n < kPrototypeLength; ++n) {
        const double value = period[n % kChannels] * prototype_[static_cast<size_t>(n)];
        overlap_[static_cast<size_t>(n)] += (n / kChannels) % 2 == 0 ? value : -value;
    }
    for (int i = 0; i < kDecimation; ++i)
        out[i] =
            static_cast<int16_t>(std::clamp(std::lround(overlap_[static_cast<size_t>(i)]), -32768L, 32767L));
    std::copy(overlap_.begin() + kDecimation, overlap_.end(), overlap_.begin());
    std::fill(overlap_.end() - kDecimation, overlap_.end(), 0.0);
}

void SubbandEchoCanceller::process(std::span<const int16_t> far, std::span<const int16_t> near,
                                   std::span<int16_t> out)
{
    static constexpr int16_t kSilence[kDecimation] = {};
    Band farBands;
    Band nearBands;
    for (size_t start = 0; start + kDecimation <= near.size() && start + kDecimation <= out.size();
         start += kDecimation) {
        farBank_.hop(far.size() >= start + kDecimation ? far.data() + start : kSilence, prototype_.data(),
                     twiddles_, farBands);
        nearBank_.hop(near.data() + start, prototype_.data(), twiddles_, nearBands);
        for (int k = 0; k < kBands; ++k)
            nearBands[static_cast<size_t>(k)] = filters_[static_cast<size_t>(k)].step(
                farBands[static_cast<size_t>(k)], nearBands[static_cast<size_t>(k)]);
        synthesize(nearBands, out.data() + start);
    }
}

int64_t SubbandEchoCanceller::resets() const
{
    int64_t total = 0;
    for (const FtfFilter& filter : filters_)
        total += filter.resets();
    return total;
}
