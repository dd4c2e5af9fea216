// RTP, RTCP, presentation times and the depacketisers, fed straight into a StreamReceiver.
#include "libs/rtsp/jpeg_depacketizer.h"
#include "libs/rtsp/presentation_clock.h"
#include "libs/rtsp/rtcp.h"
#include "libs/rtsp/rtp_packet.h"
#include "libs/rtsp/stream_receiver.h"
#include "libs/rtsp/tests/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtsp {
namespace {

using testing::CollectingSink;
using testing::makeRtp;
using testing::makeSenderReport;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kArrival = 1'700'000'000'000'000; // some wall-clock time in microseconds

// A receiver with a sink that keeps asking, fed packet by packet.
struct Stream {
    Stream(const char* codec, int payloadType, uint32_t clockRate, size_t room = 65536)
        : receiver(codec, payloadType, clockRate), sink(receiver, room)
    {
        sink.start();
    }
    void feed(const Bytes& packet, int64_t arrival = kArrival)
    {
        receiver.onRtpPacket(packet.data(), packet.size(), arrival);
    }
    std::vector<Bytes> payloads() const
    {
        std::vector<Bytes> result;
        for (const auto& frame : sink.frames)
            result.push_back(frame.bytes);
        return result;
    }

    StreamReceiver receiver;
    CollectingSink sink;
};

TEST(RtpPacket, ValidatesTheHeader)
{
    Bytes good = makeRtp(96, 7, 1234, true, {1, 2, 3});
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        size_t payload;
    };
    auto with = [&](auto change) {
        Bytes copy = good;
        change(copy);
        return copy;
    };
    const Case table[] = {
        {"plain", good, true, 3},
        {"short", Bytes(good.begin(), good.begin() + 11), false, 0},
        {"version 1", with([](Bytes& b) { b[0] = 0x40; }), false, 0},
        {"no payload", Bytes(good.begin(), good.begin() + 12), false, 0},
        {"CSRC beyond end", with([](Bytes& b) { b[0] |= 0x0f; }), false, 0},
        {"one CSRC", with([](Bytes& b) {
             b[0] |= 1;
             b.insert(b.begin() + 12, {9, 9, 9, 9});
         }),
         true, 3},
        {"extension", with([](Bytes& b) {
             b[0] |= 0x10;
             b.insert(b.begin() + 12, {0, 0, 0, 1, 5, 5, 5, 5});
         }),
         true, 3},
        {"extension beyond end", with([](Bytes& b) {
             b[0] |= 0x10;
             b.insert(b.begin() + 12, {0, 0, 0, 9});
         }),
         false, 0},
        {"padding", with([](Bytes& b) {
             b[0] |= 0x20;
             b.back() = 2;
         }),
         true, 1},
        {"padding beyond payload", with([](Bytes& b) {
             b[0] |= 0x20;
             b.back() = 4;
         }),
         false, 0},
        {"padding zero", with([](Bytes& b) {
             b[0] |= 0x20;
             b.back() = 0;
         }),
         false, 0},
    };
    for (const Case& c : table) {
        RtpPacket packet;
        EXPECT_EQ(parseRtpPacket(c.bytes.data(), c.bytes.size(), packet), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(packet.payloadSize, c.payload) << c.name;
            EXPECT_EQ(packet.sequence, 7);
            EXPECT_EQ(packet.timestamp, 1234u);
            EXPECT_TRUE(packet.marker);
        }
    }
}

TEST(Rtcp, ReadsSenderReportsInCompoundPackets)
{
    Bytes compound(32, 0);
    uint8_t receiverReport[] = {0x80, 201, 0, 1, 0, 0, 0, 9};
    std::copy(std::begin(receiverReport), std::end(receiverReport), compound.begin());
    compound.resize(8);
    Bytes senderReport = makeSenderReport(0xabcdef01, 0x0123456789abcdefull, 4242);
    compound.insert(compound.end(), senderReport.begin(), senderReport.end());
    uint8_t bye[] = {0x81, 203, 0, 1, 0xab, 0xcd, 0xef, 0x01};
    compound.insert(compound.end(), std::begin(bye), std::end(bye));
    RtcpSummary summary;
    ASSERT_TRUE(parseRtcp(compound.data(), compound.size(), summary));
    EXPECT_TRUE(summary.hasSenderReport);
    EXPECT_EQ(summary.senderSsrc, 0xabcdef01u);
    EXPECT_EQ(summary.ntpTimestamp, 0x0123456789abcdefull);
    EXPECT_EQ(summary.rtpTimestamp, 4242u);
    EXPECT_TRUE(summary.bye);

    RtcpSummary truncated;
    EXPECT_FALSE(parseRtcp(senderReport.data(), 20, truncated));
    EXPECT_FALSE(truncated.hasSenderReport);
    Bytes rtp = makeRtp(96, 1, 1, false, {1, 2, 3, 4});
    EXPECT_FALSE(parseRtcp(rtp.data(), rtp.size(), truncated));
}

