// Bounded loops of mutated RTP, RTCP, SDP and RTSP reply inputs; run under AddressSanitizer
// (ZV_SANITIZE=ON) they show the parsers never read or write out of bounds.
#include "libs/rtsp/authenticator.h"
#include "libs/rtsp/rtcp.h"
#include "libs/rtsp/rtp_packet.h"
#include "libs/rtsp/rtsp_message.h"
#include "libs/rtsp/sdp.h"
#include "libs/rtsp/session.h"
#include "libs/rtsp/stream_receiver.h"
#include "libs/rtsp/tests/test_support.h"
#include "libs/rtsp/transport_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rtsp {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic xorshift64 source of variants: the same seed always gives the same sequence, so a
// failing "variant i" reproduces on every run. The state must start non-zero, because xorshift
// maps zero to zero.
class Mutator {
public:
    explicit Mutator(uint64_t sample) : state_(sample) {}
    // Each call advances the 64-bit state by the 13/7/17 shift-xor steps and returns its low 32
    // bits.
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_);
    }
    // Returns a value in [0, limit), and 0 when limit is 0, so callers may pass sizes of empty
    // inputs without dividing by zero; below(6), for example, picks one of six mutation kinds.
    size_t below(size_t limit) { return limit ? next() % limit : 0; }

    // Flips, overwrites, cuts or grows the input a few times, from offset 'keep' on.
    template <typename Container> Container mutate(Container input, size_t keep = 0)
    {
        // Between one and four rounds. Works on std::string as well as on byte vectors, since only
        // size, indexing, resize, insert and erase are used.
        int rounds = 1 + static_cast<int>(below(4));
        for (int i = 0; i < rounds; ++i) {
            // Re-read every round, because earlier rounds may have cut or grown the input.
            size_t size = input.size();
            // With size 20 and keep 12, at falls in 12..19. When size <= keep, below(1) is 0 and
            // at equals keep, at or past the end: the in-place cases then do nothing, a cut leaves
            // the size alone and an insert appends.
            size_t at = keep + below(size > keep ? size - keep : 1);
            switch (below(6)) {
            case 0:
                // Flips one random bit of one byte.
                if (at < size)
                    input[at] ^= static_cast<typename Container::value_type>(1u << below(8));
                break;
            case 1:
                if (at < size)
                    input[at] = static_cast<typename Container::value_type>(next());
                break;
            case 2:
                // Cuts the input at at; with keep 12 the first 12 bytes survive every cut.
                input.resize(std::min(size, at));
                break;
            case 3:
                // Inserts up to 39 random bytes. The position is clamped to the current size,
                // which is already clamped when at lies past the end.
                for (size_t n = below(40); n > 0; --n)
                    input.insert(input.begin() + static_cast<ptrdiff_t>(std::min(at, input.size())),
                                 static_cast<typename Container::value_type>(next()));
                break;
            case 4:
                // Erases up to 15 bytes, the end clamped to the size; below(16) may be 0, which
                // erases nothing.
                if (at < size)
                    input.erase(input.begin() + static_cast<ptrdiff_t>(at),
                                input.begin() + static_cast<ptrdiff_t>(std::min(size, at + below(16))));
                break;
            // The sixth kind sets a byte to one of the extremes, 0 or 0xff.
            default:
                if (at < size)
                    input[at] = static_cast<typename Container::value_type>(below(2) ? 0xff : 0);
            }
        }
        return input;
    }

private:
    // xorshift state; shared by every mutate and below call, so the order of calls fixes every
    // variant.
    uint64_t state_;
};

// A codec name and payload type for StreamReceiver, and the valid payloads its packets are drawn
// from before mutation.
struct RtpSample {
    const char* codec;
    int payloadType;
    std::vector<Bytes> payloads;
};

