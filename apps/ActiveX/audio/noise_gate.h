#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

// Noise suppression for 160-sample frames after the noise suppression of the EVRC speech codec,
// computed in floating point: a 256-point spectrum in 19 channels (bins 2 to 104), a noise
// estimate per channel that follows the channels while no voice is seen, and a gain per channel
// that rises with its signal-to-noise ratio from a floor of at most 13 dB of attenuation;
// everything above bin 104 (3.25 kHz at 8 kHz) is removed. The output lags the input by 48
// samples. An optional level control brings the level towards a target.
class NoiseGate {
public:
    static constexpr int kFrame = 160;
    static constexpr int kChannels = 19;
    static constexpr int kLevelTargets[4] = {1904, 1040, 1300, 1560};
    static constexpr int kLevelSteps[4] = {26, 13, 26, 39};
    // The level control's gain in 1/512: it starts at 1 and stays within 1/2 and 4.
    static constexpr int kUnityGain = 512;
    static constexpr int kMinGain = 256;
    static constexpr int kMaxGain = 2048;

    NoiseGate(bool suppression, bool levelControl, int levelIndex, int stepIndex);

    // One frame in place.
    void process(std::span<int16_t, kFrame> frame);

    int levelGain() const { return levelGain_; }

private:
    static constexpr int kFft = 256;
    static constexpr int kOverlap = 48;
    static constexpr int kSynthesisOverlap = 96;
    static constexpr int kLastBin = 104;

    void suppress(std::array<double, kFrame>& frame);
    void estimate(const std::array<std::complex<double>, kFft>& spectrum,
                  std::array<double, kChannels>& gainsDb, bool& updated);
    void controlLevel(std::array<double, kFrame>& frame);

    const bool suppression_;
    const bool levelControl_;
    const int levelTarget_;
    const int levelStep_;

    int frameCount_ = 0;
    double preEmphasisMemory_ = 0;
    double deEmphasisMemory_ = 0;
    std::array<double, kOverlap> analysisOverlap_{};
    std::array<double, kSynthesisOverlap> synthesisOverlap_{};
    std::array<double, kChannels> channelEnergy_{};
    std::array<double, kChannels> noiseEnergy_{};
    std::array<double, kChannels> longTermDb_{};
    int updateCount_ = 0;
    int lastUpdateCount_ = 0;
    int hysteresisCount_ = 0;
    int framesSinceUpdate_ = 0;

    double level_ = 0;
    double peak_ = 0;
    int levelGain_ = kUnityGain;
};
