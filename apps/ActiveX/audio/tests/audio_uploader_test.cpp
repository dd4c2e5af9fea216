// The talk-back uploaders against the stand-in camera's talk-back endpoint, which decodes what it
// receives with libavcodec.
#include "apps/ActiveX/audio/audio_uploader.h"

#include "apps/ActiveX/audio/tests/talkback_round_trip.h"
#include "apps/ActiveX/audio/tests/test_signals.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/talkback_receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using simcam::TalkbackBehaviour;
using simcam::TalkbackSession;

constexpr const char* kPath = "/audio/transmit.cgi";

std::string expectedHead(const char* xCodec)
{
    return std::string("POST /audio/transmit.cgi HTTP/1.1\r\n") +
           "Cache-Control: no-cache\r\n"
           "Content-Length: 32767\r\n"
           "Content-Type: application/x-audio-tunneled\r\n"
           "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n"
           "Pragma: no-cache\r\n"
           "x-Codec: " +
           xCodec + "\r\n\r\n";
}

// The camera's decoding against the station's own round trip.
void expectSameSound(const TalkbackCodec& codec, const std::vector<int16_t>& camera,
                     const std::vector<int16_t>& ours)
{
    size_t where = 0;
    EXPECT_TRUE(sameTalkbackSound(codec, camera, ours, where))
        << "sample " << where << " of " << ours.size() << " (the camera decoded " << camera.size() << ")";
}

class AudioUploaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camera_.start(0, 4096)); }

    template <typename Uploader> bool connect(Uploader& uploader, int codecIndex, uint16_t port = 0)
    {
        return uploader.connect("127.0.0.1", port ? port : camera_.port(), kPath, codecIndex);
    }
    bool sendFrames(AudioUploader2& uploader, const std::vector<int16_t>& pcm, size_t frameBytes)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
        for (size_t offset = 0; offset < pcm.size() * 2; offset += frameBytes)
            if (!uploader.sendFrame(bytes + offset,
                                    static_cast<int32_t>(std::min(frameBytes, pcm.size() * 2 - offset))))
                return false;
        return true;
    }
    bool waitForPackets(size_t session, size_t count)
    {
        return talkback_.waitFor([&](const std::vector<TalkbackSession>& sessions) {
            return sessions.size() > session && sessions[session].packets.size() >= count;
        });
    }

    simcam::HttpServer camera_;
    simcam::TalkbackReceiver talkback_{camera_};
};

TEST_F(AudioUploaderTest, EachCodecIndexSendsItsHeadAndOnePacketPerFrameTheCameraDecodes)
{
    const std::vector<int16_t> host = makeNoise(8000, 0.4, 9000, 3);
    for (int index = 0; index < kTalkbackCodecCount; ++index) {
        const TalkbackCodec& codec = *talkbackCodec(index);
        SCOPED_TRACE(codec.xCodec);
        auto uploader = AudioUploader2::create();
        ASSERT_TRUE(connect(*uploader, index));
        ASSERT_TRUE(uploader->start());
        ASSERT_TRUE(sendFrames(*uploader, host, 320));
        const size_t frames = host.size() / 160;
        ASSERT_TRUE(waitForPackets(static_cast<size_t>(index), frames));
        uploader->disconnect();

        const TalkbackSession session = talkback_.sessions()[static_cast<size_t>(index)];
        EXPECT_EQ(session.head, expectedHead(codec.xCodec));
        if (index == 0) {
            EXPECT_EQ(session.head.size(), 202u);
        }
        EXPECT_EQ(session.error, "");
        ASSERT_EQ(session.packets.size(), frames) << "the host-fed uploader sends no last packet";
        for (size_t i = 0; i < frames; ++i) {
            const simcam::TalkbackPacket& packet = session.packets[i];
            ASSERT_EQ(packet.channel, 0);
            ASSERT_EQ(packet.version, 2);
            ASSERT_EQ(packet.payloadType, codec.payloadType);
            ASSERT_TRUE(packet.marker);
            ASSERT_EQ(packet.sequence, i + 1);
            ASSERT_EQ(packet.timestamp, 16160 + 160 * i);
            ASSERT_EQ(packet.ssrc, 0u);
            ASSERT_EQ(packet.payloadBytes, static_cast<size_t>(codec.codedBytes));
            ASSERT_EQ(packet.length, 12 + codec.codedBytes);
        }
        expectSameSound(codec, session.pcm,
                        talkbackRoundTrip(codec, codec.captureRate == 16000 ? raisedTo16kHz(host) : host));
    }
}

