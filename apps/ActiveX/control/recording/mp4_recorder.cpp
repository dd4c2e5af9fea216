/*
 * Writes a recording's pictures, sound and event records into MP4 files through writer_. Each
 * picture is held back until the next one comes, because its duration in the file runs to the next
 * decoding time. finishFile writes the last held picture with a duration that reaches the file's
 * end, then closes the file. Times become ticks of kVideoTimeScale counted from the file's first
 * decoding time. A picture's offset is its presentation ticks less its decoding ticks.
 */
#include "apps/ActiveX/control/recording/mp4_recorder.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kEventTrack = "EVET";
constexpr int64_t kUsPerSecond = 1000000;

} // namespace

MP4Recorder::MP4Recorder(RecorderEnvironment environment)
    : Recorder(kKindMp4, std::move(environment)), writer_(flushClock())
{
    // storeVideo drops any frame larger than kMaxVideoFrame, so assigning a stored frame never has
    // to grow this buffer.
    heldPicture_.reserve(kMaxVideoFrame);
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
    // Type 0 and any type outside 1..9 give an empty name.
    return audioType >= 1 && audioType <= 9 ? kNames[audioType] : "";
}

const char* MP4Recorder::videoTrackName(int32_t videoCodec)
{
    static constexpr const char* kNames[] = {"", "MP4V-ES", "JPEG", "H263-1998", "H264"};
    return videoCodec >= 1 && videoCodec <= 4 ? kNames[videoCodec] : "";
}

bool MP4Recorder::createFile(const std::string& path)
{
    const RecorderSettings& settings = current();
    sampleRate_ = settings.sampleRate;
    channels_ = std::max(settings.channels, 1);
    audioTrack_ = audioTrackName(settings.audioType);
    videoTrack_ = videoTrackName(settings.videoCodec);
    // A new file starts with no picture held and takes its time origin from its first picture.
    pictureHeld_ = fileDecodeStartKnown_ = false;
    return writer_.createNew(path.c_str());
}

int64_t MP4Recorder::ticksAt(int64_t timeUs) const
{
    const int64_t sinceUs = timeUs - fileDecodeStartUs_;
    // Whole seconds and the remainder are scaled apart so the product never multiplies the full
    // microsecond count. With a scale of S, 1,500,000 µs gives S + 500,000·S/1,000,000 = 1.5·S.
    return sinceUs / kUsPerSecond * kVideoTimeScale + sinceUs % kUsPerSecond * kVideoTimeScale / kUsPerSecond;
}

void MP4Recorder::writeHeldPicture(int64_t nextDecodeUs)
{
    const int64_t decodeTicks = ticksAt(heldDecodeUs_);
    // A negative duration or offset is written as 0.
    const uint64_t duration = uint64_t(std::max<int64_t>(ticksAt(nextDecodeUs) - decodeTicks, 0));
    const uint64_t offset = uint64_t(std::max<int64_t>(ticksAt(heldPresentUs_) - decodeTicks, 0));
    writer_.writeVideo(videoTrack_, kVideoTimeScale, uint16_t(fileWidth()), uint16_t(fileHeight()),
                       heldPicture_.data(), uint32_t(heldPicture_.size()), duration, offset);
    pictureHeld_ = false;
}

void MP4Recorder::storeVideo(const uint8_t* data, int32_t size, bool, int64_t decodeUs, int64_t presentUs)
{
    // The held picture lasts until this picture's decoding time.
    if (pictureHeld_)
        writeHeldPicture(decodeUs);
    if (!fileDecodeStartKnown_) {
        // The origin is set even when this first picture is then dropped as too large.
        fileDecodeStartUs_ = decodeUs;
        fileDecodeStartKnown_ = true;
    }
    if (size_t(size) > kMaxVideoFrame)
        return; // larger than any frame the video sink delivers
    heldPicture_.assign(data, data + size);
    heldDecodeUs_ = decodeUs;
    heldPresentUs_ = presentUs;
    pictureHeld_ = true;
}

void MP4Recorder::storeAudio(const uint8_t* data, int32_t size, int64_t samples)
{
    writer_.writeAudio(audioTrack_, uint32_t(sampleRate_), data, uint32_t(size), uint64_t(samples),
                       uint32_t(channels_));
}

bool MP4Recorder::storeEvent(const EventRecord& record)
{
    // The record goes to the event track as its raw bytes.
    return writer_.writeEvent(kEventTrack, reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

bool MP4Recorder::writeFailed() const
{
    return writer_.writeFailed();
}

bool MP4Recorder::finishFile(int64_t endUs)
{
    // The file's pictures are shown until endUs.
    if (pictureHeld_)
        writeHeldPicture(heldDecodeUs_ + std::max(endUs - heldPresentUs_, DecodeTimeQueue::kLeastStepUs));
    return writer_.close(false);
}
