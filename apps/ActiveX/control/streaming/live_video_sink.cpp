#include "apps/ActiveX/control/streaming/live_video_sink.h"

#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/video_frame_scan.h"
#include "libs/rtsp/presentation_clock.h"

#include <cstring>

namespace {

constexpr size_t kStartCodeSize = sizeof kStartCode;

// Whether a unit (behind its start code) is the first slice of a picture: a slice, an IDR slice or
// a partition A whose first_mb_in_slice, the first ue(v) of its header, is 0 (a single 1 bit).
bool beginsPicture(const uint8_t* unit, size_t size)
{
    if (size <= kStartCodeSize + 1)
        return false;
    const int type = unit[kStartCodeSize] & 0x1F;
    return (type == kNalSlice || type == kNalPartitionA || type == kNalIdr) &&
           (unit[kStartCodeSize + 1] & 0x80);
}

} // namespace

LiveVideoSink::LiveVideoSink(MediaClient& client, rtsp::StreamReceiver& source)
    : LiveSink(client, source, client.videoBuffer_.get()), sets_(client.sdpParameterSets_),
      mpeg4Configuration_(client.sdpMpeg4Configuration_)
{
    spsSeen_ = !sets_.sps.empty();
}

void LiveVideoSink::continuePlaying()
{
    if (client_.videoCodecId_ == kVideoH264) {
        // Behind every unit stays room for the start code of the next.
        const size_t used = kParameterSetRoom + picture_.size + kStartCodeSize;
        const size_t left = MediaClient::kVideoBufferSize - used;
        source_.requestFrame(buffer_ + used, left > kStartCodeSize ? left - kStartCodeSize : 0, *this);
    } else if (client_.videoCodecId_ == kVideoMpeg4) {
        source_.requestFrame(buffer_ + kMpeg4ConfigurationRoom,
                             MediaClient::kVideoBufferSize - kMpeg4ConfigurationRoom, *this);
    } else {
        source_.requestFrame(buffer_, MediaClient::kVideoBufferSize, *this);
    }
}

void LiveVideoSink::onFrame(const rtsp::FrameInfo& frame)
{
    client_.videoReportShift_.onFrame(frame.presentationTimeUs, frame.rtpTimestamp, source_.clockRate(),
                                      frame.synchronisedByRtcp);
    if (frame.synchronisedByRtcp && !reportedAtUs_)
        reportedAtUs_ = client_.clock_.now();
    if (client_.videoCodecId_ == kVideoH264)
        onH264Unit(frame);
    else
        onPicture(frame);
    continuePlaying();
}

int64_t LiveVideoSink::recordingTime(const rtsp::FrameInfo& frame)
{
    RecordingClock& clock = client_.videoRecordingClock_;
    const int64_t timeUs = clock.timeOf(frame.presentationTimeUs, frame.rtpTimestamp, source_.clockRate(),
                                        frame.synchronisedByRtcp);
    // The order pictures are sent in against their time stamps, which no sender report moves.
    client_.reorderDepth_.observe(clock.streamUs());
    return timeUs;
}

void LiveVideoSink::onPicture(const rtsp::FrameInfo& frame)
{
    client_.videoBytes_ += static_cast<int32_t>(frame.size);
    const int64_t presentationUs =
        client_.toPresentationTime(JitterStream::Video, frame.synchronisedByRtcp, frame.presentationTimeUs);
    const int64_t mediaUs = recordingTime(frame);
    // A frame larger than the buffer arrives cut short and cannot be decoded.
    if (frame.truncatedBytes != 0 || frame.size == 0)
        return;
    if (client_.videoCodecId_ == kVideoMpeg4)
        onMpeg4Frame(buffer_ + kMpeg4ConfigurationRoom, frame.size, presentationUs, mediaUs,
                     frame.rtpTimestamp);
    else
        handOn(buffer_, frame.size, presentationUs, mediaUs, classify(buffer_, frame.size));
}

