#pragma once

#include "libs/rtsp/stream_receiver.h"

#include <cstdint>

class MediaClient;

// What the three receiving sinks share: they run on the client's streaming thread, read frames
// of one source into the client's buffer for their kind and ask for the next frame after each.
class LiveSink : public rtsp::FrameSink {
public:
    // buffer: the client's receive buffer for this kind, kept for as long as the sink runs.
    LiveSink(MediaClient& client, rtsp::StreamReceiver& source, uint8_t* buffer)
        : client_(client), source_(source), buffer_(buffer)
    {
    }
    virtual ~LiveSink() = default;
    LiveSink(const LiveSink&) = delete;
    LiveSink& operator=(const LiveSink&) = delete;

    // Asks the source for the next frame.
    virtual void continuePlaying() = 0;
    // Withdraws the request (the streaming thread's end).
    void stopPlaying() { source_.cancelRequest(); }
    // The stream ended with its connection: the next health check reconnects.
    void onSourceClosed() override;

protected:
    MediaClient& client_;
    rtsp::StreamReceiver& source_;
    uint8_t* const buffer_;
};
