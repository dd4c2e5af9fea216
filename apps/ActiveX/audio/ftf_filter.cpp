#include "apps/ActiveX/audio/ftf_filter.h"

#include <cmath>

FtfFilter::FtfFilter(int taps, double forgetting, double initialPower, double coefficientStep)
    : forgetting_(forgetting), forgettingPowerInverse_(std::pow(forgetting, -taps)),
      initialPower_(initialPower), coefficientStep_(coefficientStep), data_(static_cast<size_t>(taps)),
      coefficients_(static_cast<size_t>(taps)), forward_(static_cast<size_t>(taps)),
      backward_(static_cast<size_t>(taps)), gain_(static_cast<size_t>(taps)),
      extended_(static_cast<size_t>(taps) + 1)
{
    reset();
}

void FtfFilter::reset()
{
    for (std::vector<Sample>* values : {&data_, &coefficients_, &forward_, &backward_, &gain_, &extended_})
        std::fill(values->begin(), values->end(), Sample{});
    conversion_ = 1.0;
    forwardPower_ = initialPower_;
    backwardPower_ = initialPower_ * forgettingPowerInverse_;
}

void FtfFilter::pushInput(Sample input)
{
    std::copy_backward(data_.begin(), data_.end() - 1, data_.end());
    data_.front() = input;
}

FtfFilter::Sample FtfFilter::step(Sample input, Sample desired)
{
    const size_t m = data_.size();
    const double lambda = forgetting_;

    // Forward prediction of the new input from the previous m inputs (still in data_).
    Sample forwardError = input; // a priori
    for (size_t i = 0; i < m; ++i)
        forwardError -= std::conj(forward_[i]) * data_[i];
    const double previousForwardPower = forwardPower_;
    forwardPower_ = lambda * previousForwardPower + conversion_ * std::norm(forwardError);
    const double extendedConversion = conversion_ * lambda * previousForwardPower / forwardPower_;

    // The gain of order m + 1, from the old gain and the forward error filter [1, -w_f].
    const Sample scale = forwardError / (lambda * previousForwardPower);
    extended_[0] = scale;
    for (size_t i = 0; i < m; ++i)
        extended_[i + 1] = gain_[i] - scale * forward_[i];
    const Sample forwardPosterior = conversion_ * forwardError;
    for (size_t i = 0; i < m; ++i)
        forward_[i] += gain_[i] * std::conj(forwardPosterior);

    pushInput(input);

    // Backward: the gain of order m, and the backward predictor of the oldest input.
    const Sample last = extended_[m];
    const Sample backwardError = lambda * backwardPower_ * last; // a priori
    for (size_t i = 0; i < m; ++i)
        gain_[i] = extended_[i] + last * backward_[i];
    const double inverse = 1.0 / extendedConversion - std::norm(backwardError) / (lambda * backwardPower_);
    conversion_ = 1.0 / inverse;
    if (!(conversion_ > 0.0 && conversion_ <= 1.0) || !std::isfinite(forwardPower_)) {
        ++resets_;
        reset();
        pushInput(input);
        return desired;
    }
    const Sample backwardPosterior = conversion_ * backwardError;
    backwardPower_ = lambda * backwardPower_ + conversion_ * std::norm(backwardError);
    for (size_t i = 0; i < m; ++i)
        backward_[i] += gain_[i] * std::conj(backwardPosterior);

    // The joint process: the error before adaptation, then the coefficients.
    Sample error = desired;
    for (size_t i = 0; i < m; ++i)
        error -= std::conj(coefficients_[i]) * data_[i];
    const Sample posterior = coefficientStep_ * conversion_ * error;
    for (size_t i = 0; i < m; ++i)
        coefficients_[i] += gain_[i] * std::conj(posterior);
    return error;
}
