/*
 * Each frame is copied to doubles, optionally noise-suppressed and then level-controlled, and
 * rounded back to 16-bit samples. Suppression pre-emphasises the frame and windows 208 samples (48
 * kept from the last frame plus 160 new) into a 256-point FFT. estimate turns the channel energies
 * into per-channel gains, which are applied bin by bin before the inverse transform, a 96-sample
 * overlap-add and de-emphasis. estimate keeps the smoothed energies, the noise estimate, a
 * long-term spectrum and the update counters across frames, and controlLevel keeps its level, peak
 * and gain. frameCount_, advanced once per frame in process, gates the start-up steps of both.
 */
#include "apps/ActiveX/audio/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Complex = std::complex<double>;

constexpr int kFftSize = 256;
constexpr int kChannelCount = NoiseGate::kChannels;
// The widths sum to 103 bins, so the channels starting at kFirstBin cover bins 2 to 104 exactly;
// suppress and estimate both walk them in this order.
constexpr int kChannelWidths[kChannelCount] = {2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 8, 9, 11, 13, 15};
constexpr int kFirstBin = 2;
constexpr double kPreEmphasis = 0.8;
constexpr double kEnergySmoothing = 0.45; // share of the previous frame's channel energy
constexpr double kMinEnergy = 0.0625;
constexpr double kInitialNoise = 16.0;
constexpr int kInitialFrames = 4;
constexpr double kIndexStepDb = 0.375;
constexpr int kMaxIndex = 89;
constexpr int kUpdateMetric = 41;
constexpr double kDeviationDb = 30.0;
constexpr int kUpdateCountLimit = 48;
constexpr int kHysteresisLimit = 6;
constexpr int kForcedUpdateFrames = 200;
constexpr double kNoiseSmoothing = 0.9;
constexpr double kGainFloorDb = -13.0;
constexpr double kGainSlopeDb = 0.45;
constexpr int kGainIndexKnee = 6;
constexpr int kFrameCountRestart = 101;
constexpr int kLevelFrames = 100;
constexpr int kLevelDeadZone = 130;
constexpr int kLevelMaxDifference = 768;

// The voice metric of one channel by its SNR index (steps of 0.375 dB).
constexpr int kVoiceMetric[kMaxIndex + 1] = {
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  5,  5,  5,  6,  6,
    7,  7,  7,  8,  8,  9,  9,  10, 10, 11, 12, 12, 13, 13, 14, 15, 15, 16, 17, 17, 18, 19, 20,
    20, 21, 22, 23, 24, 24, 25, 26, 27, 28, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};

// The energy reference of the gain floor: every channel at the initial noise estimate.
const double kNoiseReferenceDb = 10 * std::log10(kChannelCount * kInitialNoise);

// Energies below kMinEnergy read as kMinEnergy, so log10 never sees zero and the result never
// drops below about -12 dB.
double decibels(double energy)
{
    return 10 * std::log10(std::max(energy, kMinEnergy));
}

// In-place iterative radix-2 transform: a bit-reversal reordering, then butterflies of doubling
// length. The inverse only flips the sign of the twiddle exponent and does not divide by 256.
// suppress makes up for this with the 2/256 factor before the forward transform and the halving
// after the inverse, so unit gains give back the windowed input.
void fft(std::array<Complex, kFftSize>& data, bool inverse)
{
    // j follows i in bit-reversed order: clearing the leading ones and setting the next zero adds
    // one counting from the top bit down. Swapping only when i < j exchanges each pair once.
    for (int i = 1, j = 0; i < kFftSize; ++i) {
        int bit = kFftSize >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[static_cast<size_t>(i)], data[static_cast<size_t>(j)]);
    }
    for (int length = 2; length <= kFftSize; length <<= 1) {
        const Complex root = std::polar(1.0, (inverse ? 2 : -2) * std::numbers::pi / length);
        for (int start = 0; start < kFftSize; start += length) {
            Complex w = 1.0;
            for (int k = 0; k < length / 2; ++k, w *= root) {
                Complex& a = data[static_cast<size_t>(start + k)];
                Complex& b = data[static_cast<size_t>(start + k + length / 2)];
                const Complex t = w * b;
                b = a - t;
                a += t;
            }
        }
    }
}