TEST(Fuzz, MutatedRtpAndRtcpPackets)
{
    const Bytes jpegHeader = {0, 0, 0, 0, 65, 200, 40, 30, 0, 8, 0xff, 0xff, 0, 1, 0, 192};
    Bytes jpegFirst = jpegHeader;
    // Extends the 16-byte header with 242 bytes of 0x11 filler, 258 bytes in all.
    jpegFirst.resize(jpegHeader.size() + 192 + 50, 0x11);
    // Several payloads per codec, picked at random for each packet, so fragments and whole units
    // arrive in varied orders and combinations.
    const RtpSample samples[] = {
        {"H264",
         96,
         {{0x67, 1, 2},
          {24, 0, 2, 0x67, 1, 0, 2, 0x68, 2},
          {0x7c, 0x85, 1, 2, 3},
          {0x7c, 0x05, 4},
          {0x7c, 0x45, 5}}},
        {"JPEG", 26, {jpegFirst, {0, 0, 1, 0, 65, 200, 40, 30, 0, 8, 0xff, 0xff, 7, 7}}},
        {"H263-1998", 96, {{0x04, 0x00, 0x80, 2}, {0x02, 0x08, 1, 2, 3}}},
        {"MP4V-ES", 96, {{0, 0, 1, 0xb6, 1}, {2, 3}}},
        {"PCMU", 0, {Bytes(160, 0xff)}},
        {"EVET", 107, {Bytes(336, 0)}},
    };
    // Fixed seed so that every run feeds the same packets.
    Mutator mutator(0x9e3779b97f4a7c15ull);
    for (const RtpSample& sample : samples) {
        SCOPED_TRACE(sample.codec);
        // Each codec runs twice, with 16 and with 65536 passed to the sink.
        for (size_t room : {16u, 65536u}) {
            StreamReceiver receiver(sample.codec, sample.payloadType, 90000);
            testing::CollectingSink sink(receiver, room, 8);
            sink.start();
            // Sequence numbers rise by one per packet and wrap at 65535 during the 4000 packets
            // only if the loop were longer; timestamps may wrap through random jumps.
            uint16_t sequence = 0;
            uint32_t timestamp = 0;
            for (int i = 0; i < 4000; ++i) {
                const Bytes& payload = sample.payloads[mutator.below(sample.payloads.size())];
                Bytes packet = testing::makeRtp(static_cast<uint8_t>(sample.payloadType), sequence++,
                                                timestamp, mutator.below(3) == 0, payload);
                // Half the time a regular step of 3000 ticks, otherwise a random jump that may go
                // backwards once wrapped.
                timestamp += static_cast<uint32_t>(mutator.below(2) ? 3000 : mutator.next());
                // Mostly the payload, sometimes the header too.
                packet = mutator.mutate(packet, mutator.below(4) ? 12 : 0);
                receiver.onRtpPacket(packet.data(), packet.size(), 1000);
                // Every 50th packet also brings a mutated sender report, and a receiver report is
                // written into a 256-byte buffer whose declared size is either full or 0..63,
                // which puts short output buffers to the test.
                if (i % 50 == 0) {
                    Bytes report =
                        mutator.mutate(testing::makeSenderReport(0x11223344, mutator.next(), mutator.next()));
                    receiver.onRtcpPacket(report.data(), report.size());
                    uint8_t out[256];
                    receiver.makeReceiverReport(out, mutator.below(2) ? sizeof out : mutator.below(64),
                                                i % 100 == 0);
                }
                // At i = 0, 997, 1994 and so on, the pending request is cancelled and the sink
                // restarted in mid-stream.
                if (i % 997 == 0) {
                    receiver.cancelRequest();
                    sink.start();
                }
            }
            // Every packet is either accepted or rejected, so the sum must be positive after 4000
            // packets.
            EXPECT_GT(receiver.statistics().packetsReceived + receiver.statistics().packetsRejected, 0u);
        }
    }
}

// The input followed by filler bytes that the parsers must never read: what they make of it is the
// same for any filler.
Bytes withFiller(const Bytes& input, uint8_t filler)
{
    // 64 filler bytes follow the input; the parsers are given only input.size(), so any read past
    // that would see the filler.
    Bytes padded = input;
    padded.resize(input.size() + 64, filler);
    return padded;
}

// Compares the result flag and the summary fields the RTCP parser fills in.
bool sameSummary(bool parsedA, const RtcpSummary& a, bool parsedB, const RtcpSummary& b)
{
    return parsedA == parsedB && a.hasSenderReport == b.hasSenderReport && a.senderSsrc == b.senderSsrc &&
           a.ntpTimestamp == b.ntpTimestamp && a.rtpTimestamp == b.rtpTimestamp && a.bye == b.bye;
}

