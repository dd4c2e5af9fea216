#include "apps/ActiveX/audio/tests/tone_fit.h"

#include <cmath>
#include <numbers>

ToneFit fitTone(std::span<const int16_t> signal, int sampleRate, double frequency)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        const double s = std::sin(phase);
        const double c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += signal[i] * s;
        xc += signal[i] * c;
    }
    const double determinant = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / determinant;
    const double b = (xc * ss - xs * sc) / determinant;
    double residual = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        const double error = signal[i] - (a * std::sin(phase) + b * std::cos(phase));
        residual += error * error;
    }
    return {std::hypot(a, b),
            signal.empty() ? 0.0 : std::sqrt(residual / static_cast<double>(signal.size()))};
}

double rmsOf(std::span<const int16_t> signal)
{
    double sum = 0;
    for (int16_t sample : signal)
        sum += static_cast<double>(sample) * sample;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}