// The analysis window: a sine-squared rise over 48 samples, flat, and the mirrored fall; rise and
// fall of neighbouring frames add up to one.
const std::array<double, 208>& analysisWindow()
{
    // Built once on first use. The fall at position 160+k equals cos² of the rise angle at k, and
    // the next frame's first 48 samples are this frame's last 48, so the two weights sum to one on
    // every overlapped sample.
    static const std::array<double, 208> window = [] {
        std::array<double, 208> w{};
        for (int i = 0; i < 48; ++i) {
            const double rise = std::sin(std::numbers::pi * (i + 0.5) / 96);
            w[static_cast<size_t>(i)] = rise * rise;
            w[static_cast<size_t>(207 - i)] = rise * rise;
        }
        std::fill(w.begin() + 48, w.begin() + 160, 1.0);
        return w;
    }();
    return window;
}

} // namespace

// Both indices are masked to 0..3, so any integer picks one of the four targets and steps. Channel
// energies start at the floor, and the noise estimate starts at kInitialNoise until the first
// frames overwrite it.
NoiseGate::NoiseGate(bool suppression, bool levelControl, int levelIndex, int stepIndex)
    : suppression_(suppression), levelControl_(levelControl), levelTarget_(kLevelTargets[levelIndex & 3]),
      levelStep_(kLevelSteps[stepIndex & 3])
{
    channelEnergy_.fill(kMinEnergy);
    noiseEnergy_.fill(kInitialNoise);
}

void NoiseGate::process(std::span<int16_t, kFrame> frame)
{
    // The count restarts at 101 rather than 0, so the frame-1 and first-four-frame branches and
    // the level control's wait of kLevelFrames do not run again after a wrap.
    frameCount_ = frameCount_ >= 32766 ? kFrameCountRestart : frameCount_ + 1;
    std::array<double, kFrame> samples;
    std::copy(frame.begin(), frame.end(), samples.begin());
    if (suppression_)
        suppress(samples);
    if (levelControl_)
        controlLevel(samples);
    // Values are rounded to nearest, and out-of-range values saturate at the 16-bit limits rather
    // than wrap.
    for (int i = 0; i < kFrame; ++i)
        frame[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::clamp(std::lround(samples[static_cast<size_t>(i)]), -32768L, 32767L));
}

void NoiseGate::suppress(std::array<double, kFrame>& frame)
{
    // Pre-emphasis, then the 48 kept samples and the 160 new ones, windowed, padded to 256.
    std::array<double, kOverlap + kFrame> buffer;
    std::copy(analysisOverlap_.begin(), analysisOverlap_.end(), buffer.begin());
    for (int i = 0; i < kFrame; ++i) {
        const double x = frame[static_cast<size_t>(i)];
        // Pre-emphasis y[n] = x[n] - 0.8 x[n-1]; the memory keeps the raw sample, and the
        // de-emphasis in the synthesis undoes this filter.
        buffer[static_cast<size_t>(kOverlap + i)] = x - kPreEmphasis * preEmphasisMemory_;
        preEmphasisMemory_ = x;
    }
    // The last 48 pre-emphasised samples become the head of the next frame's buffer, which is
    // where the 48-sample output delay comes from.
    std::copy(buffer.end() - kOverlap, buffer.end(), analysisOverlap_.begin());
    std::array<Complex, kFftSize> spectrum{};
    const auto& window = analysisWindow();
    for (size_t i = 0; i < buffer.size(); ++i)
        spectrum[i] = buffer[i] * window[i] * (2.0 / kFftSize);
    fft(spectrum, false);

    std::array<double, kChannels> gainsDb;
    bool updated = false;
    estimate(spectrum, gainsDb, updated);

    // Bins 0 and 1 pass, the channels take their gains, everything above bin 104 goes.
    std::array<double, kFftSize / 2 + 1> binGains{};
    binGains[0] = binGains[1] = 1.0;
    for (int channel = 0, bin = kFirstBin; channel < kChannels; ++channel)
        for (int i = 0; i < kChannelWidths[channel]; ++i)
            binGains[static_cast<size_t>(bin++)] = std::pow(10.0, gainsDb[static_cast<size_t>(channel)] / 20);
    // A frame that updated the noise estimate is treated as noise: every bin, bins 0 and 1
    // included, takes a further factor of 1/4, about -12 dB.
    if (updated)
        for (double& gain : binGains)
            gain /= 4;
    // Bins 105 to 128 keep the zero gain from value-initialisation. Writing each upper bin as the
    // conjugate of its mirror keeps the spectrum Hermitian, so the inverse transform comes out
    // real.
    for (int k = 0; k <= kFftSize / 2; ++k) {
        spectrum[static_cast<size_t>(k)] *= binGains[static_cast<size_t>(k)];
        if (k > 0 && k < kFftSize / 2)
            spectrum[static_cast<size_t>(kFftSize - k)] = std::conj(spectrum[static_cast<size_t>(k)]);
    }
    fft(spectrum, true);

    // Overlap-add of 96 samples, de-emphasis.
    for (int i = 0; i < kFrame; ++i) {
        double x = spectrum[static_cast<size_t>(i)].real() / 2.0;
        if (i < kSynthesisOverlap)
            x += synthesisOverlap_[static_cast<size_t>(i)];
        // De-emphasis y[n] = x[n] + 0.8 y[n-1], the inverse of the pre-emphasis filter.
        deEmphasisMemory_ = x + kPreEmphasis * deEmphasisMemory_;
        frame[static_cast<size_t>(i)] = deEmphasisMemory_;
    }
    // Samples 160 to 255 carry over to the next frame: the window's fall ends at 207, and the
    // filtering spreads energy into the zero padding after it, hence 96 rather than 48.
    for (int i = 0; i < kSynthesisOverlap; ++i)
        synthesisOverlap_[static_cast<size_t>(i)] = spectrum[static_cast<size_t>(kFrame + i)].real() / 2.0;
}