TEST(Fuzz, MutatedRtcpCompounds)
{
    // Fixed seed 42 reproduces the 20000 variants.
    Mutator mutator(42);
    // A sender report followed by 20 more bytes, so the walk has further packets to step through.
    Bytes compound = testing::makeSenderReport(1, 2, 3);
    const uint8_t tail[] = {0x81, 202, 0, 2, 0, 0, 0, 1, 1, 2, 'a', 'b', 0x81, 203, 0, 1, 0, 0, 0, 1};
    compound.insert(compound.end(), std::begin(tail), std::end(tail));
    int reports = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const Bytes input = mutator.mutate(compound);
        const Bytes zeros = withFiller(input, 0x00);
        const Bytes ones = withFiller(input, 0xff);
        RtcpSummary fromZeros, fromOnes;
        // Both calls parse the same input.size() bytes; different results could only come from
        // reading the differing filler.
        const bool parsedZeros = parseRtcp(zeros.data(), input.size(), fromZeros);
        const bool parsedOnes = parseRtcp(ones.data(), input.size(), fromOnes);
        ASSERT_TRUE(sameSummary(parsedZeros, fromZeros, parsedOnes, fromOnes)) << "variant " << i;
        if (parsedZeros) {
            // A valid first packet: version 2 and an RTCP packet type.
            ASSERT_GE(input.size(), 4u);
            EXPECT_EQ(input[0] >> 6, 2);
            EXPECT_TRUE(input[1] >= 200 && input[1] <= 204) << int(input[1]);
        }
        if (fromZeros.hasSenderReport) {
            EXPECT_GE(input.size(), 28u) << "a sender report takes 28 bytes";
            ++reports;
        }
        refused += !parsedZeros;

        RtpPacket packet;
        // The same mutated bytes are also given to the RTP parser, which must keep its payload
        // inside the input.
        if (parseRtpPacket(input.data(), input.size(), packet)) {
            // The payload lies within the input and is not empty.
            ASSERT_GE(packet.payload, input.data());
            ASSERT_GT(packet.payloadSize, 0u);
            ASSERT_LE(packet.payload + packet.payloadSize, input.data() + input.size());
        }
    }
    // Both outcomes occur, so the loop reaches deep into the walk as well as its refusals.
    EXPECT_GT(reports, 2000);
    EXPECT_GT(refused, 2000);
}

TEST(Fuzz, MutatedSessionDescriptions)
{
    // A session description with a session-level connection line with TTL, a port count, an rtpmap
    // with channels, an fmtp with spaced and malformed parameters, and relative and absolute
    // control URLs.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=x\r\nc=IN IP4 239.1.1.1/5\r\na=control:*\r\n"
                            "m=video 5000/2 RTP/AVP 96 97\r\na=rtpmap:96 H264/90000/1\r\n"
                            "a=fmtp:96 sprop-parameter-sets=Z0IA,aM4=; bitrate = 64000;x\r\na=control:t1\r\n"
                            "m=audio 0 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=fmtp:9 bitrate=48000\r\n"
                            "m=event 0 RTP/AVP 107\r\na=rtpmap:107 EVET/90000\r\na=control:rtsp://h/e\r\n";
    // Fixed seed 7 reproduces the 5000 variants.
    Mutator mutator(7);
    for (int i = 0; i < 5000; ++i) {
        std::string input = mutator.mutate(sdp);
        auto parsed = parseSdp(input);
        if (parsed)
            for (const SdpMedia& media : parsed->media)
                media.bitrate();
        // Session::create runs on every 25th variant only, 200 in all.
        if (i % 25 != 0)
            continue;
        if (auto session = Session::create(input, "rtsp://h/base")) {
            for (size_t t = 0; t < session->trackCount(); ++t) {
                // A session that was created has a non-empty control URL on every track.
                EXPECT_FALSE(session->track(t).controlUrl().empty());
            }
        }
    }
}

