#include "apps/ActiveX/audio/echo_canceller.h"

#include "apps/ActiveX/audio/ftf_filter.h"
#include "apps/ActiveX/audio/tests/test_signals.h"
#include "apps/ActiveX/audio/tests/tone_fit.h"

#include "apps/ActiveX/audio/tests/debug_log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrame = EchoCanceller::kFrame;
// -20 dBFS: uniform noise of this amplitude has an RMS of a tenth of full scale.
constexpr double kMinus20Dbfs = 3276.8 * 1.7320508;

std::unique_ptr<EchoCanceller> makeCanceller(const AecConfig& config)
{
    auto canceller = EchoCanceller::create();
    EXPECT_EQ(canceller->init(config), 0);
    return canceller;
}

AecConfig noiseGateConfig()
{
    AecConfig config;
    config.noiseSuppressionOn = 1;
    return config;
}

// The signal through the canceller frame by frame (far may be empty).
std::vector<int16_t> run(EchoCanceller& canceller, const std::vector<int16_t>& near,
                         const std::vector<int16_t>& far = {})
{
    std::vector<int16_t> out(near.size() / kFrame * kFrame);
    for (size_t start = 0; start < out.size(); start += kFrame) {
        const std::span<const int16_t> farFrame =
            far.empty() ? std::span<const int16_t>() : std::span(far).subspan(start, kFrame);
        canceller.process(farFrame, std::span(near).subspan(start).first<kFrame>(),
                          std::span(out).subspan(start).first<kFrame>());
    }
    return out;
}

std::vector<int16_t> tone(double frequency, double amplitude, size_t count)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 8000)));
    return out;
}

std::vector<int16_t> mixed(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    std::vector<int16_t> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<int16_t>(a[i] + b[i]);
    return out;
}

// Frames first..last (exclusive) of a signal.
std::span<const int16_t> frames(const std::vector<int16_t>& signal, size_t first, size_t last)
{
    return std::span(signal).subspan(first * kFrame, (last - first) * kFrame);
}

double decibelsBetween(double a, double b)
{
    return 20 * std::log10(a / b);
}

TEST(EchoCancellerTest, InitReportsEachBadValueAndWhatItCreated)
{
    struct InitCase {
        const char* name;
        AecConfig config;
        int result;
        const char* printed;
    };
    const auto with = [](auto change) {
        AecConfig config;
        change(config);
        return config;
    };
    const InitCase cases[] = {
        {"nothing on", AecConfig{}, 0, ""},
        {"frame of 80", with([](AecConfig& c) { c.frameSize = 80; }), 1, "FrameSize error !!\n"},
        {"no tail", with([](AecConfig& c) { c.echoCancellerOn = 1, c.tailLength = 0; }), 1,
         "AEC_TailLength Error!!\n"},
        {"tail too long", with([](AecConfig& c) { c.echoCancellerOn = 1, c.tailLength = 301; }), 1,
         "AEC_TailLength Error!!\n"},
        {"rate of 11 kHz", with([](AecConfig& c) { c.echoCancellerOn = 1, c.samplingRateKhz = 11; }), 1,
         "Sampling rate error !!\n"},
        {"echo canceller", with([](AecConfig& c) { c.echoCancellerOn = 1; }), 0, "AEC Inite!!\n"},
        {"noise gate", noiseGateConfig(), 0, "NGC_Inite!\n"},
        {"level control alone", with([](AecConfig& c) { c.levelControlOn = 1; }), 0, "NGC_Inite!\n"},
        {"level index 4", with([](AecConfig& c) { c.noiseSuppressionOn = 1, c.levelIndex = 4; }), 1,
         "NGC_Inite! Error\n"},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto canceller = EchoCanceller::create();
        ASSERT_NE(canceller, nullptr);
        DebugLogCapture debugLog;
        testing::internal::CaptureStdout();
        EXPECT_EQ(canceller->init(c.config), c.result);
        canceller.reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing on the console";
        EXPECT_EQ(debugLog.take().substr(0, std::string(c.printed).size()), c.printed);
    }

    auto canceller = EchoCanceller::create();
    AecConfig echo;
    echo.echoCancellerOn = 1;
    DebugLogCapture debugLog;
    canceller->init(echo);
    canceller->init(echo);
    canceller.reset();
    EXPECT_EQ(debugLog.take(), "AEC Inite!!\nAEC Free!!\nAEC Inite!!\nAxc close\n");

    // The noise gate's lines as well.
    canceller = EchoCanceller::create();
    canceller->init(noiseGateConfig());
    canceller.reset();
    EXPECT_EQ(debugLog.take(), "NGC_Inite!\nNgc close\n");
}