TEST_F(AudioUploaderTest, HostPcmInBlocksOfAnySizeIsGatheredIntoWholeFrames)
{
    const std::vector<int16_t> host = makeNoise(8000, 0.4, 9000, 5);
    auto uploader = AudioUploader2::create();
    ASSERT_TRUE(connect(*uploader, 2));
    // Blocks of 50 and then 1000 bytes: a frame may begin in one block and end in another.
    const std::vector<int16_t> first(host.begin(), host.begin() + 1000);
    const std::vector<int16_t> rest(host.begin() + 1000, host.end());
    ASSERT_TRUE(sendFrames(*uploader, first, 50));
    ASSERT_TRUE(sendFrames(*uploader, rest, 1000));
    ASSERT_TRUE(waitForPackets(0, host.size() / 160));
    uploader->disconnect();
    const TalkbackCodec& codec = *talkbackCodec(2);
    expectSameSound(codec, talkback_.sessions()[0].pcm, talkbackRoundTrip(codec, host));
}

TEST_F(AudioUploaderTest, ConnectingTwiceSendsOneHeadAndAFrameWithoutDataSendsNothing)
{
    auto uploader = AudioUploader2::create();
    EXPECT_FALSE(uploader->sendFrame(reinterpret_cast<const uint8_t*>("\1\2\3\4"), 4)) << "not connected";
    ASSERT_TRUE(connect(*uploader, 0));
    ASSERT_TRUE(connect(*uploader, 1));
    EXPECT_TRUE(uploader->sendFrame(nullptr, 320));
    EXPECT_TRUE(uploader->sendFrame(reinterpret_cast<const uint8_t*>("\1\2"), 0));
    const std::vector<int16_t> frame(160, 1000);
    EXPECT_TRUE(uploader->sendFrame(reinterpret_cast<const uint8_t*>(frame.data()), 320));
    ASSERT_TRUE(waitForPackets(0, 1));
    uploader->disconnect();
    const std::vector<TalkbackSession> sessions = talkback_.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].codec, "G711A");
    EXPECT_EQ(sessions[0].packets.size(), 1u);
}

TEST_F(AudioUploaderTest, ConnectReportsAnUnknownCodecAndAnUnreachableCamera)
{
    auto uploader = AudioUploader2::create();
    EXPECT_FALSE(connect(*uploader, 9));
    EXPECT_EQ(uploader->getError(), AudioUploader2::kInternalError);
    EXPECT_TRUE(talkback_.sessions().empty()) << "no head for an unknown codec";

    uint16_t closedPort = 0;
    {
        simcam::HttpServer gone;
        ASSERT_TRUE(gone.start());
        closedPort = gone.port();
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connect(*uploader, 0, closedPort));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_EQ(uploader->getError(), AudioUploader2::kPostFailed);
    EXPECT_FALSE(uploader->isConnected());
}

TEST_F(AudioUploaderTest, ACameraThatStopsReadingOrClosesGivesError4AndTheStationGoesOn)
{
    for (const TalkbackBehaviour behaviour : {TalkbackBehaviour::StopReading, TalkbackBehaviour::Close}) {
        SCOPED_TRACE(behaviour == TalkbackBehaviour::Close ? "closes" : "stops reading");
        talkback_.setBehaviour(behaviour);
        auto uploader = AudioUploader2::create();
        ASSERT_TRUE(connect(*uploader, 0));
        const std::vector<int16_t> frame(160, 500);
        bool sent = true;
        testing::internal::CaptureStderr();
        for (int i = 0; i < 100000 && sent; ++i)
            sent = uploader->sendFrame(reinterpret_cast<const uint8_t*>(frame.data()), 320);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot post audio to server."),
                  std::string::npos);
        EXPECT_FALSE(sent);
        EXPECT_EQ(uploader->getError(), AudioUploader2::kPostFailed);
        EXPECT_TRUE(uploader->disconnect());
    }
}

