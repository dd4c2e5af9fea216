/*
 * Tests drive TalkbackReceiver through a real HttpServer. Each test connects over TCP to the
 * server's port, sends a POST head carrying an x-Codec header followed by framed packets, then
 * blocks in waitFor until the receiver's sessions match a predicate. It then checks the codec, the
 * decoded PCM or the recorded error. receiver_ is declared after http_, so it is constructed from
 * an existing server and destroyed before it.
 */
#include "tools/simcam/talkback_receiver.h"

#include "platform/net/tcp_connection.h"

#include <gtest/gtest.h>

#include <string>

namespace simcam {
namespace {

const std::string kHead = "POST /audio/transmit.cgi HTTP/1.1\r\nx-Codec: G711U\r\n\r\n";

class TalkbackReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(http_.start()); }
    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
    // returning void.
    std::unique_ptr<platform::net::TcpConnection> post(const std::string& bytes)
    {
        std::string error;
        auto connection = platform::net::TcpConnection::connect("127.0.0.1", http_.port(), error);
        EXPECT_NE(connection, nullptr) << error;
        EXPECT_TRUE(connection->send(bytes.data(), bytes.size(), 1000, error)) << error;
        return connection;
    }

    HttpServer http_;
    TalkbackReceiver receiver_{http_};
};

TEST_F(TalkbackReceiverTest, DecodesPacketsSplitAcrossReadsAndClosesOnAMalformedOne)
{
    // Two u-law packets of four codes each (0xFF is silence, 0x80 and 0x00 the loudest), the second arriving
    // in two parts.
    const std::string packet = std::string("$\0\0\x10", 4) +
                               std::string("\x80\x80\0\1\0\0\x3F\x20\0\0\0\0", 12) +
                               std::string("\xFF\xFF\x80\x00", 4);
    // The first packet and the first 7 bytes of the second go in one send and the rest in a second
    // send, so the receiver must keep a partial packet across reads.
    auto connection = post(kHead + packet + packet.substr(0, 7));
    std::string error;
    ASSERT_TRUE(connection->send(packet.data() + 7, packet.size() - 7, 1000, error));
    // The predicate checks for an empty list before indexing, since it can run before any session
    // exists.
    ASSERT_TRUE(receiver_.waitFor(
        [](const auto& sessions) { return !sessions.empty() && sessions[0].packets.size() == 2; }));
    const TalkbackSession session = receiver_.sessions()[0];
    EXPECT_EQ(session.codec, "G711U");
    EXPECT_EQ(session.pcm, (std::vector<int16_t>{0, 0, 32124, -32124, 0, 0, 32124, -32124}));

    // These four bytes do not begin with the '$' that starts each valid packet here.
    ASSERT_TRUE(connection->send("#bad", 4, 1000, error));
    // No empty check is needed here: the earlier wait already proved a session exists.
    ASSERT_TRUE(receiver_.waitFor([](const auto& sessions) { return sessions[0].ended; }));
    EXPECT_EQ(receiver_.sessions()[0].error, "malformed packet");
}

TEST_F(TalkbackReceiverTest, AnUnknownCodecIsKeptButNotDecoded)
{
    // The packet is still kept in the session's packets, while pcm stays empty and error names the
    // codec.
    auto connection =
        post("POST /audio/transmit.cgi HTTP/1.1\r\nx-Codec: AMR\r\n\r\n" + std::string("$\0\0\x0D", 4) +
             std::string("\x80\x80\0\1\0\0\x3F\x20\0\0\0\0\x11", 13));
    ASSERT_TRUE(receiver_.waitFor(
        [](const auto& sessions) { return !sessions.empty() && !sessions[0].packets.empty(); }));
    const TalkbackSession session = receiver_.sessions()[0];
    EXPECT_EQ(session.error, "no decoder for x-Codec \"AMR\"");
    EXPECT_TRUE(session.pcm.empty());
}

} // namespace
} // namespace simcam
