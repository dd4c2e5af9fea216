#pragma once

#include "apps/ActiveX/audio/stream_decoder.h"
#include "apps/ActiveX/control/streaming/live_sink.h"

#include <cstdint>

class MediaRecorder;

// Receives the audio payloads of a session: stamps them on the client's clock, turns linear PCM
// into host byte order, and hands the speech codecs on in 20 ms pieces; what is left of a payload
// waits at the front of the buffer for the next one. The device plays them; the recorder gets them
// here as they arrive, decoded to linear PCM unless it takes the codec, with their own time.
class LiveAudioSink final : public LiveSink {
public:
    LiveAudioSink(MediaClient& client, rtsp::StreamReceiver& source);

    void continuePlaying() override;
    void onFrame(const rtsp::FrameInfo& frame) override;

    // Bytes of 20 ms of sound for a chunked codec; 0 for codecs played a payload at a time.
    static int32_t pieceLength(int32_t audioCodecId);

private:
    // A payload's time, as the stream stamped it, and its arrival on the client's clock.
    struct Stamp {
        int64_t timeUs;
        bool onCameraClock; // the sound's own first sender report came
        int64_t arrivalUs;
    };

    // A piece for the recording, or for the group of pictures kept for the next one.
    void record(MediaRecorder* recorder, const uint8_t* piece, int32_t bytes, const Stamp& stamp,
                int32_t codec);
    // Whether a payload goes on where the remainder of the one before ends.
    bool followsRemainder(const rtsp::FrameInfo& frame, int32_t codec) const;
    // Hands each whole 20 ms piece (the whole payload for codecs played a payload at a time) to
    // deliver with its offset in time, and keeps the rest for the next payload.
    template <typename Deliver>
    void inPieces(uint8_t* data, int32_t length, int64_t timeUs, int32_t codec, Deliver deliver);

    StreamDecoder decoder_;

    int32_t remainderLength_ = 0;
    int64_t remainderTimeUs_ = 0;
};
