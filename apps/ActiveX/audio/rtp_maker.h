#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KLV {

// One RTP packet of the talk-back stream, optionally behind the 4-byte interleaved prefix
// ("$", channel 0, length of the rest). The packet keeps its buffer between uses.
class RTPPacket {
public:
    static constexpr int kHeaderSize = 12;
    static constexpr int kTunnelPrefixSize = 4;

    // Lays out the packet: version 2, the payload type with the marker bit, sequence number,
    // timestamp, synchronisation source 0, payload. False when payload and length disagree (a
    // payload of length 0, or a length without a payload).
    bool build(const uint8_t* payload, int32_t payloadLength, uint8_t payloadType, bool marker,
               uint16_t sequence, uint32_t timestamp, bool tunneled);

    const uint8_t* getBuffer() const { return buffer_.data(); }
    int32_t getPrefixSize() const { return tunneled_ ? kTunnelPrefixSize : 0; }
    int32_t getSize() const { return static_cast<int32_t>(buffer_.size()); }
    // The prefix's length field when tunneled, else header and payload.
    int32_t getLength() const { return kHeaderSize + payloadLength_; }
    uint16_t getSeq() const;
    uint32_t getTimestamp() const;
    bool getMarker() const;
    // A description for diagnostics.
    std::string describe() const;

private:
    std::vector<uint8_t> buffer_;
    int32_t payloadLength_ = 0;
    bool tunneled_ = false;
};

// Numbers the packets of one talk-back stream: sequence numbers from 1, timestamps from 16160 in
// steps of 160.
class RTPMaker {
public:
    explicit RTPMaker(uint8_t payloadType) : payloadType_(payloadType) {}

    // The current sequence number; it grows by one (wrapping at 16 bits).
    uint16_t nextSeq() { return sequence_++; }
    // The timestamp one step on (wrapping at 32 bits).
    uint32_t nextTimestamp() { return timestamp_ += kTimestampStep; }
    // Builds the next packet of the stream into packet.
    bool makePacket(bool marker, const uint8_t* data, int32_t length, bool tunneled, RTPPacket& packet);

private:
    static constexpr uint32_t kTimestampStep = 160;

    uint8_t payloadType_;
    uint16_t sequence_ = 1;
    uint32_t timestamp_ = 100 * kTimestampStep;
};

} // namespace KLV