TEST(Rtcp, ReceiverReportCarriesLossAndBye)
{
    Stream stream("PCMU", 0, 8000);
    for (uint16_t sequence : {10, 11, 12, 15, 16}) // 13 and 14 lost
        stream.feed(makeRtp(0, sequence, sequence * 160u, false, Bytes(160, 0xff)));
    uint8_t report[256];
    size_t size = stream.receiver.makeReceiverReport(report, sizeof report, true);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(report[1], 201);
    EXPECT_EQ(report[0] & 0x1f, 1) << "one report block";
    EXPECT_EQ(readBe32(report + 8), 0x11223344u) << "about the camera's source";
    EXPECT_EQ(readBe32(report + 12) & 0xffffff, 2u) << "cumulative lost";
    EXPECT_EQ(report[12], 2 * 256 / 7) << "fraction lost";
    EXPECT_EQ(readBe32(report + 16), 16u) << "extended highest sequence";
    RtcpSummary summary;
    ASSERT_TRUE(parseRtcp(report, size, summary));
    EXPECT_TRUE(summary.bye);
    EXPECT_EQ(stream.receiver.statistics().packetsLost, 2u);
}

TEST(PresentationClock, FollowsTheLocalClockThenTheSendersAcrossWraps)
{
    PresentationClock clock(90000);
    const uint32_t first = 0xffffe000; // wraps after 8192 ticks
    EXPECT_EQ(clock.presentationTimeUs(first, kArrival), kArrival);
    EXPECT_EQ(clock.presentationTimeUs(first + 9000, kArrival + 999), kArrival + 100000)
        << "arrival time ignored";
    EXPECT_EQ(clock.presentationTimeUs(first + 90000 * 3, 0), kArrival + 3000000) << "past the wrap";
    EXPECT_EQ(clock.presentationTimeUs(first + 90000 * 2, 0), kArrival + 2000000) << "going back";
    EXPECT_FALSE(clock.synchronised());
    // NTP 1900-based: 2208988800 + 1000 s and a half.
    uint64_t ntp = (2208988800ull + 1000) << 32 | 0x80000000u;
    clock.onSenderReport(ntp, 100);
    EXPECT_TRUE(clock.synchronised());
    EXPECT_EQ(clock.presentationTimeUs(100 + 45000, 0), 1000500000 + 500000);
    EXPECT_EQ(clock.presentationTimeUs(100 - 90000, 0), 1000500000 - 1000000) << "before the report";
    EXPECT_EQ(clock.presentationTimeUs(0xffffffffu, 0), 1000500000 - 1122) << "101 ticks before the report";
}

TEST(StreamReceiver, StampsFramesAndSynchronisesOnSenderReports)
{
    Stream stream("PCMU", 0, 8000);
    stream.feed(makeRtp(0, 65535, 0xffffff60, false, Bytes(160, 1)), kArrival);
    stream.feed(makeRtp(0, 0, 0, false, Bytes(160, 2)), kArrival + 50000);
    stream.feed(makeRtp(0, 1, 0xa0, false, Bytes(160, 3)), kArrival + 50000);
    Bytes report = makeSenderReport(0x11223344, (2208988800ull + 10) << 32, 0xa0);
    stream.receiver.onRtcpPacket(report.data(), report.size());
    stream.feed(makeRtp(0, 2, 0x140, false, Bytes(160, 4)));
    const auto& frames = stream.sink.frames;
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].info.presentationTimeUs, kArrival);
    EXPECT_EQ(frames[1].info.presentationTimeUs, kArrival + 20000);
    EXPECT_EQ(frames[2].info.presentationTimeUs, kArrival + 40000) << "across the time-stamp wrap";
    EXPECT_FALSE(frames[2].info.synchronisedByRtcp);
    EXPECT_TRUE(frames[3].info.synchronisedByRtcp);
    EXPECT_EQ(frames[3].info.presentationTimeUs, 10'000'000 + 20000);
    EXPECT_TRUE(stream.receiver.synchronisedByRtcp());
}

