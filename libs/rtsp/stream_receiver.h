#pragma once

#include "libs/rtsp/depacketizer.h"
#include "libs/rtsp/presentation_clock.h"
#include "libs/rtsp/rtcp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

// What a delivered frame is.
struct FrameInfo {
    size_t size = 0;                // bytes written into the sink's buffer (at most its room)
    size_t truncatedBytes = 0;      // bytes of the frame that did not fit and were dropped
    int64_t presentationTimeUs = 0; // microseconds since 1970: local clock before RTCP, camera clock after
    uint32_t rtpTimestamp = 0;
    bool synchronisedByRtcp = false; // a sender report of this source has been received
    // The frame ended the packet that carried the RTP marker bit: for video, the last frame of a
    // picture.
    bool marker = false;
    // Packets were lost, or dropped unrequested, since the previous frame delivered.
    bool afterLoss = false;
};

// The receiving end of a stream. All calls arrive on the event loop's thread.
class FrameSink {
public:
    // One whole frame is in the buffer given to requestFrame(). The sink may ask for the next
    // frame from inside this call.
    virtual void onFrame(const FrameInfo& frame) = 0;
    // The stream has ended (the connection carrying it closed); no further frames come.
    virtual void onSourceClosed() = 0;

protected:
    ~FrameSink() = default;
};

struct ReceiverStatistics {
    uint64_t packetsReceived = 0;    // accepted RTP packets
    uint64_t packetsRejected = 0;    // malformed, wrong payload type, foreign SSRC, late or duplicate
    uint64_t packetsLost = 0;        // sequence numbers never seen
    uint64_t packetsUnrequested = 0; // dropped because the sink had not asked for a frame
    uint64_t framesDelivered = 0;
};

// One RTP stream: validates packets (version, lengths, padding), keeps only the SDP payload type
// and the first SSRC seen, tracks sequence numbers (late and duplicate packets are dropped), turns
// payloads into frames (see makeDepacketizer for what a frame is per codec) written straight into
// the sink's buffer, and stamps presentation times (PresentationClock). A frame with a lost packet
// inside is dropped.
// The sink contract: requestFrame(buffer, room, sink) asks for the next frame; exactly one
// onFrame() (or onSourceClosed()) answers it, on the loop's thread, possibly before requestFrame()
// returns when a frame is already waiting. One request at a time. A packet that arrives while no
// request is pending is held until the next request; a further packet replaces it (counted as
// unrequested), so a sink that stops asking costs nothing but those frames.
class StreamReceiver {
public:
    // payloadType -1 accepts any payload type.
    StreamReceiver(std::string_view codecName, int payloadType, uint32_t clockRate);
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // False when a request is already pending, the buffer is null or the stream has ended.
    bool requestFrame(uint8_t* buffer, size_t room, FrameSink& sink);
    // Withdraws a pending request (a frame under way is dropped). Safe when none is pending.
    void cancelRequest();
    bool synchronisedByRtcp() const { return clock_.synchronised(); }
    // RTP time-stamp ticks per second.
    uint32_t clockRate() const { return clock_.clockRate(); }
    const ReceiverStatistics& statistics() const { return statistics_; }

    // Transport side.
    void onRtpPacket(const uint8_t* data, size_t size, int64_t arrivalWallUs);
    void onRtcpPacket(const uint8_t* data, size_t size);
    // The next receiver report (and BYE when bye) into out; 0 when it does not fit.
    size_t makeReceiverReport(uint8_t* out, size_t room, bool bye);
    // Ends the stream: a waiting sink is told, later requests are refused.
    void close();

    static constexpr size_t kMaxPacketSize = 65536;

private:
    bool acceptSequence(uint16_t sequence);
    void updateJitter(uint32_t timestamp, int64_t arrivalWallUs);
    void drain();
    void deliver();

    std::unique_ptr<Depacketizer> depacketizer_;
    int payloadType_;
    uint32_t clockRate_;
    PresentationClock clock_;
    FrameWriter writer_;
    FrameSink* sink_ = nullptr;
    bool draining_ = false;
    bool lossPending_ = false;
    bool lostSinceDelivery_ = false;
    bool closed_ = false;

    // The packet being depacketised, copied out of the transport's buffer.
    std::vector<uint8_t> held_;
    RtpPacket heldPacket_;
    size_t heldCursor_ = 0;
    bool hasHeld_ = false;
    int64_t heldPresentationUs_ = 0;

    bool ssrcLatched_ = false;
    uint32_t ssrc_ = 0;
    uint32_t ownSsrc_;
    std::string cname_;

    // RFC 3550 appendix A.3 reception statistics.
    bool sequenceStarted_ = false;
    uint16_t maxSequence_ = 0;
    uint32_t cycles_ = 0;
    uint32_t baseSequence_ = 0;
    uint64_t received_ = 0;
    uint32_t expectedPrior_ = 0;
    uint64_t receivedPrior_ = 0;
    bool transitStarted_ = false;
    int64_t firstArrivalUs_ = 0;
    int64_t lastTransit_ = 0;
    double jitter_ = 0;
    uint32_t lastReportMiddle_ = 0;
    int64_t lastReportArrivalUs_ = 0;

    ReceiverStatistics statistics_;
};

} // namespace rtsp
