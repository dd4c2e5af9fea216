#include "apps/ActiveX/control/streaming/live_audio_sink.h"

#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int64_t kPieceUs = 20000;
// A payload this close to where the remainder before it ends follows it.
constexpr int64_t kJoinedUs = 1000;

int32_t seconds(int64_t us)
{
    return static_cast<int32_t>(us / 1000000);
}

int32_t microseconds(int64_t us)
{
    return static_cast<int32_t>(us % 1000000);
}

} // namespace

int32_t LiveAudioSink::pieceLength(int32_t audioCodecId)
{
    switch (audioCodecId) {
    case kAudioPcma:
    case kAudioPcmu:
    case kAudioG722_64:
        return 160;
    case kAudioG726_32:
        return 80;
    case kAudioG726_24:
        return 60;
    case kAudioG722_56:
        return 140;
    case kAudioG722_48:
        return 120;
    default:
        return 0;
    }
}

LiveAudioSink::LiveAudioSink(MediaClient& client, rtsp::StreamReceiver& source)
    : LiveSink(client, source, client.audioBuffer_.get())
{
}

void LiveAudioSink::continuePlaying()
{
    source_.requestFrame(buffer_ + remainderLength_,
                         static_cast<size_t>(MediaClient::kAudioBufferSize - remainderLength_), *this);
}

void LiveAudioSink::onFrame(const rtsp::FrameInfo& frame)
{
    client_.audioReportShift_.onFrame(frame.presentationTimeUs, frame.rtpTimestamp, source_.clockRate(),
                                      frame.synchronisedByRtcp);
    uint8_t* buffer = buffer_;
    const int32_t codec = client_.audioCodecId_;
    const int32_t size = static_cast<int32_t>(frame.size);
    // At the first synchronisation the camera's clock takes over from the remembered time.
    const bool synchronising = !client_.audio_.synchronised && frame.synchronisedByRtcp;
    if (remainderLength_ > 0 && !synchronising && !followsRemainder(frame, codec)) {
        // After a gap (lost packets, the camera's sound paused) what was left of the payload before,
        // less than a piece, is dropped: glued to this one it would move this one's time back.
        std::memmove(buffer, buffer + remainderLength_, frame.size);
        remainderLength_ = 0;
    }
    if (remainderLength_ == 0 || synchronising)
        remainderTimeUs_ = frame.presentationTimeUs;
    const int64_t timeUs = remainderTimeUs_;
    ++client_.audioFrames_;
    client_.audioBytes_ += size;
    const int64_t playoutUs =
        client_.toPresentationTime(JitterStream::Audio, frame.synchronisedByRtcp, timeUs);
    const bool onCameraClock = client_.audio_.synchronised != 0;

    uint8_t* payload = buffer + remainderLength_;
    if (codec == kAudioL16)
        for (int32_t i = 0; i + 1 < size; i += 2)
            std::swap(payload[i], payload[i + 1]);
    const int32_t length = size + remainderLength_;

    if (codec == kAudioAmr) {
        // AMR has no decoder here: its payloads are counted but neither played nor recorded.
        remainderLength_ = 0;
        continuePlaying();
        return;
    }
    // The recorder takes the camera's time with later sender reports' re-mappings taken in gradually.
    const int64_t recordedTimeUs =
        timeUs +
        client_.audioRecordingClock_.timeOf(frame.presentationTimeUs, frame.rtpTimestamp, source_.clockRate(),
                                            frame.synchronisedByRtcp) -
        frame.presentationTimeUs;
    const Stamp stamp{recordedTimeUs, onCameraClock, client_.clock_.now()};
    const bool playing = client_.audioPlaying_ && client_.audioOutput_;
    // The sound is recorded here as it arrives, whatever its codec, unless AxC bit 0 asks for it as
    // the device's noise gate leaves it: the device records it then, as it plays it.
    const bool recordedHere = !playing || (client_.axc_ & 1) == 0;
    MediaRecorder* recorder = client_.currentRecorder();
    inPieces(buffer, length, timeUs, codec, [&](const uint8_t* piece, int32_t bytes, int64_t afterUs) {
        if (playing)
            client_.audioOutput_->putAudioFrame(
                piece, bytes, playoutUs + afterUs, seconds(stamp.timeUs + afterUs),
                microseconds(stamp.timeUs + afterUs), onCameraClock, recordedHere);
        if (recordedHere)
            record(recorder, piece, bytes, {stamp.timeUs + afterUs, stamp.onCameraClock, stamp.arrivalUs},
                   codec);
    });
    continuePlaying();
}

bool LiveAudioSink::followsRemainder(const rtsp::FrameInfo& frame, int32_t codec) const
{
    const int64_t remainderUs = int64_t{remainderLength_} * kPieceUs / pieceLength(codec);
    return !frame.afterLoss &&
           std::llabs(frame.presentationTimeUs - (remainderTimeUs_ + remainderUs)) < kJoinedUs;
}

template <typename Deliver>
void LiveAudioSink::inPieces(uint8_t* data, int32_t length, int64_t timeUs, int32_t codec, Deliver deliver)
{
    const int32_t piece = pieceLength(codec);
    if (piece == 0) {
        deliver(data, length, int64_t{0});
        remainderLength_ = 0;
        return;
    }
    int32_t offset = 0;
    int64_t afterUs = 0;
    for (; offset + piece <= length; offset += piece, afterUs += kPieceUs)
        deliver(data + offset, piece, afterUs);
    remainderLength_ = length - offset;
    std::memmove(data, data + offset, static_cast<size_t>(remainderLength_));
    remainderTimeUs_ = timeUs + afterUs;
}

void LiveAudioSink::record(MediaRecorder* recorder, const uint8_t* piece, int32_t bytes, const Stamp& stamp,
                           int32_t codec)
{
    if (recorder && recorder->audioType() == codec) {
        client_.recordSound(recorder, piece, bytes, stamp.timeUs, stamp.onCameraClock, stamp.arrivalUs);
        return;
    }
    int32_t pcmLength = 0;
    if (const uint8_t* pcm = decoder_.decode(codec, piece, bytes, pcmLength))
        client_.recordSound(recorder, pcm, pcmLength, stamp.timeUs, stamp.onCameraClock, stamp.arrivalUs);
}
