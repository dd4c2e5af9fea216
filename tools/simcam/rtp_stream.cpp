#include "tools/simcam/rtp_stream.h"

#include <cstring>
#include <random>

namespace simcam {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

constexpr int64_t kNtpUnixOffsetSeconds = 2208988800LL;
constexpr int64_t kMillion = 1000000;

int64_t floorDivide(int64_t dividend, int64_t divisor)
{
    return dividend / divisor - (dividend % divisor != 0 && (dividend < 0) != (divisor < 0) ? 1 : 0);
}

} // namespace

RtpStream::RtpStream(const RtpFormat& format, uint32_t ssrc, uint32_t timestampBase, int64_t epochUs,
                     int clockPpm)
    : format_(format), ssrc_(ssrc), timestampBase_(timestampBase), epochUs_(epochUs), clockPpm_(clockPpm),
      sequence_(static_cast<uint16_t>(std::random_device{}()))
{
    packet_.reserve(12 + kMaxPayload + 64);
}

uint32_t RtpStream::timestampAt(int64_t monotonicUs) const
{
    const int64_t elapsedUs = monotonicUs - epochUs_;
    return timestampOf(elapsedUs + floorDivide(elapsedUs * clockPpm_, kMillion));
}

uint32_t RtpStream::timestampOf(int64_t mediaUs) const
{
    const int64_t elapsedUs = mediaUs + timestampStepUs_;
    const int64_t ticks =
        elapsedUs / kMillion * format_.clockRate + elapsedUs % kMillion * format_.clockRate / kMillion;
    return static_cast<uint32_t>(static_cast<int64_t>(timestampBase_) + ticks);
}

int64_t RtpStream::monotonicTimeOf(int64_t mediaUs) const
{
    // The least t with t + floor(t ppm / 10^6) >= mediaUs.
    return epochUs_ + mediaUs - floorDivide(mediaUs * clockPpm_, kMillion + clockPpm_);
}

void RtpStream::stepClock(ClockStep kind, int64_t stepUs)
{
    timestampStepUs_ += stepUs;
    if (kind == ClockStep::WholeClock)
        wallClockStepUs_ += stepUs;
}

void RtpStream::send(std::span<const uint8_t> payload, bool marker, uint32_t timestamp, const PacketOut& out)
{
    packet_.clear();
    packet_.push_back(0x80);
    packet_.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | (format_.payloadType & 0x7F)));
    put16(packet_, sequence_++);
    put32(packet_, timestamp);
    put32(packet_, ssrc_);
    packet_.insert(packet_.end(), payload.begin(), payload.end());
    ++packetCount_;
    octetCount_ += static_cast<uint32_t>(payload.size());
    out(packet_, false);
}

void RtpStream::lose(std::span<const uint8_t> payload)
{
    ++sequence_;
    ++packetCount_;
    octetCount_ += static_cast<uint32_t>(payload.size());
}

std::span<const uint8_t> RtpStream::report(int64_t monotonicUs, int64_t trueWallClockUs)
{
    const int64_t wallClockUs = trueWallClockUs + wallClockStepUs_;
    const uint64_t ntpSeconds = static_cast<uint64_t>(wallClockUs / 1000000 + kNtpUnixOffsetSeconds);
    const uint64_t ntpFraction = (static_cast<uint64_t>(wallClockUs % 1000000) << 32) / 1000000;
    packet_.clear();
    packet_.push_back(0x80);
    packet_.push_back(200);
    put16(packet_, 6);
    put32(packet_, ssrc_);
    put32(packet_, static_cast<uint32_t>(ntpSeconds));
    put32(packet_, static_cast<uint32_t>(ntpFraction));
    put32(packet_, timestampAt(monotonicUs));
    put32(packet_, packetCount_);
    put32(packet_, octetCount_.load());

    static constexpr char kCname[] = "simcam";
    const size_t itemBytes = 2 + sizeof kCname - 1;
    const size_t chunkBytes = (4 + itemBytes + 1 + 3) / 4 * 4; // SSRC, item, end, padded to 32 bits
    packet_.push_back(0x81);
    packet_.push_back(202);
    put16(packet_, static_cast<uint32_t>(chunkBytes / 4));
    put32(packet_, ssrc_);
    packet_.push_back(1);
    packet_.push_back(static_cast<uint8_t>(sizeof kCname - 1));
    packet_.insert(packet_.end(), kCname, kCname + sizeof kCname - 1);
    packet_.resize(packet_.size() + (chunkBytes - 4 - itemBytes), 0);
    return packet_;
}

} // namespace simcam