TEST(StreamReceiver, FiltersPayloadTypeSsrcLateAndDuplicatePackets)
{
    Stream stream("EVET", 107, 90000);
    stream.feed(makeRtp(107, 100, 0, false, {1}));
    stream.feed(makeRtp(96, 101, 0, false, {2}));              // other payload type
    stream.feed(makeRtp(107, 101, 0, false, {3}, 0x99999999)); // other source
    stream.feed(makeRtp(107, 100, 0, false, {4}));             // duplicate
    stream.feed(makeRtp(107, 101, 0, false, {5}));
    stream.feed(makeRtp(107, 99, 0, false, {6}));    // late
    stream.feed(makeRtp(107, 20000, 0, false, {7})); // the sender restarted its numbering
    stream.feed(makeRtp(107, 20001, 0, false, {8}));
    EXPECT_EQ(stream.payloads(), (std::vector<Bytes>{{1}, {5}, {7}, {8}}));
    EXPECT_EQ(stream.receiver.statistics().packetsRejected, 4u);
}

TEST(StreamReceiver, TruncatesFramesLargerThanTheRoom)
{
    Stream stream("L16", 97, 8000, 100);
    stream.feed(makeRtp(97, 1, 0, false, Bytes(250, 7)));
    stream.feed(makeRtp(97, 2, 125, false, Bytes(60, 8)));
    ASSERT_EQ(stream.sink.frames.size(), 2u);
    EXPECT_EQ(stream.sink.frames[0].info.size, 100u);
    EXPECT_EQ(stream.sink.frames[0].info.truncatedBytes, 150u);
    EXPECT_EQ(stream.sink.frames[0].bytes, Bytes(100, 7));
    EXPECT_EQ(stream.sink.frames[1].info.size, 60u);
    EXPECT_EQ(stream.sink.frames[1].info.truncatedBytes, 0u);
}

TEST(StreamReceiver, HoldsAPacketUntilTheSinkAsks)
{
    StreamReceiver receiver("H264", 96, 90000);
    Bytes stap = {24, 0, 2, 0x67, 1, 0, 2, 0x68, 2, 0, 1, 0x65};
    Bytes packet = makeRtp(96, 1, 0, true, stap);
    receiver.onRtpPacket(packet.data(), packet.size(), kArrival);
    struct OneShot final : FrameSink {
        void onFrame(const FrameInfo& frame) override { sizes.push_back(frame.size); }
        void onSourceClosed() override { closed = true; }
        std::vector<size_t> sizes;
        bool closed = false;
    } sink;
    uint8_t buffer[16];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(receiver.requestFrame(buffer, sizeof buffer, sink));
    EXPECT_EQ(sink.sizes, (std::vector<size_t>{2, 2, 1}));
    EXPECT_EQ(buffer[0], 0x65);
    ASSERT_TRUE(receiver.requestFrame(buffer, sizeof buffer, sink));
    EXPECT_FALSE(receiver.requestFrame(buffer, sizeof buffer, sink)) << "one request at a time";
    receiver.close();
    EXPECT_TRUE(sink.closed);
    EXPECT_FALSE(receiver.requestFrame(buffer, sizeof buffer, sink)) << "the stream has ended";
}

// FU-A fragments of one NAL unit (header byte nalHeader) carrying data.
std::vector<Bytes> fragmentsOf(uint8_t nalHeader, const Bytes& data, size_t pieces)
{
    std::vector<Bytes> result;
    size_t step = (data.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < data.size(); at += step) {
        uint8_t header = nalHeader & 0x1f;
        if (at == 0)
            header |= 0x80;
        if (at + step >= data.size())
            header |= 0x40;
        Bytes payload = {static_cast<uint8_t>((nalHeader & 0xe0) | 28), header};
        payload.insert(payload.end(), data.begin() + at, data.begin() + std::min(data.size(), at + step));
        result.push_back(payload);
    }
    return result;
}

