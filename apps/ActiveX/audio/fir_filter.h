#pragma once

#include <cstdint>
#include <memory>
#include <span>

// Fixed-point 400-tap windowed-sinc FIR filters over 16-bit PCM in six modes (pass-band gain):
//   0 "DOWN-SAMPLING"   2:1, half-band kernel scaled by 0.5 (gain 2)
//   1 "UP-SAMPLING"     1:2, half-band kernel (gain 2)
//   2 "DOWN-SAMPLING3"  6:1, sixth-band kernel (gain 2)
//   3 "UP-SAMPLING3"    1:6, sixth-band kernel (gain 1/3)
//   4 "7kHz LPF"        same rate, sixth-band kernel (gain 2, whatever the name says)
//   5 "200Hz HPF"       same rate, sixth-band kernel (gain 2, whatever the name says)
// Products of 16-bit samples and coefficients are summed, shifted right by 11 and limited to
// +-32767. The delay line carries over between blocks, so a signal cut into blocks of whole
// groups (2 inputs for mode 0, 6 for mode 2) filters exactly as in one block, however long.
class FirFilter {
public:
    static constexpr int kTaps = 400;
    static constexpr int kModes = 6;

    // The mode set up, -1 before filterSetup.
    int mode() const { return mode_; }
    int16_t coefficient(int index) const { return coefficients_[static_cast<size_t>(index)]; }
    // Outputs that count inputs give in the current mode.
    static size_t outputCount(int mode, size_t count);

    // Filters a block; returns the outputs written, 0 when the filter is not set up or out has
    // less room than outputCount.
    size_t process(std::span<const int16_t> in, std::span<int16_t> out);

private:
    friend std::unique_ptr<FirFilter> filterOpen();
    friend bool filterSetup(FirFilter& filter, int mode);
    FirFilter() = default;

    // The delay line d[0..399] (newest first) is a window sliding down a longer buffer, so that
    // taking a sample in moves nothing most of the time.
    static constexpr int kDelayBuffer = kTaps + 2048;

    void takeIn(int16_t sample);
    // One output of the routine's phase: the kernel's taps first, first + step, ... against d.
    int16_t output(int phase) const;

    int mode_ = -1;
    std::unique_ptr<int16_t[]> coefficients_;
    std::unique_ptr<int16_t[]> phaseTaps_; // each phase's taps, one phase after the other
    int phases_ = 1;
    int phaseStart_[6] = {};
    int phaseLength_[6] = {};
    std::unique_ptr<int16_t[]> delay_;
    int newest_ = kDelayBuffer - kTaps;
};

// A filter object that is not set up yet; null when memory is short.
std::unique_ptr<FirFilter> filterOpen();
// Computes the mode's kernel (reporting it on standard output) and binds its routine; false, after
// a message, when memory is short or the mode is unknown.
bool filterSetup(FirFilter& filter, int mode);
