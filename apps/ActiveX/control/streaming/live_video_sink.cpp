#include "apps/ActiveX/control/streaming/live_video_sink.h"

#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/video_frame_scan.h"

#include <cstring>

namespace {

constexpr size_t kStartCodeSize = sizeof kStartCode;

bool startCodeAt(const uint8_t* data, size_t size, size_t at)
{
    return at + kStartCodeSize <= size && std::memcmp(data + at, kStartCode, kStartCodeSize) == 0;
}

size_t nextStartCode(const uint8_t* data, size_t size, size_t from)
{
    for (size_t at = from; at + kStartCodeSize <= size; ++at)
        if (startCodeAt(data, size, at))
            return at;
    return size;
}

} // namespace

LiveVideoSink::LiveVideoSink(MediaClient& client, rtsp::StreamReceiver& source)
    : LiveSink(client, source, client.videoBuffer_.get()), sets_(client.sdpParameterSets_)
{
    spsSeen_ = !sets_.sps.empty();
}

void LiveVideoSink::continuePlaying()
{
    if (client_.videoCodecId_ == kVideoH264)
        source_.requestFrame(buffer_ + kStartCodeSize, MediaClient::kVideoBufferSize - kStartCodeSize, *this);
    else
        source_.requestFrame(buffer_, MediaClient::kVideoBufferSize, *this);
}

void LiveVideoSink::onFrame(const rtsp::FrameInfo& frame)
{
    uint8_t* buffer = buffer_;
    size_t size = frame.size;
    if (client_.videoCodecId_ == kVideoH264) {
        std::memcpy(buffer, kStartCode, kStartCodeSize);
        size += kStartCodeSize;
    }
    client_.videoBytes_ += static_cast<int32_t>(size);
    const int64_t presentationUs =
        client_.toPresentationTime(JitterStream::Video, frame.synchronisedByRtcp, frame.presentationTimeUs);
    // A frame larger than the buffer arrives cut short and cannot be decoded.
    if (frame.truncatedBytes == 0 && frame.size > 0)
        handOn(buffer, size, presentationUs, frame.presentationTimeUs, classify(buffer, size));
    continuePlaying();
}

LiveVideoSink::FrameRole LiveVideoSink::classify(const uint8_t* data, size_t size)
{
    FrameRole role;
    bool key = false;
    switch (client_.videoCodecId_) {
    case kVideoH264:
        return classifyH264(data, size);
    case kVideoMpeg4:
        key = isMpeg4KeyFrame(data, size);
        role.startOffset = findVopStart(data, size);
        break;
    case kVideoH263:
        key = isH263KeyFrame(data, size);
        role.nonKey = key ? 0 : 2;
        break;
    default: // Motion JPEG: every picture stands alone
        key = true;
        break;
    }
    ++client_.videoFrames_;
    if (key) {
        role.recorderType = 1;
        role.nonKey = 0;
        firstKeyFrame_ = true;
    }
    return role;
}

LiveVideoSink::FrameRole LiveVideoSink::classifyH264(const uint8_t* data, size_t size)
{
    bool slice = false;
    bool parameterSet = false;
    FrameRole role;
    for (size_t at = nextStartCode(data, size, 0); at < size;) {
        const size_t end = nextStartCode(data, size, at + kStartCodeSize);
        if (at + kStartCodeSize < end) {
            const int type = data[at + kStartCodeSize] & 0x1F;
            if (type >= kNalSlice && type <= kNalLastPartition) {
                ++client_.videoFrames_;
                slice = true;
            } else if (type == kNalIdr) {
                ++client_.videoFrames_;
                role.idr = true;
                if (spsSeen_)
                    firstKeyFrame_ = true;
            } else if (type == kNalSps) {
                spsSeen_ = sets_.sps.store(data + at, end - at) || spsSeen_;
                parameterSet = true;
            } else if (type == kNalPps) {
                sets_.pps.store(data + at, end - at);
                parameterSet = true;
            }
        }
        at = end;
    }
    // Only pictures go to the decoder; parameter sets travel with the next IDR picture. For the
    // recorder an IDR picture and the parameter sets are sync samples.
    role.toQueue = role.idr || slice;
    role.nonKey = role.idr ? 0 : 1;
    role.recorderType = role.idr || parameterSet ? 1 : 2;
    return role;
}

void LiveVideoSink::handOn(const uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                           const FrameRole& role)
{
    if (!firstKeyFrame_)
        return;
    MediaRecorder* recorder = client_.currentRecorder();
    if (client_.video_.synchronised && recorder && recorder->isRecording())
        recorder->writeVideo(data, static_cast<int32_t>(size), role.recorderType,
                             static_cast<int32_t>(mediaUs / 1000000),
                             static_cast<int32_t>(mediaUs % 1000000));
    VideoFrameQueue* queue = client_.videoQueue_.get();
    if (!queue || !role.toQueue)
        return;
    if (role.idr) {
        for (const ParameterSetStore* set : {&sets_.sps, &sets_.pps})
            if (!set->empty())
                queue->pushFrame(set->data(), static_cast<int32_t>(set->size()), presentationUs, 0, 0);
    }
    queue->pushFrame(data, static_cast<int32_t>(size), presentationUs, role.nonKey, role.startOffset);
}