void NoiseGate::estimate(const std::array<Complex, kFftSize>& spectrum,
                         std::array<double, kChannels>& gainsDb, bool& updated)
{
    std::array<double, kChannels> energyDb;
    double totalEnergy = 0;
    for (int channel = 0, bin = kFirstBin; channel < kChannels; ++channel) {
        double sum = 0;
        for (int i = 0; i < kChannelWidths[channel]; ++i)
            sum += std::norm(spectrum[static_cast<size_t>(bin++)]);
        double& energy = channelEnergy_[static_cast<size_t>(channel)];
        // Each channel's energy is its mean bin power, smoothed as 0.45 of the previous value plus
        // 0.55 of this frame's, and floored so the SNR division below never sees zero.
        energy = std::max(kMinEnergy,
                          kEnergySmoothing * energy + (1 - kEnergySmoothing) * sum / kChannelWidths[channel]);
        energyDb[static_cast<size_t>(channel)] = decibels(energy);
        totalEnergy += energy;
    }
    const double totalDb = decibels(totalEnergy);
    // During the first four frames the noise estimate is simply the current energy, never below
    // kInitialNoise.
    if (frameCount_ <= kInitialFrames)
        for (int channel = 0; channel < kChannels; ++channel)
            noiseEnergy_[static_cast<size_t>(channel)] =
                std::max(channelEnergy_[static_cast<size_t>(channel)], kInitialNoise);

    // SNR indices, the voice metric and the spectral deviation from the long-term spectrum.
    std::array<int, kChannels> index;
    int voiceMetric = 0;
    double deviation = 0;
    // The long-term spectrum starts from the first frame's energies.
    if (frameCount_ == 1)
        longTermDb_ = energyDb;
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto c = static_cast<size_t>(channel);
        const double snrDb = 10 * std::log10(channelEnergy_[c] / noiseEnergy_[c]);
        // The SNR is rounded to the nearest 0.375 dB step: 6 dB gives (6 + 0.1875) / 0.375 = 16.5,
        // so index 16 and voice metric 4. Every index up to 10 (below about 4 dB) scores 2, so the
        // metric is at least 38 over the 19 channels.
        index[c] = std::clamp(static_cast<int>((snrDb + kIndexStepDb / 2) / kIndexStepDb), 0, kMaxIndex);
        voiceMetric += kVoiceMetric[index[c]];
        deviation += std::abs(energyDb[c] - longTermDb_[c]);
    }
    const double totalQuarter = 32 * totalDb; // the smoothing rule counts in 1/32 dB
    // Louder frames make the long-term spectrum slower. At 40 dB total, 32*40 = 1280 gives (1023 -
    // (1284800 - 1027840)/1024)/1024 ≈ 0.754. Below about 29.6 dB the factor stays at 511/1024,
    // and above about 49.6 dB it stays at 1013/1024.
    const double alpha =
        std::clamp((1023 - (1284800 - 803 * totalQuarter) / 1024) / 1024, 511.0 / 1024, 1013.0 / 1024);
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto c = static_cast<size_t>(channel);
        longTermDb_[c] = alpha * longTermDb_[c] + (1 - alpha) * energyDb[c];
    }

    // Whether the noise estimate follows this frame.
    bool update = false;
    // A metric of at most 41 means nearly every channel is within about 4 dB of its noise, as when
    // all score 2 and three score 3. Otherwise a frame louder than the reference and close to the
    // long-term spectrum counts towards an update, which is taken only after more than 48 such
    // frames.
    if (voiceMetric <= kUpdateMetric) {
        update = true;
        updateCount_ = 0;
    } else if (totalDb > kNoiseReferenceDb && deviation < kDeviationDb) {
        if (++updateCount_ > kUpdateCountLimit)
            update = true;
    }
    // If the count has not moved for more than 6 frames in a row, it restarts, so the 48 steady
    // frames must come without long gaps.
    hysteresisCount_ = updateCount_ == lastUpdateCount_ ? hysteresisCount_ + 1 : 0;
    lastUpdateCount_ = updateCount_;
    if (hysteresisCount_ > kHysteresisLimit)
        updateCount_ = 0;
    if (levelControl_) {
        // With level control on, more than 200 frames without an update force one.
        framesSinceUpdate_ = update ? 0 : framesSinceUpdate_ + 1;
        if (framesSinceUpdate_ > kForcedUpdateFrames) {
            update = true;
            framesSinceUpdate_ = 0;
        }
    }
    // Each updating frame moves the noise estimate by a tenth of the way towards the channel
    // energy; during the first four frames the reset above applies instead.
    if (frameCount_ > kInitialFrames && update)
        for (int channel = 0; channel < kChannels; ++channel) {
            double& noise = noiseEnergy_[static_cast<size_t>(channel)];
            noise = std::max(kMinEnergy,
                             kNoiseSmoothing * noise +
                                 (1 - kNoiseSmoothing) * channelEnergy_[static_cast<size_t>(channel)]);
        }
    updated = update;

    // Few channels clearly above the noise: the weak ones (or all, when the voice is weak) count
    // as noise.
    int strong = 0;
    // Only channels 5 to 18 are counted as strong, meaning an index above 11, more than about 4.1
    // dB over the noise. Index 1 sits below the knee, so the channels set to it take the floor
    // gain.
    for (int channel = 5; channel < kChannels; ++channel)
        strong += index[static_cast<size_t>(channel)] > 11;
    if (strong < 6)
        for (int& value : index)
            if (value < 13 || voiceMetric < 52)
                value = 1;

    double totalNoise = 0;
    for (double noise : noiseEnergy_)
        totalNoise += noise;
    // The floor deepens as the total noise rises above the reference of 19 channels at 16. Noise
    // at that reference gives 0 dB, ten times it gives -10 dB, and from about twenty times it the
    // floor stays at -13 dB.
    const double floorDb = std::clamp(kNoiseReferenceDb - decibels(totalNoise), kGainFloorDb, 0.0);
    for (int channel = 0; channel < kChannels; ++channel) {
        const int steps = std::max(0, index[static_cast<size_t>(channel)] - kGainIndexKnee);
        // Each index step above 6 raises the gain by 0.45 dB, capped at 0 dB. With the floor at
        // -13 dB, index 20 gives -13 + 14*0.45 = -6.7 dB, and index 35 or more passes unchanged.
        gainsDb[static_cast<size_t>(channel)] = std::min(0.0, floorDb + kGainSlopeDb * steps);
    }
}

