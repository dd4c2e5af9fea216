/*
 * build writes an RTP packet into a reused buffer, with the four-byte interleaved prefix in front
 * when the packet is tunneled. The getters read sequence, timestamp and marker back from the
 * header bytes behind that prefix. RTPMaker::makePacket draws the next timestamp and sequence
 * number from its counters and passes them, with its payload type, to build.
 */
#include "apps/ActiveX/audio/rtp_maker.h"

#include <cstdio>
#include <cstring>

namespace KLV {

bool RTPPacket::build(const uint8_t* payload, int32_t payloadLength, uint8_t payloadType, bool marker,
                      uint16_t sequence, uint32_t timestamp, bool tunneled)
{
    // A null payload with length 0 builds a header-only packet. A non-null payload of length 0, a
    // null payload with a length, or a negative length is refused before the packet changes.
    if ((payload == nullptr) != (payloadLength == 0) || payloadLength < 0)
        return false;
    tunneled_ = tunneled;
    payloadLength_ = payloadLength;
    // Kept within its capacity after the first packet of a stream.
    buffer_.resize(static_cast<size_t>(getPrefixSize() + kHeaderSize + payloadLength));
    uint8_t* out = buffer_.data();
    if (tunneled) {
        // The prefix carries header plus payload length as two big-endian bytes.
        const int32_t rest = getLength();
        *out++ = '$';
        *out++ = 0;
        *out++ = static_cast<uint8_t>(rest >> 8);
        *out++ = static_cast<uint8_t>(rest);
    }
    *out++ = 0x80;
    *out++ = static_cast<uint8_t>((payloadType & 0x7F) | (marker ? 0x80 : 0));
    *out++ = static_cast<uint8_t>(sequence >> 8);
    *out++ = static_cast<uint8_t>(sequence);
    for (int shift = 24; shift >= 0; shift -= 8)
        *out++ = static_cast<uint8_t>(timestamp >> shift);
    std::memset(out, 0, 4); // synchronisation source
    out += 4;
    if (payloadLength > 0)
        std::memcpy(out, payload, static_cast<size_t>(payloadLength));
    return true;
}

uint16_t RTPPacket::getSeq() const
{
    // The getters read the header of the last built packet, starting after the prefix when
    // tunneled.
    const uint8_t* header = buffer_.data() + getPrefixSize();
    return static_cast<uint16_t>(header[2] << 8 | header[3]);
}

uint32_t RTPPacket::getTimestamp() const
{
    const uint8_t* header = buffer_.data() + getPrefixSize();
    return uint32_t{header[4]} << 24 | uint32_t{header[5]} << 16 | uint32_t{header[6]} << 8 | header[7];
}

bool RTPPacket::getMarker() const
{
    return (buffer_[static_cast<size_t>(getPrefixSize()) + 1] & 0x80) != 0;
}

std::string RTPPacket::describe() const
{
    if (buffer_.empty())
        return {};
    char text[320];
    int used = std::snprintf(text, sizeof text, "Debug %sRTP packet info:\n>> Packet Size: %d\n",
                             tunneled_ ? "tunneled " : "", getSize());
    if (tunneled_)
        used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                              ">> Tunneled Header Size: %d\n", getPrefixSize());
    std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                  ">> RTP Header Size: %d\n>> RTP Marker: %s\n>> RTP Seq No.: %d\n>> RTP Timestamp: %d\n",
                  kHeaderSize, getMarker() ? "set" : "unset", getSeq(), static_cast<int>(getTimestamp()));
    return text;
}

bool RTPMaker::makePacket(bool marker, const uint8_t* data, int32_t length, bool tunneled, RTPPacket& packet)
{
    // The timestamp is advanced before use, so the first packet carries 16160 and sequence number
    // 1.
    const uint32_t timestamp = nextTimestamp();
    const uint16_t sequence = nextSeq();
    return packet.build(data, length, payloadType_, marker, sequence, timestamp, tunneled);
}

} // namespace KLV