// What the demuxer made of a byte stream fed in pieces of the given sizes (the last one repeated),
// one line per item; the replies' own invariants are checked on the way.
std::vector<std::string> demuxed(const std::string& input, const std::vector<size_t>& pieces)
{
    std::vector<std::string> items;
    MessageDemuxer demuxer;
    size_t at = 0;
    // k counts the pieces; the last entry repeats, so pieces {3, 5} on 20 bytes feed 3, 5, 5, 5,
    // 2.
    for (size_t k = 0; at < input.size(); ++k) {
        // Also bounded by spaceSize(), so the copy never writes past the demuxer's free space.
        const size_t piece =
            std::min({input.size() - at, pieces[std::min(k, pieces.size() - 1)], demuxer.spaceSize()});
        std::memcpy(demuxer.space(), input.data() + at, piece);
        demuxer.commit(piece);
        at += piece;
        // Every complete item is drained before the next piece, so the items cannot depend on
        // where the pieces split.
        for (;;) {
            const MessageDemuxer::Item item = demuxer.next();
            if (item == MessageDemuxer::Item::NeedMore)
                break;
            if (item == MessageDemuxer::Item::Error) {
                // The first error ends the list; bytes after it are not fed.
                items.push_back("error");
                return items;
            }
            if (item == MessageDemuxer::Item::Interleaved) {
                // An interleaved frame becomes "$channel payload".
                items.push_back(
                    "$" + std::to_string(demuxer.channel()) + " " +
                    std::string(reinterpret_cast<const char*>(demuxer.payload()), demuxer.payloadSize()));
                continue;
            }
            const RtspReply& reply = demuxer.reply();
            EXPECT_LE(reply.headers.size(), MessageDemuxer::kMaxHeaderLines);
            EXPECT_LE(reply.body.size(), MessageDemuxer::kMaxBodyBytes);
            // Checked only for all-digit values shorter than 9 characters, at most 99999999, so
            // stoul cannot overflow.
            if (const auto length = reply.header("Content-Length");
                length && !length->empty() && length->size() < 9 &&
                length->find_first_not_of("0123456789") == std::string_view::npos) {
                EXPECT_EQ(reply.body.size(), std::stoul(std::string(*length)))
                    << "the body is Content-Length long";
            }
            // The challenge and transport parsers run on the mutated headers; their results are
            // folded into the line, so any difference between feeds shows up.
            const auto challenge = chooseChallenge(reply.headerValues("WWW-Authenticate"));
            const auto transport = parseTransport(reply.header("Transport").value_or(""));
            items.push_back(reply.protocol + " " + std::to_string(reply.status) + " " +
                            std::to_string(reply.cseq()) + " " + std::to_string(reply.headers.size()) + " " +
                            reply.body + " " + std::to_string(static_cast<int>(challenge.scheme)) +
                            challenge.nonce + std::to_string(transport.has_value()));
        }
    }
    return items;
}

TEST(Fuzz, MutatedRtspReplyStreams)
{
    // A 200 reply with a 10-byte body, an 8-byte interleaved frame, built with an explicit length
    // because it holds a zero byte, and a 401 reply with two challenges and a Transport header.
    const std::string stream =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://h/\r\nContent-Length: 10\r\n\r\n"
        "v=0\r\nm=x\r\n" +
        std::string("$\x01\x00\x04wxyz", 8) +
        "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Digest realm=\"r\", "
        "nonce=\"n\", qop=\"auth\", opaque=\"o\"\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Transport: RTP/AVP/TCP;interleaved=0-1;ssrc=ABCDEF01;client_port=1-2\r\n"
        "Session: 1234;timeout=60\r\n\r\n";
    // Unmutated, the stream gives exactly three items: two replies and the frame.
    ASSERT_EQ(demuxed(stream, {stream.size()}).size(), 3u);
    Mutator mutator(99);
    int complete = 0, broken = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string input = mutator.mutate(stream);
        // However the bytes arrive, the demuxer makes the same items of them.
        const std::vector<std::string> whole = demuxed(input, {input.size()});
        std::vector<size_t> pieces;
        // Random piece sizes of 1 to 200 bytes, added until they cover the input.
        for (size_t total = 0; total < input.size(); total += pieces.back())
            pieces.push_back(1 + mutator.below(200));
        ASSERT_EQ(demuxed(input, pieces), whole) << "variant " << i;
        ASSERT_EQ(demuxed(input, {1}), whole) << "variant " << i;
        (!whole.empty() && whole.back() == "error" ? broken : complete)++;
    }
    // Both outcomes must be common, so the loop exercises complete parsing as well as errors.
    EXPECT_GT(complete, 500);
    EXPECT_GT(broken, 500);
}

} // namespace
} // namespace rtsp
