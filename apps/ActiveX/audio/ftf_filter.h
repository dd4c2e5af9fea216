#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// A complex fast-transversal-filter (fast recursive least squares) adaptive filter: it learns the
// filter that maps its input onto a desired signal with an exponentially decaying memory, at a
// cost linear in its length. Its numbers drift over time; when the conversion factor leaves
// 0..1 the filter goes back to its initial state and learns again.
class FtfFilter {
public:
    using Sample = std::complex<double>;

    static constexpr double kInitialPower = 8000000.0;
    // The share of each error that goes into the filter's coefficients.
    static constexpr double kCoefficientStep = 0.75;

    FtfFilter(int taps, double forgetting, double initialPower = kInitialPower,
              double coefficientStep = kCoefficientStep);

    // Takes the next input and desired samples; returns the error: desired minus the filter's
    // estimate made before this step.
    Sample step(Sample input, Sample desired);
    void reset();

    int taps() const { return static_cast<int>(coefficients_.size()); }
    // How often the filter had to start again.
    int64_t resets() const { return resets_; }
    const std::vector<Sample>& coefficients() const { return coefficients_; }

private:
    void pushInput(Sample input);

    double forgetting_;
    double forgettingPowerInverse_; // 1 / forgetting^taps: the backward power's start
    double initialPower_;
    double coefficientStep_;

    std::vector<Sample> data_;         // u(n) ... u(n-M+1), newest first
    std::vector<Sample> coefficients_; // w
    std::vector<Sample> forward_;      // forward predictor w_f
    std::vector<Sample> backward_;     // backward predictor w_b
    std::vector<Sample> gain_;         // a-priori gain, order M
    std::vector<Sample> extended_;     // a-priori gain, order M + 1
    double conversion_ = 1.0;          // gamma
    double forwardPower_ = 0.0;        // F
    double backwardPower_ = 0.0;       // B
    int64_t resets_ = 0;
};
