#pragma once

#include <atomic>
#include <cstdint>

// What the client knows of one received stream (audio or video). Written on the streaming thread,
// read by the health check.
struct StreamReception {
    std::atomic<int32_t> synchronised{0}; // RTCP has put the stream on the camera's clock
    std::atomic<int64_t> lastMediaTime{0};
    std::atomic<int64_t> lastArrival{0}; // clock time at which the last media time arrived

    void clear()
    {
        synchronised = 0;
        lastMediaTime = 0;
        lastArrival = 0;
    }
};

enum class JitterStream { Audio, Video };

// Estimates the network jitter from the skew between the audio and the video stream: the stream
// that is ahead becomes the reference, and the other stream's payload closest to it in media time
// tells how far their arrival differs from their media-time difference. Streaming thread only;
// estimatedMs() from any thread.
class JitterEstimator {
public:
    // A payload of stream with media time t, before stream's last media time is replaced by it.
    void onPayload(JitterStream stream, int64_t t, int32_t jitterBufTimeMs, const StreamReception& audio,
                   const StreamReception& video);
    void clearReference() { hasReference_ = false; }
    int32_t estimatedMs() const { return estimatedMs_.load(); }

private:
    bool hasReference_ = false;
    JitterStream referenceStream_ = JitterStream::Audio;
    int64_t referenceMediaTime_ = 0;
    int64_t referenceArrival_ = 0;
    std::atomic<int32_t> estimatedMs_{0};
};
