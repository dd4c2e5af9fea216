/*
 * Turns encoded video frames into RTP payloads. makeVideoPacketizer picks a Packetizer per codec,
 * whose packetize splits one frame into payloads no longer than kMaxPayload. Each payload goes to
 * out with a flag that is set only on the frame's last payload. The H.264 and MPEG-4 packetizers
 * may put the stream's headers before key frames, while JPEG parses each frame for its tables and
 * scan. videoFmtp derives the SDP fmtp value from the same headers, and both it and the H.264
 * packetizer use splitAnnexB to cut byte streams at start codes.
 */
#include "tools/simcam/packetizers.h"

#include "shared/base64.h"
#include "tools/simcam/rtsp_message.h"

#include <algorithm>

namespace simcam {

namespace {

using Bytes = std::span<const uint8_t>;

// RFC 6184, packetization mode 1: single NAL unit packets and FU-A fragments.
class H264Packetizer : public Packetizer {
public:
    explicit H264Packetizer(const std::vector<uint8_t>& headers) : headers_(headers) {}

    // On key frames the parameter sets in headers_ go out as their own units ahead of the frame's
    // units.
    void packetize(Bytes frame, bool keyFrame, const PayloadOut& out) override
    {
        // units_ holds spans into headers_ and the frame, valid only during this call.
        units_.clear();
        if (keyFrame)
            splitAnnexB(headers_, units_);
        splitAnnexB(frame, units_);
        for (size_t i = 0; i < units_.size(); ++i)
            sendUnit(units_[i], i + 1 == units_.size(), out);
    }

private:
    void sendUnit(Bytes unit, bool last, const PayloadOut& out)
    {
        // A unit that fits goes out whole as a single NAL unit packet.
        if (unit.size() <= kMaxPayload) {
            out(unit, last);
            return;
        }
        // The unit's header byte is not copied. Each fragment gets an indicator with the NRI bits
        // and type 28, then a header with start bit 0x80 on the first fragment, end bit 0x40 on
        // the last and the unit's own type. For example, a unit of kMaxPayload + 1 bytes leaves
        // kMaxPayload bytes after its header, sent as kMaxPayload - 2 bytes, then 2.
        const uint8_t header = unit[0];
        Bytes rest = unit.subspan(1);
        bool first = true;
        while (!rest.empty()) {
            const size_t take = std::min(rest.size(), kMaxPayload - 2);
            const bool end = take == rest.size();
            payload_.assign({static_cast<uint8_t>((header & 0xE0) | 28),
                             static_cast<uint8_t>((first ? 0x80 : 0) | (end ? 0x40 : 0) | (header & 0x1F))});
            payload_.insert(payload_.end(), rest.begin(), rest.begin() + static_cast<ptrdiff_t>(take));
            // Only the last fragment of the frame's last unit is flagged.
            out(payload_, last && end);
            rest = rest.subspan(take);
            first = false;
        }
    }

    std::vector<uint8_t> headers_;
    std::vector<Bytes> units_;
    std::vector<uint8_t> payload_;
};

// RFC 3016: a frame in consecutive packets, the marker on the last; the configuration goes
// before key frames.
class Mpeg4Packetizer : public Packetizer {
public:
    explicit Mpeg4Packetizer(const std::vector<uint8_t>& headers) : headers_(headers) {}