TEST_F(AudioUploaderTest, TheMicrophoneUploaderSendsTheMicrophoneAtTheCodecsRateAndALastEmptyPacket)
{
    TempFolder folder;
    AlsaTestConfig alsa(folder.root());
    for (const int index : {0, 6}) {
        const TalkbackCodec& codec = *talkbackCodec(index);
        SCOPED_TRACE(codec.xCodec);
        const std::vector<int16_t> microphone = makeNoise(codec.captureRate, 0.3, 9000, 7);
        writeFile(folder.path("mic.raw"),
                  std::string(reinterpret_cast<const char*>(microphone.data()), microphone.size() * 2));
        alsa.use(AlsaTestConfig::capture("microphone", folder.path("mic.raw")));
        const size_t session = talkback_.sessions().size();
        auto uploader = KLV::AudioUploader::create();
        ASSERT_TRUE(connect(*uploader, index));
        ASSERT_TRUE(uploader->start());
        const size_t frames = microphone.size() / static_cast<size_t>(codec.captureRate / 50);
        ASSERT_TRUE(waitForPackets(session, frames));
        ASSERT_TRUE(uploader->disconnect());
        ASSERT_TRUE(talkback_.waitFor([&](const auto& sessions) { return sessions[session].ended; }));

        const TalkbackSession received = talkback_.sessions()[session];
        const std::vector<int16_t> sent(
            received.pcm.begin(),
            received.pcm.begin() + static_cast<long>(std::min(received.pcm.size(), microphone.size())));
        expectSameSound(codec, sent, talkbackRoundTrip(codec, microphone));
        const simcam::TalkbackPacket& last = received.packets.back();
        const simcam::TalkbackPacket& beforeLast = received.packets[received.packets.size() - 2];
        EXPECT_EQ(last.length, 12) << "16 bytes with the prefix";
        EXPECT_EQ(last.payloadBytes, 0u);
        EXPECT_EQ(last.sequence, beforeLast.sequence + 1);
        EXPECT_EQ(last.timestamp, beforeLast.timestamp + 160);
    }
}

TEST(TalkbackPacketTest, PacketsAreLaidOutForTheInterleavedStream)
{
    KLV::RTPMaker maker(9);
    KLV::RTPPacket packet;
    const uint8_t payload[3] = {0xA1, 0xB2, 0xC3};
    ASSERT_TRUE(maker.makePacket(true, payload, 3, true, packet));
    const std::vector<uint8_t> expected = {'$',  0,    0, 15, 0x80, 0x89, 0,    1,    0,   0,
                                           0x3F, 0x20, 0, 0,  0,    0,    0xA1, 0xB2, 0xC3};
    EXPECT_EQ(std::vector<uint8_t>(packet.getBuffer(), packet.getBuffer() + packet.getSize()), expected);
    EXPECT_EQ(packet.describe(),
              "Debug tunneled RTP packet info:\n>> Packet Size: 19\n>> Tunneled Header Size: 4\n"
              ">> RTP Header Size: 12\n>> RTP Marker: set\n>> RTP Seq No.: 1\n>> RTP Timestamp: 16160\n");
    ASSERT_TRUE(maker.makePacket(false, payload, 3, false, packet));
    EXPECT_EQ(packet.getSize(), 15);
    EXPECT_EQ(packet.getSeq(), 2);
    EXPECT_EQ(packet.getTimestamp(), 16320u);
    EXPECT_FALSE(packet.getMarker());
    EXPECT_FALSE(maker.makePacket(true, payload, 0, true, packet)) << "payload without length";
    EXPECT_FALSE(maker.makePacket(true, nullptr, 3, true, packet)) << "length without payload";
}

TEST(TalkbackRingTest, KeepsTheNewest255Slots)
{
    auto uploader = AudioUploader2::create();
    EXPECT_EQ(uploader->popRing(), nullptr);
    EXPECT_FALSE(uploader->pushRing(nullptr, 0, 0, 0, 0));
    EXPECT_FALSE(uploader->pushRing(nullptr, TemporalData::kCapacity + 1, 0, 0, 0));
    for (int32_t i = 0; i < 300; ++i) {
        const int32_t value = i;
        ASSERT_TRUE(uploader->pushRing(reinterpret_cast<const uint8_t*>(&value), 4, i, -i, 1));
    }
    EXPECT_EQ(uploader->ringCount(), 255);
    const TemporalData* oldest = uploader->popRing();
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->stamp1, 45);
    int32_t value = 0;
    std::memcpy(&value, oldest->data.get(), 4);
    EXPECT_EQ(value, 45);
    ASSERT_TRUE(uploader->pushRing(nullptr, 8, 0, 0, 0));
    uploader->clearRing();
    EXPECT_EQ(uploader->ringCount(), 0);
    EXPECT_EQ(uploader->popRing(), nullptr);
}

} // namespace
