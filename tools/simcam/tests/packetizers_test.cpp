/*
 * Checks the RTP packetizers made by makeVideoPacketizer, using hand-built frames or frames from
 * VideoEncoder. The packetize helper collects each payload and marker the packetizer hands to its
 * callback. Each test then strips the per-codec payload headers, rebuilds the original bytes to
 * show that nothing is lost or reordered, and checks the header bits, the kMaxPayload cap and that
 * the marker is set only on a frame's last packet.
 */
#include "tools/simcam/packetizers.h"
#include "tools/simcam/test_picture.h"
#include "tools/simcam/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace simcam {
namespace {

struct Packet {
    std::vector<uint8_t> payload;
    bool marker;
};

// Copies each payload span into owned bytes, so the result does not depend on the buffer the span
// views.
std::vector<Packet> packetize(Packetizer& packetizer, const std::vector<uint8_t>& frame, bool keyFrame)
{
    std::vector<Packet> packets;
    packetizer.packetize(frame, keyFrame, [&](std::span<const uint8_t> payload, bool marker) {
        packets.push_back({{payload.begin(), payload.end()}, marker});
    });
    return packets;
}

TEST(SimcamPacketizerTest, H264SendsSmallUnitsWholeAndFragmentsLargeOnes)
{
    // Parameter sets in start-code form with 4-byte start codes; a key frame must send them first
    // as two packets with the start codes removed.
    const std::vector<uint8_t> headers = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE};
    std::vector<uint8_t> idr(3000);
    for (size_t i = 0; i < idr.size(); ++i)
        idr[i] = static_cast<uint8_t>(1 + i % 200); // no start code inside
    // 0x65 is the unit header: NRI bits 0x60 and type 5, which each fragment's indicator and
    // header must carry.
    idr[0] = 0x65;
    // The frame uses a 3-byte start code while the headers use 4, so both lengths get parsed.
    std::vector<uint8_t> frame = {0, 0, 1};
    frame.insert(frame.end(), idr.begin(), idr.end());

    auto packetizer = makeVideoPacketizer(VideoCodec::H264, headers);
    const auto packets = packetize(*packetizer, frame, true);
    // At least five packets: how many fragments 3000 bytes need depends on kMaxPayload.
    ASSERT_GE(packets.size(), 5u); // SPS, PPS, three fragments
    EXPECT_EQ(packets[0].payload, std::vector<uint8_t>({0x67, 0x42, 0xC0, 0x1E}));
    EXPECT_EQ(packets[1].payload, std::vector<uint8_t>({0x68, 0xCE}));

    // Each fragment replaces the unit header with its own two bytes, so the rebuild starts from
    // the header and appends what follows byte two of each fragment.
    std::vector<uint8_t> rebuilt = {0x65};
    for (size_t i = 2; i < packets.size(); ++i) {
        const auto& p = packets[i].payload;
        ASSERT_LE(p.size(), kMaxPayload);
        EXPECT_EQ(p[0], 0x60 | 28) << i;                        // NRI kept, FU-A
        EXPECT_EQ(p[1] & 0x1F, 5) << i;                         // original type
        EXPECT_EQ((p[1] & 0x80) != 0, i == 2) << i;             // start bit
        EXPECT_EQ((p[1] & 0x40) != 0, i + 1 == packets.size()); // end bit
        EXPECT_EQ(packets[i].marker, i + 1 == packets.size());
        rebuilt.insert(rebuilt.end(), p.begin() + 2, p.end());
    }
    EXPECT_EQ(rebuilt, idr);
    EXPECT_FALSE(packets[0].marker || packets[1].marker);

    // A frame that is not a key frame goes without the parameter sets.
    EXPECT_EQ(packetize(*packetizer, {0, 0, 1, 0x41, 0x9A}, false).size(), 1u);
}

