#pragma once

#include "apps/ActiveX/audio/ftf_filter.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Acoustic echo cancellation in 16 sub-bands: the far-end (loudspeaker) and near-end (microphone)
// signals are split by an oversampled complex filter bank (32 channels, odd-stacked, one
// conjugate half kept, decimated by 16), each band's echo is estimated from the far-end band by a
// 152-tap fast-transversal filter and subtracted, and the bands are put back together. The
// output is delayed by the filter bank (kDelay). All state belongs to one canceller.
class SubbandEchoCanceller {
public:
    static constexpr int kBands = 16;
    static constexpr int kChannels = 2 * kBands;
    static constexpr int kDecimation = 16;
    static constexpr int kPrototypeLength = 256;
    static constexpr int kTaps = 152;
    static constexpr double kForgetting = 1.0 - 1.0 / 3040;
    // Input to output, in samples: both filters' delays less the hop the output is taken ahead.
    static constexpr int kDelay = kPrototypeLength - kDecimation + 1;

    // Null when memory is short.
    static std::unique_ptr<SubbandEchoCanceller> create();

    // One block of a whole number of hops (16 samples): out = near minus the estimated echo of
    // far; an empty far is silence.
    void process(std::span<const int16_t> far, std::span<const int16_t> near, std::span<int16_t> out);

    // How often any band's filter had to start again.
    int64_t resets() const;

private:
    using Band = std::array<std::complex<double>, kBands>;

    // One analysis bank with its input history.
    class Analysis {
    public:
        void hop(const int16_t* samples, const double* prototype,
                 const std::complex<double> (*twiddles)[kChannels], Band& bands);

    private:
        std::array<double, kPrototypeLength> history_{}; // newest last
    };

    SubbandEchoCanceller();
    void synthesize(const Band& bands, int16_t* out);

    std::array<double, kPrototypeLength> prototype_{};
    std::complex<double> twiddles_[kBands][kChannels];
    Analysis farBank_;
    Analysis nearBank_;
    std::vector<FtfFilter> filters_;
    std::array<double, kPrototypeLength> overlap_{}; // synthesis overlap-add
};
