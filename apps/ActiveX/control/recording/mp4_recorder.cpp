#include "apps/ActiveX/control/recording/mp4_recorder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kEventTrack = "EVET";
constexpr int64_t kUsPerSecond = 1000000;
constexpr double kDefaultFrameRate = 15;

} // namespace

MP4Recorder::MP4Recorder(RecorderEnvironment environment)
    : Recorder(kKindMp4, std::move(environment)), writer_(flushClock())
{
    video_.data.reserve(kMaxVideoFrame);
    audio_.data.reserve(kMaxAudioPayload);
    assumePictureSize(320, 240);
}

MP4Recorder::~MP4Recorder()
{
    closeFile(true);
}

const char* MP4Recorder::audioTrackName(int32_t audioType)
{
    static constexpr const char* kNames[] = {"",        "X-RN-LE16", "PCMA",    "PCMU",    "G726-32",
                                             "G726-24", "G722-64",   "G722-56", "G722-48", "AMR"};
    return audioType >= 1 && audioType <= 9 ? kNames[audioType] : "";
}

const char* MP4Recorder::videoTrackName(int32_t videoCodec)
{
    static constexpr const char* kNames[] = {"", "MP4V-ES", "JPEG", "H263-1998", "H264"};
    return videoCodec >= 1 && videoCodec <= 4 ? kNames[videoCodec] : "";
}

uint64_t MP4Recorder::audioDuration(int32_t audioType, int32_t sampleRate, int32_t channels, int32_t bytes)
{
    const uint64_t perSample = uint64_t(std::max(channels, 1)) * (audioType == 1 ? 2 : 1);
    switch (audioType) {
    case 1: // 16-bit linear PCM
    case 2: // G.711: a byte a sample
    case 3:
        return uint64_t(std::max(bytes, 0)) / perSample;
    default:
        return uint64_t(std::max(sampleRate, 0)) * 20 / 1000;
    }
}

bool MP4Recorder::createFile(const std::string& path)
{
    const RecorderSettings& settings = current();
    audioType_ = settings.audioType;
    sampleRate_ = settings.sampleRate;
    channels_ = std::max(settings.channels, 1);
    audioTrack_ = audioTrackName(audioType_);
    videoTrack_ = videoTrackName(settings.videoCodec);
    video_.held = audio_.held = false;
    lastVideoDuration_ = 0;
    return writer_.createNew(path.c_str());
}

void MP4Recorder::hold(Pending& pending, const uint8_t* data, int32_t size, int64_t timeUs)
{
    pending.data.assign(data, data + size);
    pending.timeUs = timeUs;
    pending.held = true;
}

void MP4Recorder::writePendingVideo(uint64_t duration)
{
    writer_.writeVideo(videoTrack_, kVideoTimeScale, uint16_t(fileWidth()), uint16_t(fileHeight()),
                       video_.data.data(), uint32_t(video_.data.size()), duration);
    lastVideoDuration_ = duration;
    video_.held = false;
}

void MP4Recorder::writePendingAudio()
{
    writer_.writeAudio(audioTrack_, uint32_t(sampleRate_), audio_.data.data(), uint32_t(audio_.data.size()),
                       audioDuration(audioType_, sampleRate_, channels_, int32_t(audio_.data.size())),
                       uint32_t(channels_));
    audio_.held = false;
}

void MP4Recorder::storeVideo(const uint8_t* data, int32_t size, bool, int64_t timeUs)
{
    if (video_.held) {
        // Time going back still gives the sample a length.
        const uint64_t gapUs =
            std::min(uint64_t(std::llabs(timeUs - video_.timeUs)), UINT64_MAX / kVideoTimeScale);
        writePendingVideo(gapUs * kVideoTimeScale / kUsPerSecond);
    }
    if (size_t(size) > kMaxVideoFrame)
        return; // larger than any frame the video sink delivers
    hold(video_, data, size, timeUs);
}

void MP4Recorder::storeAudio(const uint8_t* data, int32_t size)
{
    if (audio_.held)
        writePendingAudio();
    if (size_t(size) <= kMaxAudioPayload) {
        hold(audio_, data, size, 0);
        return;
    }
    // Longer than any payload the audio sink delivers: written at once.
    writer_.writeAudio(audioTrack_, uint32_t(sampleRate_), data, uint32_t(size),
                       audioDuration(audioType_, sampleRate_, channels_, size), uint32_t(channels_));
}

bool MP4Recorder::storeEvent(const EventRecord& record)
{
    return writer_.writeEvent(kEventTrack, reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

bool MP4Recorder::writeFailed() const
{
    return writer_.writeFailed();
}

bool MP4Recorder::finishFile()
{
    if (video_.held) {
        const double rate = current().frameRate > 0 ? current().frameRate : kDefaultFrameRate;
        writePendingVideo(lastVideoDuration_ != 0 ? lastVideoDuration_ : uint64_t(kVideoTimeScale / rate));
    }
    if (audio_.held)
        writePendingAudio();
    return writer_.close(false);
}