void NoiseGate::controlLevel(std::array<double, kFrame>& frame)
{
    double sum = 0;
    double largest = 0;
    for (double x : frame) {
        sum += std::abs(x);
        largest = std::max(largest, std::abs(x));
    }
    const double frameLevel = sum / kFrame;
    // The mean absolute level rises fast (half of a louder frame) and falls slowly (a tenth of a
    // quieter one); the peak moves a tenth of the way each frame in either direction.
    level_ = frameLevel > level_ ? 0.5 * level_ + 0.5 * frameLevel : 0.9 * level_ + 0.1 * frameLevel;
    peak_ = 0.9 * peak_ + 0.1 * largest;
    // The gain moves only after the first 100 frames and once some level exists, but it is applied
    // to every frame.
    if (frameCount_ > kLevelFrames && level_ >= 1.0) {
        // The gain that brings the level to the target, no higher than the peak allows.
        double wanted = levelTarget_ * double{kUnityGain} / level_;
        if (peak_ >= 1.0)
            wanted = std::min(wanted, 32767.0 * kUnityGain / peak_);
        const int difference =
            std::clamp(static_cast<int>(wanted) - levelGain_, -kLevelMaxDifference, kLevelMaxDifference);
        // Differences of 130 or less leave the gain alone; larger ones move it by at most one step
        // per frame. With target 1904, level 952 and gain 512, the wanted gain 1024 is 512 away,
        // so at step 26 the gain becomes 538.
        if (std::abs(difference) > kLevelDeadZone)
            levelGain_ += std::clamp(difference, -levelStep_, levelStep_);
        levelGain_ = std::clamp(levelGain_, kMinGain, kMaxGain);
    }
    for (double& x : frame)
        x = x * levelGain_ / kUnityGain;
}
