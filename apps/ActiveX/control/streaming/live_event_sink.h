#pragma once

#include "apps/ActiveX/control/streaming/live_sink.h"

// Receives the camera's event records (one 336-byte record per payload): normalises them, queues
// them for the control, lets the triggers start an event recording and writes them to a running
// recording.
class LiveEventSink final : public LiveSink {
public:
    LiveEventSink(MediaClient& client, rtsp::StreamReceiver& source);

    void continuePlaying() override;
    void onFrame(const rtsp::FrameInfo& frame) override;
};