void LiveVideoSink::onMpeg4Frame(uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                                 uint32_t rtpTimestamp)
{
    const int64_t sinceLastUs =
        rtsp::rtpTicksToUs(static_cast<int32_t>(rtpTimestamp - lastMpeg4Timestamp_), source_.clockRate());
    if (lastMpeg4Pictures_ > 0 && sinceLastUs > 0 && sinceLastUs < 1000000)
        mpeg4IntervalUs_ = sinceLastUs / lastMpeg4Pictures_;
    lastMpeg4Timestamp_ = rtpTimestamp;
    lastMpeg4Pictures_ = 0;
    // The first picture keeps what comes before it (the headers); each later one starts at its own.
    size_t begin = 0;
    const size_t first = static_cast<size_t>(findVopStart(data, size));
    for (size_t end = findNextVopStart(data, size, first); begin < size;
         begin = end, end = findNextVopStart(data, size, end)) {
        const int64_t offsetUs = lastMpeg4Pictures_++ * mpeg4IntervalUs_;
        handOnMpeg4Picture(data + begin, end - begin, presentationUs + offsetUs, mediaUs + offsetUs);
    }
}

void LiveVideoSink::handOnMpeg4Picture(uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs)
{
    // What lies in front of the picture has been handed on already (or is the room kept for this).
    if (!mpeg4Configuration_.empty() && isMpeg4KeyFrame(data, size) && !holdsMpeg4Configuration(data, size)) {
        data -= mpeg4Configuration_.size();
        std::memcpy(data, mpeg4Configuration_.data(), mpeg4Configuration_.size());
        size += mpeg4Configuration_.size();
    }
    handOn(data, size, presentationUs, mediaUs, classify(data, size));
}

LiveVideoSink::FrameRole LiveVideoSink::classify(const uint8_t* data, size_t size)
{
    FrameRole role;
    bool key = false;
    switch (client_.videoCodecId_) {
    case kVideoMpeg4:
        key = isMpeg4KeyFrame(data, size);
        if (isMpeg4BFrame(data, size))
            role.recorderType = kBPicture;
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
        awaitingKeyFrame_ = keyFrameLost_ = false;
    }
    return role;
}

void LiveVideoSink::onH264Unit(const rtsp::FrameInfo& frame)
{
    uint8_t* unit = buffer_ + kParameterSetRoom + picture_.size;
    const size_t size = frame.size + kStartCodeSize;
    std::memcpy(unit, kStartCode, kStartCodeSize);
    client_.videoBytes_ += static_cast<int32_t>(size);
    if (!picture_.open || frame.rtpTimestamp != picture_.rtpTimestamp) {
        if (picture_.open) {
            // The time stamp moved on without a marker: lost packets may have been the picture's last.
            picture_.damaged = picture_.damaged || frame.afterLoss;
            finishH264Picture();
            unit = static_cast<uint8_t*>(std::memmove(buffer_ + kParameterSetRoom, unit, size));
        }
        startH264Picture(frame);
    } else if (frame.afterLoss) {
        picture_.damaged = true;
    }
    addH264Unit(unit, size, frame.truncatedBytes > 0);
    if (frame.marker)
        finishH264Picture();
}

void LiveVideoSink::startH264Picture(const rtsp::FrameInfo& frame)
{
    picture_ = {};
    picture_.open = true;
    picture_.rtpTimestamp = frame.rtpTimestamp;
    picture_.afterLoss = frame.afterLoss;
    picture_.mediaUs = recordingTime(frame);
    picture_.presentationUs =
        client_.toPresentationTime(JitterStream::Video, frame.synchronisedByRtcp, frame.presentationTimeUs);
}

void LiveVideoSink::addH264Unit(const uint8_t* unit, size_t size, bool cut)
{
    if (cut || picture_.tooLarge) {
        picture_.tooLarge = true;
        picture_.size = 0; // the rest of the picture only needs room to arrive in
        return;
    }
    if (size <= kStartCodeSize)
        return;
    const int type = unit[kStartCodeSize] & 0x1F;
    switch (type) {
    case kNalSps:
        spsSeen_ = sets_.sps.store(unit, size) || spsSeen_;
        return;
    case kNalPps:
        sets_.pps.store(unit, size);
        return;
    case kNalAccessUnitDelimiter: // the picture's bounds are known, and the parameter sets go first
        return;
    default:
        break;
    }
    if (type >= kNalSlice && type <= kNalIdr) {
        // After a loss the picture is whole only when it begins with its first slice.
        if (!picture_.hasSlice && picture_.afterLoss && !beginsPicture(unit, size))
            picture_.damaged = true;
        if (!picture_.hasSlice)
            picture_.b = isH264BSlice(unit + kStartCodeSize, size - kStartCodeSize);
        picture_.hasSlice = true;
        picture_.idr = picture_.idr || type == kNalIdr;
    }
    picture_.size += size;
}

