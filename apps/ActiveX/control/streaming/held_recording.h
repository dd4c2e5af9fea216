#pragma once

#include "apps/ActiveX/control/streaming/client_ports.h"

#include <cstdint>
#include <mutex>
#include <optional>

// A recording that was running when the health check lost the stream. It is held from the
// stream's tear-down until the next PLAY, however many reconnects fail meanwhile; only the host
// (Stop, StopRecord) drops it. A timed recording keeps its end on the clock: it resumes with the
// time it has left, or not at all once that has passed.
class HeldRecording {
public:
    // The health check is stopping a stream that records; its pictures stopped at lostAtMs.
    void expect(int64_t lostAtMs);
    // A tear-down of the stream, before the file closes: the recording as it would go on (none
    // when the recorder does not record). True when a recording is held for the first time since
    // pictures last came: once per outage, however often it is resumed and lost again meanwhile.
    bool hold(const std::optional<RecordingStart>& continuation);
    // The stream delivers pictures again.
    void picturesCame();
    // After PLAY: the recording to resume, with the time it has left; none when nothing is held
    // or its time ran out.
    std::optional<RecordingStart> release(int64_t nowMs);
    // A recording waits for the next PLAY.
    bool isHeld();
    // The host stopped the stream or the recording.
    void drop();

private:
    std::mutex lock_;
    std::optional<int64_t> lostAtMs_; // set from expect() until release() or drop()
    std::optional<RecordingStart> held_;
    std::optional<int64_t> endMs_; // of the held recording, when it is timed
    bool outageTold_ = false;
};