TEST(H264Depacketizer, DeliversOneNalUnitPerFrame)
{
    Stream stream("H264", 96, 90000);
    uint16_t sequence = 1;
    stream.feed(makeRtp(96, sequence++, 0, false, {24, 0, 3, 0x67, 0x42, 0x00, 0, 2, 0x68, 0xce, 0, 9}));
    Bytes idr(3000);
    for (size_t i = 0; i < idr.size(); ++i)
        idr[i] = static_cast<uint8_t>(i * 7);
    for (const Bytes& fragment : fragmentsOf(0x65, idr, 3))
        stream.feed(makeRtp(96, sequence++, 0, fragment[1] & 0x40, fragment));
    stream.feed(makeRtp(96, sequence++, 3600, true, {0x41, 0x9a, 0x01}));
    Bytes expectedIdr = {0x65};
    expectedIdr.insert(expectedIdr.end(), idr.begin(), idr.end());
    EXPECT_EQ(stream.payloads(),
              (std::vector<Bytes>{{0x67, 0x42, 0x00}, {0x68, 0xce}, expectedIdr, {0x41, 0x9a, 0x01}}))
        << "STAP-A split, FU-A joined with its NAL header rebuilt, the STAP-A size beyond its end dropped";
}

TEST(H264Depacketizer, DropsANalUnitWithALostFragment)
{
    Stream stream("H264", 96, 90000);
    auto fragments = fragmentsOf(0x65, Bytes(900, 5), 3);
    stream.feed(makeRtp(96, 1, 0, false, fragments[0]));
    stream.feed(makeRtp(96, 3, 0, true, fragments[2]));     // 2 lost
    stream.feed(makeRtp(96, 4, 3600, false, fragments[1])); // a middle piece with no start
    stream.feed(makeRtp(96, 5, 3600, true, {0x41, 1}));
    for (const Bytes& fragment : fragmentsOf(0x25, Bytes(10, 6), 2))
        stream.feed(makeRtp(96, 6 + (fragment[1] & 0x40 ? 1 : 0), 7200, false, fragment));
    auto payloads = stream.payloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], (Bytes{0x41, 1}));
    EXPECT_EQ(payloads[1].size(), 11u);
    EXPECT_EQ(payloads[1][0], 0x25);
    EXPECT_EQ(stream.receiver.statistics().packetsLost, 1u);
}

TEST(H264Depacketizer, TheMarkerEndsTheLastUnitOfItsPacketAndALossIsReportedOnce)
{
    Stream stream("H264", 96, 90000);
    stream.feed(makeRtp(96, 1, 0, true, {24, 0, 2, 0x67, 1, 0, 2, 0x68, 2}));
    uint16_t sequence = 2;
    for (const Bytes& fragment : fragmentsOf(0x65, Bytes(900, 5), 3))
        stream.feed(makeRtp(96, sequence++, 3600, fragment[1] & 0x40, fragment));
    stream.feed(makeRtp(96, 5, 7200, false, {0x41, 1}));
    stream.feed(makeRtp(96, 7, 7200, true, {0x41, 2})); // 6 lost
    stream.feed(makeRtp(96, 8, 10800, true, {0x41, 3}));
    std::vector<std::pair<bool, bool>> flags; // marker, after a loss
    for (const auto& frame : stream.sink.frames)
        flags.emplace_back(frame.info.marker, frame.info.afterLoss);
    EXPECT_EQ(
        flags,
        (std::vector<std::pair<bool, bool>>{
            {false, false}, {true, false}, {true, false}, {false, false}, {true, true}, {true, false}}));
}

