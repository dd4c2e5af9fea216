#include "tools/simcam/video_damage.h"

#include <algorithm>
#include <strings.h>

namespace simcam {

namespace {

// Where the first H.264 unit's header byte lies behind its start code; 0 without a start code.
size_t afterStartCode(std::span<const uint8_t> picture)
{
    for (size_t i = 0; i + 3 <= picture.size(); ++i)
        if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1)
            return i + 3;
    return 0;
}

// Where a JPEG picture's entropy-coded data begins: behind its start-of-scan segment.
size_t afterStartOfScan(std::span<const uint8_t> picture)
{
    for (size_t i = 0; i + 4 <= picture.size(); ++i)
        if (picture[i] == 0xFF && picture[i + 1] == 0xDA)
            return std::min(picture.size(), i + 2 + (size_t{picture[i + 2]} << 8 | picture[i + 3]));
    return picture.size();
}

} // namespace

std::optional<VideoDamage> parseVideoDamage(std::string_view name)
{
    static constexpr std::string_view kNames[kVideoDamageCount] = {"flip-bytes", "truncate", "garbage",
                                                                   "lose-key-frame"};
    for (size_t i = 0; i < kVideoDamageCount; ++i)
        if (name.size() == kNames[i].size() && strncasecmp(name.data(), kNames[i].data(), name.size()) == 0)
            return static_cast<VideoDamage>(i);
    return std::nullopt;
}

void VideoDamager::request(VideoDamage kind)
{
    requested_[static_cast<size_t>(kind)] = true;
}

bool VideoDamager::take(VideoDamage kind)
{
    return requested_[static_cast<size_t>(kind)].exchange(false);
}

size_t VideoDamager::garbageStart(std::span<const uint8_t> picture) const
{
    switch (codec_) {
    case VideoCodec::H264:
        return afterStartCode(picture) + 1;
    case VideoCodec::Jpeg:
        return afterStartOfScan(picture);
    case VideoCodec::Mpeg4: // the picture's start code
    case VideoCodec::H263:  // the picture's start code and its time reference
        return 4;
    }
    return picture.size();
}

VideoDamager::Outcome VideoDamager::apply(std::span<const uint8_t> picture, bool key, int64_t frameIndex)
{
    if (key && take(VideoDamage::LoseKeyFrame)) {
        lastDamagedFrame_ = frameIndex;
        return {picture, true};
    }
    const bool flip = take(VideoDamage::FlipBytes);
    const bool truncate = take(VideoDamage::Truncate);
    const bool garbage = take(VideoDamage::Garbage);
    if (!flip && !truncate && !garbage)
        return {picture, false};
    damaged_.assign(picture.begin(), picture.end());
    if (garbage) {
        // Neither zero nor 0xFF bytes: the garbage never looks like a start code or a JPEG marker.
        std::uniform_int_distribution<int> byte(1, 254);
        const size_t end =
            codec_ == VideoCodec::Jpeg && damaged_.size() >= 2 ? damaged_.size() - 2 : damaged_.size();
        for (size_t i = std::min(garbageStart(picture), end); i < end; ++i)
            damaged_[i] = static_cast<uint8_t>(byte(random_));
    }
    if (flip && !damaged_.empty())
        damaged_[damaged_.size() / 2] ^= 0xFF;
    if (truncate)
        damaged_.resize(damaged_.size() / 2);
    lastDamagedFrame_ = frameIndex;
    return {damaged_, false};
}

} // namespace simcam