void LiveVideoSink::finishH264Picture()
{
    const H264Picture picture = picture_;
    picture_.open = false;
    picture_.size = 0;
    if (!picture.hasSlice && !picture.tooLarge)
        return; // parameter sets or SEI alone
    ++client_.videoFrames_;
    if (picture.damaged || picture.tooLarge) {
        ++client_.droppedVideoPictures_;
        // The pictures that follow a lost key frame, or one too large to receive, cannot be decoded.
        if (picture.idr || picture.tooLarge)
            awaitingKeyFrame_ = keyFrameLost_ = true;
        if (VideoFrameQueue* queue = client_.videoQueue_.get())
            queue->pictureLost();
        return;
    }
    FrameRole role;
    if (picture.b)
        role.recorderType = kBPicture;
    uint8_t* start = buffer_ + kParameterSetRoom;
    size_t size = picture.size;
    if (picture.idr) {
        if (spsSeen_)
            awaitingKeyFrame_ = keyFrameLost_ = false;
        role.recorderType = 1;
        role.nonKey = 0;
        for (const ParameterSetStore* set : {&sets_.pps, &sets_.sps}) {
            start -= set->size();
            std::memcpy(start, set->data(), set->size());
            size += set->size();
        }
    }
    handOn(start, size, picture.presentationUs, picture.mediaUs, role);
}

void LiveVideoSink::handOn(const uint8_t* data, size_t size, int64_t presentationUs, int64_t mediaUs,
                           const FrameRole& role)
{
    if (awaitingKeyFrame_) {
        VideoFrameQueue* queue = client_.videoQueue_.get();
        if (keyFrameLost_ && queue)
            queue->pictureLost();
        return;
    }
    record(client_.currentRecorder(), data, size, mediaUs, role);
    if (VideoFrameQueue* queue = client_.videoQueue_.get())
        queue->pushFrame(data, static_cast<int32_t>(size), presentationUs, mediaUs, role.nonKey,
                         role.startOffset);
}

void LiveVideoSink::record(MediaRecorder* recorder, const uint8_t* data, size_t size, int64_t mediaUs,
                           const FrameRole& role)
{
    RecordingHold& hold = client_.recordingHold_;
    const int64_t arrivalUs = client_.clock_.now();
    // Pictures wait for the sound's first report too, so that the sound among them gets onto the
    // camera's clock by its own, also when the recording begins after the video's report.
    const bool awaitingSound = client_.audioReportShift_.awaitingReport() && reportedAtUs_ &&
                               arrivalUs - *reportedAtUs_ < RecordingHold::kSoundReportWaitUs;
    hold.awaitSound(awaitingSound);
    const bool recording = recorder && recorder->isRecording();
    const bool synchronised = client_.video_.synchronised != 0;
    if (!recording || !synchronised || awaitingSound) {
        hold.holdVideo(data, static_cast<int32_t>(size), role.recorderType, mediaUs, synchronised, arrivalUs,
                       recording);
        return;
    }
    if (recorder != toldRecorder_ || client_.reorderDepth_.depth() != toldDepth_) {
        toldRecorder_ = recorder;
        toldDepth_ = client_.reorderDepth_.depth();
        recorder->setReorderDepth(toldDepth_);
    }
    // A picture was held only before the reports: the video's shift is known.
    if (hold.holding())
        hold.release(*recorder, client_.videoReportShift_.shiftUs().value_or(0),
                     client_.audioReportShift_.shiftUs(), arrivalUs);
    recorder->writeVideo(data, static_cast<int32_t>(size), role.recorderType,
                         static_cast<int32_t>(mediaUs / 1000000), static_cast<int32_t>(mediaUs % 1000000),
                         arrivalUs);
}