TEST(EchoCancellerTest, GetConfigWritesTheNineWords)
{
    struct Guarded {
        AecConfig config;
        int16_t after = 0x5A5A;
    } guarded;
    guarded.config.mode = 7;
    auto canceller = EchoCanceller::create();
    AecConfig stored = noiseGateConfig();
    stored.levelIndex = 1;
    canceller->init(stored);
    canceller->getConfig(guarded.config);
    EXPECT_EQ(guarded.after, 0x5A5A);
    EXPECT_EQ(guarded.config.noiseSuppressionOn, 1);
    EXPECT_EQ(guarded.config.levelIndex, 1);
    EXPECT_EQ(guarded.config.mode, 1);
    canceller.reset();
}

TEST(EchoCancellerTest, WithEverythingOffFramesAreCopied)
{
    auto canceller = makeCanceller(AecConfig{});
    const std::vector<int16_t> near = makeNoise(8000, 0.5, 12000, 5);
    EXPECT_EQ(run(*canceller, near, makeNoise(8000, 0.5, 12000, 6)), near);
}

TEST(EchoCancellerTest, NoiseGateKeepsSilenceSilentAndLowersStationaryNoise)
{
    auto silent = makeCanceller(noiseGateConfig());
    EXPECT_EQ(run(*silent, makeSilence(8000, 1.0)), makeSilence(8000, 1.0));

    auto gate = makeCanceller(noiseGateConfig());
    const std::vector<int16_t> noise = makeNoise(8000, 2.0, kMinus20Dbfs, 7);
    const std::vector<int16_t> out = run(*gate, noise);
    EXPECT_NEAR(rmsOf(frames(noise, 20, 100)), 3276.8, 100.0);
    EXPECT_LE(decibelsBetween(rmsOf(frames(out, 20, 100)), rmsOf(frames(noise, 20, 100))), -10.0);
}

TEST(EchoCancellerTest, NoiseGateKeepsSpeechBandTonesAndRemovesWhatLiesAbove3250Hz)
{
    struct ToneCase {
        double frequency;
        double atLeastDb; // output tone against input tone
        double atMostDb;
    };
    for (const ToneCase c : {ToneCase{1000, -2.0, 0.5}, ToneCase{3600, -200, -30.0}}) {
        SCOPED_TRACE(c.frequency);
        auto gate = makeCanceller(noiseGateConfig());
        // Noise alone for the first 20 frames (the gate learns the noise there), then the tone.
        const std::vector<int16_t> noise = makeNoise(8000, 2.0, 328 * 1.7320508, 9);
        std::vector<int16_t> withTone = tone(c.frequency, 8000, noise.size());
        std::fill(withTone.begin(), withTone.begin() + 20 * kFrame, int16_t{0});
        const std::vector<int16_t> in = mixed(noise, withTone);
        const std::vector<int16_t> out = run(*gate, in);
        const double before = fitTone(frames(in, 30, 70), 8000, c.frequency).amplitude;
        const double after = fitTone(frames(out, 30, 70), 8000, c.frequency).amplitude;
        EXPECT_GE(decibelsBetween(after, before), c.atLeastDb);
        EXPECT_LE(decibelsBetween(after, before), c.atMostDb);
    }
}

TEST(EchoCancellerTest, LevelControlGainStaysWithinAHalfAndFour)
{
    struct LevelCase {
        double amplitude;
        int gain;
    };
    for (const LevelCase c : {LevelCase{100, NoiseGate::kMaxGain}, LevelCase{20000, NoiseGate::kMinGain}}) {
        SCOPED_TRACE(c.amplitude);
        AecConfig config;
        config.levelControlOn = 1;
        auto control = makeCanceller(config);
        const std::vector<int16_t> in = tone(440, c.amplitude, 8000 * 8);
        const std::vector<int16_t> out = run(*control, in);
        EXPECT_EQ(control->levelGain(), c.gain);
        const size_t last = in.size() / kFrame;
        EXPECT_NEAR(fitTone(frames(out, last - 20, last), 8000, 440).amplitude,
                    c.amplitude * c.gain / NoiseGate::kUnityGain, c.amplitude * 0.05);
    }
}

// A synthetic room: the loudspeaker's sound comes back over a decaying 100 ms path.
TEST(EchoCancellerTest, EchoCancellerLowersTheEchoOfA100MillisecondPathBy10Db)
{
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<double> path(800);
    for (size_t i = 0; i < path.size(); ++i)
        path[i] = (i < 40 ? 0.0 : 0.25 * gauss(random)) * std::exp(-static_cast<double>(i) / 200);
    const std::vector<int16_t> far = makeNoise(8000, 6.0, 6000, 13);
    std::vector<int16_t> echo(far.size());
    for (size_t i = 0; i < far.size(); ++i) {
        double sum = 0;
        for (size_t j = 0; j < path.size() && j <= i; ++j)
            sum += path[j] * far[i - j];
        echo[i] = static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L));
    }
    AecConfig config;
    config.echoCancellerOn = 1;
    auto canceller = makeCanceller(config);
    const std::vector<int16_t> out = run(*canceller, echo, far);
    const size_t last = out.size() / kFrame;
    EXPECT_LE(decibelsBetween(rmsOf(frames(out, last - 100, last)), rmsOf(frames(echo, last - 100, last))),
              -10.0);
    EXPECT_EQ(canceller->echoFilterResets(), 0);
}