    void packetize(Bytes frame, bool keyFrame, const PayloadOut& out) override
    {
        // The configuration is joined to the frame so both are split the same way. A joined size
        // of exactly 2 × kMaxPayload gives two full payloads, and only the second is flagged.
        joined_.clear();
        if (keyFrame)
            joined_.insert(joined_.end(), headers_.begin(), headers_.end());
        joined_.insert(joined_.end(), frame.begin(), frame.end());
        Bytes rest(joined_);
        while (!rest.empty()) {
            const size_t take = std::min(rest.size(), kMaxPayload);
            out(rest.first(take), take == rest.size());
            rest = rest.subspan(take);
        }
    }

private:
    std::vector<uint8_t> headers_;
    std::vector<uint8_t> joined_;
};

// RFC 4629: a two-byte payload header; the picture start code's two zero bytes are left out of
// the first packet, which carries P = 1.
class H263Packetizer : public Packetizer {
public:
    void packetize(Bytes frame, bool, const PayloadOut& out) override
    {
        bool first = true;
        // With a leading 00 00, the first packet sets P (0x04) and omits those two bytes;
        // otherwise no packet sets P. The do-while sends one flagged, header-only packet even for
        // an empty frame.
        if (frame.size() >= 2 && frame[0] == 0 && frame[1] == 0)
            frame = frame.subspan(2);
        else
            first = false;
        do {
            const size_t take = std::min(frame.size(), kMaxPayload - 2);
            payload_.assign({static_cast<uint8_t>(first ? 0x04 : 0x00), 0});
            payload_.insert(payload_.end(), frame.begin(), frame.begin() + static_cast<ptrdiff_t>(take));
            frame = frame.subspan(take);
            out(payload_, frame.empty());
            first = false;
        } while (!frame.empty());
    }

private:
    std::vector<uint8_t> payload_;
};

// RFC 2435 for baseline JPEG with 8-bit tables: type 1 (4:2:0) or 0 (4:2:2), plus 64 with a
// restart interval; Q 255 with the quantisation tables in-band in the first packet.
class JpegPacketizer : public Packetizer {
public:
    void packetize(Bytes frame, bool, const PayloadOut& out) override
    {
        // A frame that fails to parse is dropped without any payload.
        if (!parse(frame))
            return;
        const bool restart = restartInterval_ > 0;
        const uint8_t type = static_cast<uint8_t>(type_ + (restart ? 64 : 0));
        size_t offset = 0;
        do {
            // Main header: type-specific 0, the 24-bit byte offset of this fragment in the scan,
            // type, Q 255, and width and height in 8-pixel units. For example, 640 × 480 gives 80
            // and 60.
            payload_.assign({0, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), type, 255, static_cast<uint8_t>(width_ / 8),
                             static_cast<uint8_t>(height_ / 8)});
            // Restart header: the interval, then the first and last flags set with the restart
            // count all ones.
            if (restart)
                payload_.insert(payload_.end(), {static_cast<uint8_t>(restartInterval_ >> 8),
                                                 static_cast<uint8_t>(restartInterval_), 0xFF, 0xFF});
            if (offset == 0) {
                // Luma table, then chroma table, whichever DQT slots the components name.
                payload_.insert(payload_.end(), {0, 0, 0, 128});
                for (int slot : {lumaTable_, chromaTable_})
                    payload_.insert(payload_.end(), tables_[slot], tables_[slot] + 64);
            }
            // Room left after the headers; only the first packet carries the tables, so it holds
            // less scan data.
            const size_t room = kMaxPayload > payload_.size() ? kMaxPayload - payload_.size() : 0;
            const size_t take = std::min(scan_.size() - offset, room);
            payload_.insert(payload_.end(), scan_.begin() + static_cast<ptrdiff_t>(offset),
                            scan_.begin() + static_cast<ptrdiff_t>(offset + take));
            offset += take;
            out(payload_, offset == scan_.size());
        } while (offset < scan_.size());
    }

private:
    // Walks the segments after SOI by their lengths, skipping unknown ones, until SOS. A missing
    // SOS or a malformed segment refuses the frame.
    bool parse(Bytes jpeg)
    {
        // Reset for each frame, so every frame must carry the DQT tables its components name;
        // tables_ keeps its contents between frames, but a slot not seen in this frame refuses it.
        bool tablesSeen[4] = {};
        restartInterval_ = 0;
        width_ = height_ = 0;
        if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
            return false;
        size_t at = 2;
        while (at + 4 <= jpeg.size()) {
            if (jpeg[at] != 0xFF)
                return false;
            const uint8_t marker = jpeg[at + 1];
            const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
            if (length < 2 || at + 2 + length > jpeg.size())
                return false;
            Bytes segment = jpeg.subspan(at + 4, length - 2);
            if (marker == 0xDB) {
                // One DQT segment may hold several tables. Only 8-bit ones (high nibble 0) are
                // read, 65 bytes each with the id in the low bits; a 16-bit table ends the loop.
                while (segment.size() >= 65 && (segment[0] >> 4) == 0) {
                    const int id = segment[0] & 0x03;
                    std::copy_n(segment.begin() + 1, 64, tables_[id]);
                    tablesSeen[id] = true;
                    segment = segment.subspan(65);
                }
            } else if (marker == 0xC0 && segment.size() >= 15) {
                height_ = segment[1] << 8 | segment[2];
                width_ = segment[3] << 8 | segment[4];
                type_ = segment[7] == 0x22 ? 1 : 0;
                lumaTable_ = segment[8] & 0x03;
                chromaTable_ = segment[11] & 0x03;
            } else if (marker == 0xDD && segment.size() >= 2) {
                restartInterval_ = segment[0] << 8 | segment[1];
            } else if (marker == 0xDA) {
                // Everything after the SOS header is scan data, less a trailing EOI. scan_ points
                // into the frame and is used only within this packetize call.
                Bytes scan = jpeg.subspan(at + 2 + length);
                if (scan.size() >= 2 && scan[scan.size() - 2] == 0xFF && scan.back() == 0xD9)
                    scan = scan.first(scan.size() - 2);
                scan_ = scan;
                // 2040 is the largest size whose eighth fits the one-byte fields: 255 × 8.
                return width_ > 0 && width_ <= 2040 && height_ > 0 && height_ <= 2040 &&
                       tablesSeen[lumaTable_] && tablesSeen[chromaTable_];
            }
            at += 2 + length;
        }
        return false;
    }

