#pragma once

#include "apps/ActiveX/audio/sound_device.h"

#include <cstdint>
#include <memory>
#include <string>

// A camera request that has finished, waiting for the control's 100 ms timer to report it.
struct FinishedRequest {
    int32_t uid = 0;
    int32_t statusCode = 0;
    std::string answer; // 8-bit text; empty when there is none
};

// What a streaming client needs of the control it is attached to: its window, its timers, the
// status hand-off, repaint and the events the client fires. The control implements it over its
// window; tests implement it headlessly. Every call may come from any thread (the session thread,
// the one-second worker, the window thread), so implementations hand GUI work over to their own
// thread and never block the caller on it.
class ControlHost {
public:
    // The control's one-second timer, which drives MediaClient::onTimer.
    static constexpr int32_t kHealthTimerId = 1;

    // True while the control's window exists.
    virtual bool hasWindow() const = 0;
    // The status word (ViewerStatus) the control shows now.
    virtual int32_t statusWord() const = 0;
    // A status change for the control's 100 ms timer to fire as OnStatusChange(newStatus, oldStatus).
    virtual void setStatusPair(int32_t newStatus, int32_t oldStatus) = 0;
    // OnStatusChange(newStatus, oldStatus) at once on the calling thread; the new word counts as
    // delivered, so the 100 ms timer does not report it again.
    virtual void fireStatusChange(int32_t /*newStatus*/, int32_t /*oldStatus*/) {}
    virtual void setTimer(int32_t timerId, int32_t periodMs) = 0;
    virtual void killTimer(int32_t timerId) = 0;
    virtual void repaint() = 0;
    // OnReconnect: the health check is about to connect again.
    virtual void fireReconnect(int32_t transportType, bool forceMulticast) = 0;
    // OnMediaInfo: "width||height||frames per second||kbit/s".
    virtual void fireMediaInfo(const std::wstring& info) = 0;
    // A finished camera request for the control's 100 ms timer to fire as OnRequestResponsed.
    // The request task's worker.
    virtual void queueFinishedRequest(std::unique_ptr<FinishedRequest> /*request*/) {}
    // OnNewImage: the current image was refreshed. Decode thread.
    virtual void fireNewImage() {}
    // OnNewVideoFrame: a picture about to be drawn, valid only during the call; format 1 planar
    // YUV (YV12), 0 packed RGB. Decode thread.
    virtual void fireNewVideoFrame(const uint8_t* /*picture*/, int32_t /*width*/, int32_t /*height*/,
                                   int32_t /*bitsPerPixel*/, int32_t /*format*/)
    {
    }
    // OnNewAudioFrame: an audio block about to be played, valid only during the call. Audio
    // playback thread.
    virtual void fireNewAudioFrame(const WaveHeader& /*header*/) {}

protected:
    ~ControlHost() = default;
};