TEST(SimcamPacketizerTest, H264PicturesAreCutIntoTheSlicesAsked)
{
    for (const int slices : {1, 4, 8}) {
        SCOPED_TRACE(slices);
        std::string error;
        // index == 0 forces the first picture to be a key picture; a slice count of 1, 4 or 8 must
        // come out as that many slice units per picture.
        auto encoder = VideoEncoder::open(VideoCodec::H264, 320, 240, 25, slices, 0, error);
        ASSERT_NE(encoder, nullptr) << error;
        auto packetizer = makeVideoPacketizer(VideoCodec::H264, encoder->headers());
        TestPicture picture(320, 240);
        for (int64_t index = 0; index < 3; ++index) {
            picture.draw(index, 0);
            ASSERT_TRUE(encoder->encode(picture, index, index == 0));
            // Slice units are types 1 and 5; a fragmented unit is counted once, at the fragment
            // with the start bit.
            int sliceUnits = 0;
            const auto packets = packetize(*packetizer, encoder->frame(), encoder->keyFrame());
            for (const Packet& packet : packets) {
                int type = packet.payload[0] & 0x1F;
                if (type == 28) // a fragment: the unit's type, counted at its first piece
                    type = (packet.payload[1] & 0x80) ? packet.payload[1] & 0x1F : 0;
                sliceUnits += type == 1 || type == 5 ? 1 : 0;
            }
            EXPECT_EQ(sliceUnits, slices) << "picture " << index;
            EXPECT_TRUE(packets.back().marker);
        }
    }
}

TEST(SimcamPacketizerTest, H263LeavesOutThePictureStartCodeZeros)
{
    // An H.263 picture starts with two zero bytes; the payload header's P bit (0x04 in byte 0)
    // says they were left out, which is why the rebuild starts with {0, 0}.
    std::vector<uint8_t> frame = {0, 0, 0x80, 0x02};
    // 3000 bytes in all, expected to need exactly three packets.
    frame.resize(3000, 0x55);
    auto packetizer = makeVideoPacketizer(VideoCodec::H263, {});
    const auto packets = packetize(*packetizer, frame, true);
    ASSERT_EQ(packets.size(), 3u);
    std::vector<uint8_t> rebuilt = {0, 0};
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].payload[0], i == 0 ? 0x04 : 0x00); // P bit on the first only
        EXPECT_EQ(packets[i].payload[1], 0);
        EXPECT_EQ(packets[i].marker, i == 2);
        rebuilt.insert(rebuilt.end(), packets[i].payload.begin() + 2, packets[i].payload.end());
    }
    EXPECT_EQ(rebuilt, frame);
}

TEST(SimcamPacketizerTest, JpegCarriesTablesOnceAndTheScanInOrder)
{
    std::string error;
    auto encoder = VideoEncoder::open(VideoCodec::Jpeg, 320, 240, 10, 1, 0, error);
    ASSERT_TRUE(encoder) << error;
    TestPicture picture(320, 240);
    picture.draw(7, 0);
    ASSERT_TRUE(encoder->encode(picture, 7, true));
    const std::vector<uint8_t>& jpeg = encoder->frame();

    auto packetizer = makeVideoPacketizer(VideoCodec::Jpeg, {});
    const auto packets = packetize(*packetizer, jpeg, true);
    ASSERT_GT(packets.size(), 1u);
    std::vector<uint8_t> scan;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i].payload;
        // A 24-bit big-endian fragment offset in bytes 1 to 3 must equal the scan bytes gathered
        // so far, so fragments come in order with no gap or overlap.
        const size_t offset = size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        EXPECT_EQ(offset, scan.size()) << i;
        EXPECT_EQ(p[4], 1);   // 4:2:0
        EXPECT_EQ(p[5], 255); // tables in-band
        // Width and height are sent in units of 8 pixels: 320/8 = 40 and 240/8 = 30.
        EXPECT_EQ(p[6], 320 / 8);
        EXPECT_EQ(p[7], 240 / 8);
        size_t header = 8;
        if (i == 0) {
            // Only the first packet has the 4-byte table header, whose length 128 is read from its
            // low byte; its payload data starts at 8 + 4 + 128 = 140.
            EXPECT_EQ(p[11], 128); // two 64-byte tables
            header += 4 + 128;
        }
        scan.insert(scan.end(), p.begin() + static_cast<ptrdiff_t>(header), p.end());
        EXPECT_EQ(packets[i].marker, i + 1 == packets.size());
    }
    // The scan is the encoder's entropy-coded data, up to the end-of-image marker.
    ASSERT_GE(jpeg.size(), scan.size() + 2);
    // The gathered scan must match the bytes just before the 2-byte end-of-image marker at the end
    // of the encoder's frame.
    EXPECT_TRUE(std::equal(scan.begin(), scan.end(), jpeg.end() - 2 - static_cast<ptrdiff_t>(scan.size())));
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

} // namespace
} // namespace simcam