TEST(MarkerFramedDepacketizers, JoinUntilTheMarkerAndSkipBrokenFrames)
{
    struct Case {
        const char* codec;
        std::vector<Bytes> payloads; // the third packet is lost in the second frame
        std::vector<Bytes> frames;
    };
    const Case table[] = {
        {"MP4V-ES",
         {{0, 0, 1, 0xb6, 1}, {2, 3}, {4}, {0, 0, 1, 0xb6, 9}, {8}, {7}, {0, 0, 1, 0xb6, 5}},
         {{0, 0, 1, 0xb6, 1, 2, 3, 4}, {0, 0, 1, 0xb6, 5}}},
        {"H263-1998",
         // P bit restores two zero bytes; V adds a VRC byte; PLEN 1 skips an extra picture header byte.
         {{0x04, 0x00, 0x80, 0x02},
          {0x02, 0x00, 0x77, 0x10},
          {0x00, 0x08, 0xee, 0x11},
          {0x04, 0, 0x81},
          {0, 0, 0x12},
          {0, 0, 0x13},
          {0x04, 0, 0x82}},
         {{0, 0, 0x80, 0x02, 0x10, 0x11}, {0, 0, 0x82}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.codec);
        Stream stream(c.codec, 96, 90000);
        const bool marker[] = {false, false, true, false, false, true, true};
        for (uint16_t i = 0; i < c.payloads.size(); ++i)
            if (i != 4)
                stream.feed(makeRtp(96, i, i < 3 ? 0 : 3600, marker[i], c.payloads[i]));
        EXPECT_EQ(stream.payloads(), c.frames);
    }
}

TEST(WholePayloadDepacketizer, AudioAndEventPayloadsPassWhole)
{
    for (const char* codec : {"PCMU", "PCMA", "G726-24", "G726-32", "G722", "L16", "AMR", "EVET"}) {
        Stream stream(codec, 97, 8000);
        Bytes payload(336, 0x5a);
        stream.feed(makeRtp(97, 1, 0, false, payload));
        stream.feed(makeRtp(97, 2, 160, true, Bytes(3, 1)));
        EXPECT_EQ(stream.payloads(), (std::vector<Bytes>{payload, Bytes(3, 1)})) << codec;
    }
}

TEST(JpegQuantisation, Quality50GivesTheStandardTables)
{
    uint8_t luma[64], chroma[64];
    makeQuantisationTables(50, luma, chroma);
    const uint8_t lumaStart[] = {16, 11, 12, 14, 12, 10, 16, 14}; // zig-zag order
    EXPECT_TRUE(std::equal(std::begin(lumaStart), std::end(lumaStart), luma));
    EXPECT_EQ(chroma[0], 17);
    EXPECT_EQ(chroma[63], 99);
    makeQuantisationTables(100, luma, chroma);
    EXPECT_EQ(luma[0], 1) << "Q clamps to 99";
    makeQuantisationTables(1, luma, chroma);
    EXPECT_EQ(luma[63], 255);
}

TEST(JpegDepacketizer, RebuildsRestartIntervalAndDropsBrokenFrames)
{
    Stream stream("JPEG", 26, 90000);
    // Type 65: 4:2:0 with restart markers, interval 4; Q 75; 16 x 8 pixels.
    auto packet = [](uint32_t offset, Bytes data) {
        Bytes payload = {0,
                         static_cast<uint8_t>(offset >> 16),
                         static_cast<uint8_t>(offset >> 8),
                         static_cast<uint8_t>(offset),
                         65,
                         75,
                         2,
                         1,
                         0,
                         4,
                         0xff,
                         0xff};
        payload.insert(payload.end(), data.begin(), data.end());
        return payload;
    };
    stream.feed(makeRtp(26, 1, 0, false, packet(0, {1, 2, 3})));
    stream.feed(makeRtp(26, 2, 0, true, packet(3, {4, 5})));
    stream.feed(makeRtp(26, 3, 3600, false, packet(0, {9})));
    stream.feed(makeRtp(26, 4, 3600, true, packet(2, {9}))); // offset gap: broken frame
    stream.feed(makeRtp(26, 5, 7200, true, Bytes(5, 0)));    // shorter than the main header
    ASSERT_EQ(stream.sink.frames.size(), 1u);
    const Bytes& jpeg = stream.sink.frames[0].bytes;
    ASSERT_GT(jpeg.size(), 20u);
    EXPECT_EQ(jpeg[0], 0xff);
    EXPECT_EQ(jpeg[1], 0xd8);
    const Bytes dri = {0xff, 0xdd, 0, 4, 0, 4};
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), dri.begin(), dri.end()), jpeg.end());
    const Bytes sof = {0xff, 0xc0, 0, 17, 8, 0, 8, 0, 16, 3, 1, 0x22};
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), sof.begin(), sof.end()), jpeg.end());
    const Bytes tail = {1, 2, 3, 4, 5, 0xff, 0xd9};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), jpeg.end() - 7));
}

} // namespace
} // namespace rtsp
