/*
 * Counts, places and resamples the sound a recorder writes. RecordedSoundFormat turns payload
 * bytes into samples per channel and samples into microseconds. SoundTrackPosition keeps how many
 * samples a file's track holds, and for each piece it gives the silence before it, the overlap to
 * skip and the length for the rest. SoundStretcher resamples the rest to that length and carries
 * each piece's last sample into the next. A writer starts both at the file's first picture, places
 * each piece, stretches it when the length differs and then advances the track by what it wrote.
 */
#include "apps/ActiveX/control/recording/recorded_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t kUsPerSecond = 1000000;
// At 8000 Hz a payload written whole counts 8000 * 20000 / 1000000 = 160 samples.
constexpr int64_t kCodedPayloadUs = 20000;

} // namespace

RecordedSoundFormat::RecordedSoundFormat(int32_t audioType, int32_t sampleRate, int32_t channels)
    : sampleRate_(std::max(sampleRate, 1))
{
    const int32_t perSample = std::max(channels, 1);
    switch (audioType) {
    case 1: // 16-bit linear PCM
        sampleBytes_ = 2 * perSample;
        break;
    case 2: // A-law
        sampleBytes_ = perSample;
        silenceByte_ = 0xD5;
        break;
    case 3: // u-law
        sampleBytes_ = perSample;
        silenceByte_ = 0xFF;
        break;
    default:
        break;
    }
}

int64_t RecordedSoundFormat::samplesIn(int32_t bytes) const
{
    if (sampleBytes_ == 0)
        return sampleRate_ * kCodedPayloadUs / kUsPerSecond;
    // A partial last sample is dropped: 321 bytes of stereo PCM give 80.
    return std::max(bytes, 0) / sampleBytes_;
}

int64_t RecordedSoundFormat::samplesOf(int64_t durationUs) const
{
    return std::max<int64_t>(durationUs, 0) * sampleRate_ / kUsPerSecond;
}

int64_t RecordedSoundFormat::lengthUs(int64_t samples) const
{
    return samples * kUsPerSecond / sampleRate_;
}

void SoundTrackPosition::start(int64_t fileStartUs, int32_t sampleRate)
{
    startUs_ = fileStartUs;
    sampleRate_ = std::max(sampleRate, 1);
    written_ = 0;
    owedSamples_ = 0;
}

int64_t SoundTrackPosition::samplesAt(int64_t timeUs) const
{
    return std::llround(double(timeUs - startUs_) * sampleRate_ / kUsPerSecond);
}

SoundTrackPosition::Placement SoundTrackPosition::place(int64_t placedUs, int64_t samples, bool cuttable)
{
    if (!cuttable)
        return {0, 0, samples};
    const int64_t offUs = placedUs - endUs();
    if (offUs > kAbsorbUs)
        return {samplesAt(placedUs) - written_, 0, samples};
    if (offUs < -kAbsorbUs) {
        // More than 4 ms back: the overlap is skipped, up to the whole piece.
        const int64_t skip = std::min(written_ - samplesAt(placedUs), samples);
        return {0, skip, samples - skip};
    }
    // The track comes back to the pieces' times over about a second; the little that rounding to
    // whole samples leaves stays, else the track would swing about it.
    if (std::llabs(offUs) <= kSteadyUs)
        return {0, 0, samples};
    // The offset in samples times the piece's length in seconds, so a second of sound takes the
    // whole offset back: at 8000 Hz, 2 ms behind (16 samples) and 160 samples give 0.32. The
    // change is held to 0.5% of the piece, and the rounding's rest stays in owedSamples_, so a
    // second such piece makes 0.64 and writes 161 samples.
    const double offSamples = double(offUs) * sampleRate_ / kUsPerSecond;
    const double wanted = offSamples * double(samples) / sampleRate_;
    const double most = double(samples) * kMostStretch;
    const double change = std::clamp(wanted, -most, most) + owedSamples_;
    const int64_t whole = std::llround(change);
    owedSamples_ = change - double(whole);
    return {0, 0, std::max<int64_t>(samples + whole, 1)};
}

int64_t SoundTrackPosition::samplesTo(int64_t timeUs) const
{
    return std::max<int64_t>(samplesAt(timeUs) - written_, 0);
}

int64_t SoundTrackPosition::endUs() const
{
    return startUs_ + written_ * kUsPerSecond / sampleRate_;
}

void SoundStretcher::start(int32_t bytesPerSample, int32_t channels, bool linearPcm)
{
    bytesPerSample_ = std::max(bytesPerSample, 1);
    channels_ = std::max(channels, 1);
    linearPcm_ = linearPcm;
    out_.reserve(size_t(kMostPieceBytes) + size_t(kMostPieceBytes) / 50 + size_t(bytesPerSample_));
    last_.assign(size_t(bytesPerSample_), 0);
    haveLast_ = false;
}

const uint8_t* SoundStretcher::stretch(const uint8_t* in, int64_t samples, int64_t length)
{
    out_.resize(size_t(length * bytesPerSample_));
    if (length == samples) {
        std::copy(in, in + length * bytesPerSample_, out_.begin());
    } else {
        // Output sample j lies at input position (j + 1) * samples / length - 1: the last one on the
        // piece's last sample, the one before the first on the sample before the piece.
        const uint8_t* before = haveLast_ ? last_.data() : in;
        const auto sampleAt = [&](int64_t index) {
            return index < 0 ? before : in + index * bytesPerSample_;
        };
        for (int64_t j = 0; j < length; ++j) {
            // With 160 samples in and 161 out, j = 0 lies at -0.006, between the sample before and
            // sample 0, and j = 160 lies at 159, the piece's last.
            const double position = double(j + 1) * double(samples) / double(length) - 1;
            const int64_t below = int64_t(std::floor(position));
            uint8_t* target = out_.data() + j * bytesPerSample_;
            if (!linearPcm_) {
                const int64_t nearest = std::min<int64_t>(std::llround(position), samples - 1);
                std::copy_n(sampleAt(nearest), bytesPerSample_, target);
                continue;
            }
            const double weight = position - double(below);
            const int64_t above = std::min<int64_t>(below + 1, samples - 1);
            for (int32_t channel = 0; channel < channels_; ++channel) {
                int16_t a = 0, b = 0;
                std::memcpy(&a, sampleAt(below) + 2 * channel, 2);
                std::memcpy(&b, sampleAt(above) + 2 * channel, 2);
                const auto value = int16_t(std::lround(a + (b - a) * weight));
                std::memcpy(target + 2 * channel, &value, 2);
            }
        }
    }
    // The input's last sample is kept, not the output's, so the next piece goes on from where the
    // signal really ended; samples must be at least 1.
    std::copy_n(in + (samples - 1) * bytesPerSample_, bytesPerSample_, last_.begin());
    haveLast_ = true;
    return out_.data();
}
