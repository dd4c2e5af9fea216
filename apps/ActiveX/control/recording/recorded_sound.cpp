#include "apps/ActiveX/control/recording/recorded_sound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kUsPerSecond = 1000000;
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
    return std::max(bytes, 0) / sampleBytes_;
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
}

int64_t SoundTrackPosition::samplesAt(int64_t timeUs) const
{
    return std::llround(double(timeUs - startUs_) * sampleRate_ / kUsPerSecond);
}

SoundTrackPosition::Cut SoundTrackPosition::cut(int64_t placedUs, int64_t samples, bool cuttable) const
{
    const int64_t offUs = placedUs - endUs();
    if (!cuttable || std::llabs(offUs) < kSlackUs)
        return {};
    const int64_t off = samplesAt(placedUs) - written_;
    return off > 0 ? Cut{off, 0} : Cut{0, std::min(-off, samples)};
}

int64_t SoundTrackPosition::samplesTo(int64_t timeUs) const
{
    return std::max<int64_t>(samplesAt(timeUs) - written_, 0);
}

int64_t SoundTrackPosition::endUs() const
{
    return startUs_ + written_ * kUsPerSecond / sampleRate_;
}
