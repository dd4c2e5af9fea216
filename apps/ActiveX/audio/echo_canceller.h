#pragma once

#include "apps/ActiveX/audio/noise_gate.h"
#include "apps/ActiveX/audio/subband_echo_canceller.h"

#include <cstdint>
#include <memory>
#include <span>

// The configuration of an echo canceller: nine 16-bit words.
struct AecConfig {
    int16_t samplingRateKhz = 8; // 8, 16 or 32 for the echo canceller
    int16_t frameSize = 160;     // must be 160
    int16_t tailLength = 300;    // 1..300
    int16_t mode = 1;
    int16_t echoCancellerOn = 0;
    int16_t noiseSuppressionOn = 0;
    int16_t levelIndex = 3; // 0..3: targets 1904, 1040, 1300, 1560
    int16_t stepIndex = 2;  // 0..3: steps 26, 13, 26, 39
    int16_t levelControlOn = 0;
};
static_assert(sizeof(AecConfig) == 9 * sizeof(int16_t));

// A speech-enhancement unit over frames of 160 samples: an acoustic echo canceller and a noise
// gate (noise suppression and level control), each on when its configuration says so.
// Diagnostics go to standard output. One thread uses a handle at a time; handles are independent.
class EchoCanceller {
public:
    static constexpr int kFrame = 160;

    // A handle with the default configuration and nothing on.
    static std::unique_ptr<EchoCanceller> create();
    // Frees what is on, telling so.
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    void getConfig(AecConfig& config) const { config = config_; }
    // Stores the configuration and creates the parts it switches on (a repeated init creates the
    // echo canceller afresh). 0 on success; 1, after a message, when a value is out of range or
    // memory is short.
    int init(const AecConfig& config);
    // One frame: out is near without the echo of far (an empty far is silence) when the echo
    // canceller is on, a copy of near otherwise; then the noise gate works on out in place.
    void process(std::span<const int16_t> far, std::span<const int16_t, kFrame> near,
                 std::span<int16_t, kFrame> out);

    // How often the echo canceller's filters had to start again.
    int64_t echoFilterResets() const { return echo_ ? echo_->resets() : 0; }
    // The level control's gain in 1/512; 512 without one.
    int levelGain() const { return gate_ ? gate_->levelGain() : NoiseGate::kUnityGain; }

private:
    EchoCanceller() = default;

    AecConfig config_;
    std::unique_ptr<SubbandEchoCanceller> echo_;
    std::unique_ptr<NoiseGate> gate_;
};
