#include "apps/ActiveX/audio/tests/talkback_round_trip.h"

#include "apps/ActiveX/audio/fir_filter.h"
#include "apps/ActiveX/audio/frame_encoder.h"
#include "apps/ActiveX/audio/speech_codec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Standard output goes nowhere for a while (the filter set-up reports its kernel there).
class QuietStandardOutput {
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
    }
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int saved_;
};

} // namespace

std::vector<int16_t> talkbackRoundTrip(const TalkbackCodec& codec, const std::vector<int16_t>& pcm)
{
    auto encoder = FrameEncoder::create();
    encoder->init(codec.family, codec.kind);
    auto decoder = SpeechDecoder::create();
    const SpeechCodecSettings settings{codec.family, codec.kind, static_cast<uint16_t>(codec.captureRate),
                                       static_cast<uint16_t>(codec.captureRate / 50),
                                       static_cast<uint16_t>(codec.codedBytes)};
    decoder->init(settings);
    const size_t frame = settings.frameSamples;
    std::vector<int16_t> out;
    std::vector<uint8_t> coded(320);
    std::vector<int16_t> decoded(frame);
    for (size_t start = 0; start + frame <= pcm.size(); start += frame) {
        const int bytes = encoder->encode(std::span(pcm).subspan(start, frame), coded);
        decoder->decode(std::span(coded).first(static_cast<size_t>(bytes)), decoded);
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    return out;
}

std::vector<int16_t> raisedTo16kHz(const std::vector<int16_t>& pcm)
{
    auto filter = filterOpen();
    {
        QuietStandardOutput quiet;
        filterSetup(*filter, 1);
    }
    std::vector<int16_t> raised(pcm.size() * 2);
    filter->process(pcm, raised);
    for (int16_t& sample : raised)
        sample = static_cast<int16_t>(sample / 2);
    return raised;
}

bool sameTalkbackSound(const TalkbackCodec& codec, const std::vector<int16_t>& camera,
                       const std::vector<int16_t>& ours, size_t& where)
{
    const size_t common = std::min(camera.size(), ours.size());
    for (where = 0; where < common; ++where) {
        const int16_t theirs = camera[where];
        const int16_t mine = ours[where];
        const bool same = codec.captureRate == 8000             ? mine == theirs
                          : theirs == 32767 || theirs == -32768 ? (theirs > 0 ? mine : -1 - mine) >= 16383
                                                                : std::abs(mine - (theirs >> 1)) <= 1;
        if (!same)
            return false;
    }
    return common >= ours.size() * 9 / 10;
}