    uint8_t tables_[4][64] = {};
    int lumaTable_ = 0;
    int chromaTable_ = 1;
    int type_ = 1;
    int width_ = 0;
    int height_ = 0;
    int restartInterval_ = 0;
    Bytes scan_;
    std::vector<uint8_t> payload_;
};

} // namespace

void splitAnnexB(std::span<const uint8_t> stream, std::vector<std::span<const uint8_t>>& units)
{
    // start is npos until the first start code, so bytes before it are dropped.
    size_t start = std::string::npos;
    size_t i = 0;
    while (i + 3 <= stream.size()) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != std::string::npos) {
                // Zeros before a start code are trimmed from the previous unit, so a four-byte 00
                // 00 00 01 code leaves no zero behind. For example, 00 00 01 67 AA 00 00 00 01 68
                // gives the units 67 AA and 68.
                size_t end = i;
                while (end > start && stream[end - 1] == 0)
                    --end;
                units.push_back(stream.subspan(start, end - start));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // A start code at the very end adds no empty unit.
    if (start != std::string::npos && start < stream.size())
        units.push_back(stream.subspan(start));
}

std::unique_ptr<Packetizer> makeVideoPacketizer(VideoCodec codec, const std::vector<uint8_t>& headers,
                                                bool setsInSdpOnly)
{
    switch (codec) {
    case VideoCodec::H264:
        // When the sets go only in the SDP, the packetizer gets no headers, so key frames go out
        // without them.
        return std::make_unique<H264Packetizer>(setsInSdpOnly ? std::vector<uint8_t>() : headers);
    case VideoCodec::Mpeg4:
        return std::make_unique<Mpeg4Packetizer>(setsInSdpOnly ? std::vector<uint8_t>() : headers);
    case VideoCodec::Jpeg:
        return std::make_unique<JpegPacketizer>();
    case VideoCodec::H263:
        return std::make_unique<H263Packetizer>();
    }
    return nullptr;
}

std::string videoFmtp(VideoCodec codec, const std::vector<uint8_t>& headers)
{
    if (codec == VideoCodec::H264) {
        std::string sets;
        // Kept when no sequence parameter set (type 7) of at least four bytes is found; otherwise
        // that set's three bytes after its NAL header become the value, in hex.
        std::string profile = "42E01E";
        std::vector<Bytes> units;
        splitAnnexB(headers, units);
        for (Bytes unit : units) {
            if (unit.empty())
                continue;
            if ((unit[0] & 0x1F) == 7 && unit.size() >= 4)
                profile = toHex(unit.subspan(1, 3), true);
            // Every non-empty unit of headers, not only the parameter sets, is base64-encoded and
            // joined with commas; a failed encoding is skipped.
            const std::unique_ptr<char[]> encoded(base64Encode(unit.data(), unit.size()));
            if (encoded)
                sets += (sets.empty() ? "" : ",") + std::string(encoded.get());
        }
        return "packetization-mode=1;profile-level-id=" + profile + ";sprop-parameter-sets=" + sets;
    }
    if (codec == VideoCodec::Mpeg4) {
        int level = 1;
        // A visual object sequence start code is followed by profile_and_level_indication.
        if (headers.size() >= 5 && headers[0] == 0 && headers[1] == 0 && headers[2] == 1 &&
            headers[3] == 0xB0)
            level = headers[4];
        return "profile-level-id=" + std::to_string(level) + ";config=" + toHex(headers, true);
    }
    return {};
}

} // namespace simcam