TEST(EchoCancellerTest, EchoCancellerPassesTheNearEndThroughWhenTheFarEndIsSilent)
{
    AecConfig config;
    config.echoCancellerOn = 1;
    auto canceller = makeCanceller(config);
    const std::vector<int16_t> near = makeNoise(8000, 1.0, 8000, 17);
    const std::vector<int16_t> out = run(*canceller, near);
    constexpr size_t delay = SubbandEchoCanceller::kDelay;
    double error = 0;
    double power = 0;
    for (size_t i = 2000; i < out.size(); ++i) {
        error += std::pow(out[i] - near[i - delay], 2);
        power += std::pow(near[i - delay], 2);
    }
    EXPECT_GE(10 * std::log10(power / error), 30.0);
}

// With a short memory the filter's numbers drift apart quickly; it starts again and learns anew.
TEST(EchoCancellerTest, ADivergingFilterStartsAgainAndLearnsAnew)
{
    FtfFilter filter(8, 0.98, 1e-3, 1.0);
    std::mt19937 random(19);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<FtfFilter::Sample> inputs(8);
    const FtfFilter::Sample path[3] = {{0.5, 0.1}, {-0.3, 0.2}, {0.1, 0}};
    double lastErrors = 0;
    for (int n = 0; n < 40000; ++n) {
        const FtfFilter::Sample input(gauss(random), gauss(random));
        std::copy_backward(inputs.begin(), inputs.end() - 1, inputs.end());
        inputs[0] = input;
        const FtfFilter::Sample desired = path[0] * inputs[0] + path[1] * inputs[1] + path[2] * inputs[2];
        const FtfFilter::Sample error = filter.step(input, desired);
        ASSERT_TRUE(std::isfinite(std::abs(error))) << n;
        if (n >= 39900)
            lastErrors += std::abs(error);
    }
    EXPECT_GT(filter.resets(), 0);
    EXPECT_LT(lastErrors / 100, 1e-3);
}

// The fast filter computes what the direct least-squares solution computes.
TEST(EchoCancellerTest, FastFilterFollowsTheDirectLeastSquaresSolution)
{
    constexpr int order = 4;
    constexpr double lambda = 0.995;
    FtfFilter filter(order, lambda, 1e-3, 1.0);
    using Sample = FtfFilter::Sample;
    std::vector<Sample> inverse(order * order), coefficients(order), inputs(order);
    // The fast filter starts from a regularisation that weighs older taps less.
    for (int i = 0; i < order; ++i)
        inverse[static_cast<size_t>(i * order + i)] = std::pow(lambda, i) / 1e-3;
    std::mt19937 random(23);
    std::normal_distribution<double> gauss(0, 1);
    for (int n = 0; n < 300; ++n) {
        const Sample input(gauss(random), gauss(random));
        const Sample desired(gauss(random), gauss(random));
        std::copy_backward(inputs.begin(), inputs.end() - 1, inputs.end());
        inputs[0] = input;
        // Recursive least squares with the whole inverse correlation matrix.
        Sample error = desired;
        for (int i = 0; i < order; ++i)
            error -= std::conj(coefficients[static_cast<size_t>(i)]) * inputs[static_cast<size_t>(i)];
        std::vector<Sample> pu(order), up(order);
        Sample denominator = lambda;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j) {
                pu[static_cast<size_t>(i)] +=
                    inverse[static_cast<size_t>(i * order + j)] * inputs[static_cast<size_t>(j)];
                up[static_cast<size_t>(j)] +=
                    std::conj(inputs[static_cast<size_t>(i)]) * inverse[static_cast<size_t>(i * order + j)];
            }
        for (int i = 0; i < order; ++i)
            denominator += std::conj(inputs[static_cast<size_t>(i)]) * pu[static_cast<size_t>(i)];
        for (int i = 0; i < order; ++i) {
            const Sample gain = pu[static_cast<size_t>(i)] / denominator;
            coefficients[static_cast<size_t>(i)] += gain * std::conj(error);
            for (int j = 0; j < order; ++j)
                inverse[static_cast<size_t>(i * order + j)] =
                    (inverse[static_cast<size_t>(i * order + j)] - gain * up[static_cast<size_t>(j)]) /
                    lambda;
        }
        const Sample fast = filter.step(input, desired);
        ASSERT_NEAR(std::abs(fast - error), 0.0, 1e-8 * (1 + std::abs(error))) << n;
    }
}

} // namespace
