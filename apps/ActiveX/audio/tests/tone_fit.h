#pragma once

#include <cstdint>
#include <span>

// The least-squares fit of one sine of a known frequency (any phase, no offset) to a signal.
struct ToneFit {
    double amplitude;
    double residualRms; // of what the tone leaves unexplained
};
ToneFit fitTone(std::span<const int16_t> signal, int sampleRate, double frequency);

// Root mean square of a signal.
double rmsOf(std::span<const int16_t> signal);
