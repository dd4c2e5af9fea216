#pragma once

#include "tools/simcam/codecs.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace simcam {

// What a clock step moves.
enum class ClockStep {
    // The RTP time stamps alone: sender reports tell the true wall-clock time of the stepped stamps,
    // so a receiver's media times jump and are put back by the next report.
    RtpTimestamps,
    // The camera's whole clock: the RTP time stamps and the wall-clock time of the sender reports
    // together, so the reports keep the step.
    WholeClock,
};

// Receives the finished RTP or RTCP packets of one track.
using PacketOut = std::function<void(std::span<const uint8_t> packet, bool rtcp)>;

// The RTP state of one track: SSRC, sequence numbers, a time stamp clock that runs from a chosen
// base, and the counts that sender reports carry. The track's own clock (its media time, from 0 at
// the epoch) runs clockPpm parts per million fast (positive) or slow against the monotonic clock.
class RtpStream {
public:
    RtpStream(const RtpFormat& format, uint32_t ssrc, uint32_t timestampBase, int64_t epochUs,
              int clockPpm = 0);

    const RtpFormat& format() const { return format_; }
    uint32_t ssrc() const { return ssrc_; }
    uint16_t nextSequence() const { return sequence_; }
    // The RTP time stamp of a monotonic time (microseconds), modulo 2^32.
    uint32_t timestampAt(int64_t monotonicUs) const;
    // The RTP time stamp of a media time, modulo 2^32.
    uint32_t timestampOf(int64_t mediaUs) const;
    // The first monotonic time at which the track's own clock shows mediaUs.
    int64_t monotonicTimeOf(int64_t mediaUs) const;
    // Moves every later time stamp, and with the whole clock every later report's wall-clock time.
    void stepClock(ClockStep kind, int64_t stepUs);

    // Builds one RTP packet around the payload and hands it to out.
    void send(std::span<const uint8_t> payload, bool marker, uint32_t timestamp, const PacketOut& out);
    // Counts a packet as sent that the network loses: its sequence number is used, nothing goes out.
    void lose(std::span<const uint8_t> payload);
    // A sender report with an SDES CNAME for the given monotonic time and true wall-clock time (it
    // tells the stream's own wall-clock time); valid until the stream builds its next packet.
    std::span<const uint8_t> report(int64_t monotonicUs, int64_t trueWallClockUs);
    // Payload bytes sent so far, modulo 2^32 (any thread).
    uint32_t octetsSent() const { return octetCount_; }

private:
    RtpFormat format_;
    uint32_t ssrc_;
    uint32_t timestampBase_;
    int64_t epochUs_;
    int64_t clockPpm_;
    int64_t timestampStepUs_ = 0;
    int64_t wallClockStepUs_ = 0;
    uint16_t sequence_;
    uint32_t packetCount_ = 0;
    std::atomic<uint32_t> octetCount_{0};
    std::vector<uint8_t> packet_;
};

// Cuts coded frames into RTP payloads (with the payload headers of the codec's RTP format).
class Packetizer {
public:
    using PayloadOut = std::function<void(std::span<const uint8_t> payload, bool marker)>;
    virtual ~Packetizer() = default;
    virtual void packetize(std::span<const uint8_t> frame, bool keyFrame, const PayloadOut& out) = 0;
};

constexpr size_t kMaxPayload = 1400;

} // namespace simcam
