#include "shared/base64.h"
#include "tools/simcam/auth.h"
#include "tools/simcam/rtsp_message.h"
#include "tools/simcam/server.h"
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace simcam {
namespace {

using testing::RawRtspClient;

constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "s3cret";

class SimcamRtspTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        CameraConfig open;
        open.path = "open";
        open.width = 160;
        open.height = 120;
        open.audio = AudioCodec::Pcmu;
        open.events = true;
        ASSERT_TRUE(server_.addCamera(open, error)) << error;
        for (auto [path, mode] :
             {std::pair{"basic", AuthMode::Basic}, std::pair{"digest", AuthMode::Digest}}) {
            CameraConfig locked = open;
            locked.path = path;
            locked.auth = mode;
            locked.user = kUser;
            locked.password = kPassword;
            ASSERT_TRUE(server_.addCamera(locked, error)) << error;
        }
        CameraConfig scripted = open;
        scripted.path = "scripted";
        for (const char* name : {"First", "Second"}) {
            EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
            setEventName(record, name);
            scripted.eventScript.push_back({scripted.eventScript.empty() ? 50 : 100, record});
        }
        scripted.eventScriptPeriodMs = 200;
        ASSERT_TRUE(server_.addCamera(scripted, error)) << error;
        ASSERT_TRUE(server_.start(error)) << error;
    }

    std::string url(const std::string& path) { return server_.url(path); }

    std::string playInterleaved(RawRtspClient& client, const std::string& path, int track, int channel)
    {
        const auto session = client.playInterleaved(url(path), track, channel);
        EXPECT_TRUE(session.has_value());
        return session.value_or("");
    }

    Server server_;
};

std::map<std::string, std::string> challengeFields(const std::string& header)
{
    std::map<std::string, std::string> fields;
    size_t at = header.find(' ');
    while (at != std::string::npos) {
        const size_t equals = header.find("=\"", at);
        if (equals == std::string::npos)
            break;
        const size_t close = header.find('"', equals + 2);
        std::string key = header.substr(at + 1, equals - at - 1);
        key.erase(0, key.find_first_not_of(" ,"));
        fields[key] = header.substr(equals + 2, close - equals - 2);
        at = header.find(',', close);
    }
    return fields;
}

std::string digestHeader(const std::string& challenge, const std::string& password, const std::string& uri,
                         bool qop)
{
    auto fields = challengeFields(challenge);
    const std::string ha1 = md5Hex(std::string(kUser) + ":" + fields["realm"] + ":" + password);
    const std::string ha2 = md5Hex("DESCRIBE:" + uri);
    std::string header = "Authorization: Digest username=\"" + std::string(kUser) + "\", realm=\"" +
                         fields["realm"] + "\", nonce=\"" + fields["nonce"] + "\", uri=\"" + uri + "\", ";
    if (qop)
        return header + "qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"" +
               md5Hex(ha1 + ":" + fields["nonce"] + ":00000001:0a4f113b:auth:" + ha2) + "\"";
    return header + "response=\"" + md5Hex(ha1 + ":" + fields["nonce"] + ":" + ha2) + "\"";
}

std::string basic(const std::string& credentials)
{
    const std::unique_ptr<char[]> encoded(
        base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size()));
    return "Authorization: Basic " + std::string(encoded.get());
}

TEST_F(SimcamRtspTest, AuthenticationRefusesMissingAndWrongCredentials)
{
    struct Case {
        const char* label;
        const char* path;
        // Builds the Authorization header from the 401 challenge ("" sends none).
        std::function<std::string(const std::string& challenge, const std::string& uri)> authorization;
        int expected;
    };
    const Case cases[] = {
        {"basic, none", "basic", [](auto&, auto&) { return std::string(); }, 401},
        {"basic, wrong password", "basic", [&](auto&, auto&) { return basic("viewer:wrong"); }, 401},
        {"basic, right", "basic", [&](auto&, auto&) { return basic("viewer:s3cret"); }, 200},
        {"digest, none", "digest", [](auto&, auto&) { return std::string(); }, 401},
        {"digest, basic offered", "digest", [&](auto&, auto&) { return basic("viewer:s3cret"); }, 401},
        {"digest, wrong password", "digest",
         [](auto& challenge, auto& uri) { return digestHeader(challenge, "wrong", uri, true); }, 401},
        {"digest with qop, right", "digest",
         [](auto& challenge, auto& uri) { return digestHeader(challenge, kPassword, uri, true); }, 200},
        {"digest without qop, right", "digest",
         [](auto& challenge, auto& uri) { return digestHeader(challenge, kPassword, uri, false); }, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawRtspClient client(server_.port());
        ASSERT_TRUE(client.connected());
        const std::string uri = url(c.path);
        const auto challenge = client.request("DESCRIBE", uri);
        ASSERT_TRUE(challenge.has_value());
        ASSERT_EQ(challenge->code, 401);
        const std::string wanted = std::string(c.path) == "basic" ? "Basic realm=" : "Digest realm=";
        EXPECT_EQ(challenge->header("WWW-Authenticate").rfind(wanted, 0), 0u);

        const std::string authorization = c.authorization(challenge->header("WWW-Authenticate"), uri);
        const auto reply = client.request("DESCRIBE", uri,
                                          authorization.empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{authorization});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->code, c.expected);
        EXPECT_EQ(reply->body.find("m=video") != std::string::npos, c.expected == 200);
    }
}

TEST_F(SimcamRtspTest, ARefusedLoginAnswersEveryDescribeWithAChallengeAndCountsThem)
{
    struct Case {
        const char* path;
        const char* challenge;
        // The right Authorization header for the 401 challenge.
        std::function<std::string(const std::string& challenge, const std::string& uri)> authorization;
    };
    const Case cases[] = {
        {"basic", "Basic realm=", [](auto&, auto&) { return basic("viewer:s3cret"); }},
        {"digest", "Digest realm=",
         [](auto& challenge, auto& uri) { return digestHeader(challenge, kPassword, uri, true); }},
        {"open", "Basic realm=", [](auto&, auto&) { return basic("viewer:s3cret"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(server_.setFault(c.path, Fault::RefuseLogin, true));
        RawRtspClient client(server_.port());
        const std::string uri = url(c.path);
        const auto challenge = client.request("DESCRIBE", uri);
        ASSERT_TRUE(challenge.has_value());
        EXPECT_EQ(challenge->code, 401);
        EXPECT_EQ(challenge->header("WWW-Authenticate").rfind(c.challenge, 0), 0u);
        const std::string authorization = c.authorization(challenge->header("WWW-Authenticate"), uri);
        const auto refused = client.request("DESCRIBE", uri, {authorization});
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->code, 401);
        EXPECT_EQ(server_.describeCount(c.path), (DescribeCount{2, 1}));

        server_.setFault(c.path, Fault::RefuseLogin, false);
        const auto taken = client.request("DESCRIBE", uri, {authorization});
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->code, 200);
        EXPECT_EQ(server_.describeCount(c.path), (DescribeCount{3, 2}));
    }
    EXPECT_EQ(server_.describeCount("scripted"), DescribeCount{});
    EXPECT_EQ(server_.describeCount("nowhere"), DescribeCount{});
    EXPECT_EQ(parseFault("refuse-login"), Fault::RefuseLogin);
}

TEST_F(SimcamRtspTest, EventStreamCarriesRecordsOnDemand)
{
    RawRtspClient client(server_.port());
    const auto describe = client.request("DESCRIBE", url("open"));
    ASSERT_TRUE(describe && describe->code == 200);
    EXPECT_NE(describe->body.find("m=event 0 RTP/AVP 98\r\na=rtpmap:98 EVET/1000\r\na=control:trackID=2\r\n"),
              std::string::npos)
        << describe->body;
    playInterleaved(client, "open", 2, 4);

    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    record.SWInputSource = static_cast<int32_t>(EventSource::Motion);
    record.SWInputChannel = 1;
    record.SWInputStatus = '1';
    record.Timestamp = 1236262029;
    setEventName(record, "Hall");
    ASSERT_TRUE(server_.sendEvent("open", record));

    const auto frame = client.readFrame(3000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->channel, 4);
    ASSERT_EQ(frame->payload.size(), 12 + sizeof(EventRecord));
    EXPECT_EQ(frame->payload[1], 0x80 | 98); // marker, payload type
    EXPECT_EQ(std::memcmp(frame->payload.data() + 12, &record, sizeof record), 0);
}

TEST_F(SimcamRtspTest, EventScriptRepeatsInOrderWithTimes)
{
    RawRtspClient client(server_.port());
    playInterleaved(client, "scripted", 2, 4);
    std::vector<std::string> names;
    while (names.size() < 4) {
        const auto frame = client.readFrame(2000);
        ASSERT_TRUE(frame.has_value());
        if (frame->channel != 4)
            continue;
        ASSERT_EQ(frame->payload.size(), 12 + sizeof(EventRecord));
        EventRecord record;
        std::memcpy(&record, frame->payload.data() + 12, sizeof record);
        EXPECT_NEAR(record.Timestamp, static_cast<double>(std::time(nullptr)), 5.0);
        names.emplace_back(eventName(record));
    }
    const bool firstLeads = names[0] == "First";
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], (i % 2 == 0) == firstLeads ? "First" : "Second");
}

TEST_F(SimcamRtspTest, SenderReportsFollowTheStream)
{
    RawRtspClient client(server_.port());
    const auto setup = client.request("SETUP", url("open") + "/trackID=1",
                                      {"Transport: RTP/AVP/TCP;unicast;interleaved=2-3"});
    ASSERT_TRUE(setup && setup->code == 200);
    const std::string transport = setup->header("Transport");
    const uint32_t ssrc =
        static_cast<uint32_t>(std::stoul(transport.substr(transport.find("ssrc=") + 5), nullptr, 16));
    const std::string session = setup->header("Session").substr(0, setup->header("Session").find(';'));
    ASSERT_TRUE(client.request("PLAY", url("open"), {"Session: " + session}));

    std::optional<testing::SenderReport> report;
    while (!report) {
        const auto frame = client.readFrame(3000);
        ASSERT_TRUE(frame.has_value());
        if (frame->channel == 3)
            report = testing::parseSenderReport(frame->payload);
    }
    EXPECT_EQ(report->ssrc, ssrc);
    EXPECT_NEAR(static_cast<double>(report->wallClockUs) / 1e6, static_cast<double>(std::time(nullptr)), 5.0);
    EXPECT_GT(report->packets, 0u);
}

TEST_F(SimcamRtspTest, RefusedPlayAndTransportsAndStalledAnswers)
{
    RawRtspClient client(server_.port());
    const auto setup = client.request("SETUP", url("open") + "/trackID=0",
                                      {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
    ASSERT_TRUE(setup && setup->code == 200);
    const std::string session =
        "Session: " + setup->header("Session").substr(0, setup->header("Session").find(';'));

    ASSERT_TRUE(server_.setFault("open", Fault::RefusePlay, true));
    auto play = client.request("PLAY", url("open"), {session});
    ASSERT_TRUE(play.has_value());
    EXPECT_EQ(play->code, 453);

    // A camera refusing one transport takes the other.
    for (const Fault refused : {Fault::RefuseUdp, Fault::RefuseTcp}) {
        ASSERT_TRUE(server_.setFault("open", refused, true));
        const auto udp = client.request("SETUP", url("open") + "/trackID=1",
                                        {session, "Transport: RTP/AVP;unicast;client_port=40000-40001"});
        ASSERT_TRUE(udp.has_value());
        EXPECT_EQ(udp->code, refused == Fault::RefuseUdp ? 461 : 200);
        const auto interleaved = client.request("SETUP", url("open") + "/trackID=1",
                                                {session, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3"});
        ASSERT_TRUE(interleaved.has_value());
        EXPECT_EQ(interleaved->code, refused == Fault::RefuseTcp ? 461 : 200);
        server_.setFault("open", refused, false);
    }

    ASSERT_TRUE(server_.setFault("open", Fault::StallAnswers, true));
    EXPECT_FALSE(client.request("OPTIONS", url("open"), {}, 300).has_value());
    server_.setFault("open", Fault::StallAnswers, false);
    server_.setFault("open", Fault::RefusePlay, false);
    play = client.request("PLAY", url("open"), {session});
    ASSERT_TRUE(play.has_value());
    EXPECT_EQ(play->code, 200);
    EXPECT_NE(play->header("RTP-Info").find("trackID=0;seq="), std::string::npos);
}

TEST_F(SimcamRtspTest, AMissingPathIsNotFoundUntilItAppearsAndEveryRequestIsCounted)
{
    RawRtspClient client(server_.port());
    ASSERT_TRUE(server_.setFault("open", Fault::PathMissing, true));
    auto describe = client.request("DESCRIBE", url("open"), {"Accept: application/sdp"});
    ASSERT_TRUE(describe.has_value());
    EXPECT_EQ(describe->code, 404);
    server_.setFault("open", Fault::PathMissing, false);
    describe = client.request("DESCRIBE", url("open"), {"Accept: application/sdp"});
    ASSERT_TRUE(describe.has_value());
    EXPECT_EQ(describe->code, 200);
    EXPECT_EQ(server_.requestCount("open"), 2u);
    EXPECT_EQ(server_.requestCount("basic"), 0u);
    EXPECT_EQ(server_.requestCount("nowhere"), 0u);
}

// The RTP time stamp of the next well-formed packet on interleaved channel 0.
std::optional<uint32_t> nextVideoTimestamp(RawRtspClient& client)
{
    while (const auto frame = client.readFrame(2000))
        if (frame->channel == 0 && frame->payload.size() >= 12 && frame->payload[0] == 0x80)
            return uint32_t(frame->payload[4]) << 24 | uint32_t(frame->payload[5]) << 16 |
                   uint32_t(frame->payload[6]) << 8 | frame->payload[7];
    return std::nullopt;
}

TEST_F(SimcamRtspTest, TimeStampsJumpBackWhenTold)
{
    RawRtspClient client(server_.port());
    playInterleaved(client, "open", 0, 0);
    const auto before = nextVideoTimestamp(client);
    ASSERT_TRUE(before.has_value());
    server_.setFault("open", Fault::JumpTimestampsBack, true);
    // Within a few frames the time stamps run about 10 s behind.
    bool jumped = false;
    for (int i = 0; i < 100 && !jumped; ++i) {
        const auto after = nextVideoTimestamp(client);
        ASSERT_TRUE(after.has_value());
        const int32_t moved = static_cast<int32_t>(*after - *before);
        jumped = moved < -9 * 90000 && moved > -11 * 90000;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(parseFault("jump-timestamps-back"), Fault::JumpTimestampsBack);
}

TEST_F(SimcamRtspTest, PacketFaultsShowOnTheWire)
{
    RawRtspClient client(server_.port());
    playInterleaved(client, "open", 0, 0);
    const auto before = nextVideoTimestamp(client);
    ASSERT_TRUE(before.has_value());

    server_.setFault("open", Fault::JumpTimestamps, true);
    server_.setFault("open", Fault::ShortPackets, true);
    server_.setFault("open", Fault::MalformedPackets, true);
    bool sawShort = false;
    bool sawMalformed = false;
    std::optional<uint32_t> jumped;
    for (int i = 0; i < 200 && !(sawShort && sawMalformed && jumped); ++i) {
        const auto frame = client.readFrame(2000);
        ASSERT_TRUE(frame.has_value());
        if (frame->channel != 0)
            continue;
        sawShort |= frame->payload.size() == 5;
        sawMalformed |= frame->payload.size() >= 1 && (frame->payload[0] >> 6) != 2;
        // Packets after the first short one were all stamped after the jump.
        if (sawShort && frame->payload.size() >= 12 && frame->payload[0] == 0x80 && !jumped)
            jumped = uint32_t(frame->payload[4]) << 24 | uint32_t(frame->payload[5]) << 16 |
                     uint32_t(frame->payload[6]) << 8 | frame->payload[7];
    }
    EXPECT_TRUE(sawShort);
    EXPECT_TRUE(sawMalformed);
    ASSERT_TRUE(jumped.has_value());
    EXPECT_GE(static_cast<uint32_t>(*jumped - *before), 10u * 90000);

    server_.setFault("open", Fault::StopSending, true);
    while (client.readFrame(300)) {
        // Drains what was sent before the fault.
    }
    EXPECT_FALSE(client.readFrame(500).has_value());
}

// The RTP sequence number of the next packet on channel; empty on time-out.
std::optional<uint16_t> nextSequenceNumber(RawRtspClient& client, uint8_t channel, int timeoutMs)
{
    while (const auto frame = client.readFrame(timeoutMs))
        if (frame->channel == channel && frame->payload.size() >= 12 && (frame->payload[0] >> 6) == 2)
            return uint16_t(frame->payload[2] << 8 | frame->payload[3]);
    return std::nullopt;
}

// A lost medium is lost on its way: its packets stop, each taking its sequence number, while the
// camera's other medium goes on.
TEST_F(SimcamRtspTest, ALostMediumLosesItsPacketsAloneWithTheirSequenceNumbers)
{
    const std::pair<Fault, int> cases[] = {{Fault::LoseVideo, 0}, {Fault::LoseAudio, 1}};
    for (const auto& [fault, lostTrack] : cases) {
        SCOPED_TRACE(lostTrack == 0 ? "video lost" : "audio lost");
        RawRtspClient lost(server_.port());
        RawRtspClient kept(server_.port());
        playInterleaved(lost, "open", lostTrack, 0);
        playInterleaved(kept, "open", 1 - lostTrack, 0);
        ASSERT_TRUE(nextSequenceNumber(lost, 0, 2000));
        ASSERT_TRUE(server_.setFault("open", fault, true));
        // What was sent before the fault drains within a few packets, then nothing comes.
        std::optional<uint16_t> before;
        int drained = 0;
        for (; drained < 20; ++drained) {
            const auto next = nextSequenceNumber(lost, 0, 300);
            if (!next)
                break;
            before = next;
        }
        ASSERT_LT(drained, 20) << "the lost medium's packets go on";
        ASSERT_TRUE(before);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(nextSequenceNumber(kept, 0, 2000)) << "the other medium goes on";
        ASSERT_TRUE(server_.setFault("open", fault, false));
        const auto after = nextSequenceNumber(lost, 0, 2000);
        ASSERT_TRUE(after);
        EXPECT_GT(uint16_t(*after - *before), 2) << "the lost packets took their sequence numbers";
    }
    EXPECT_EQ(parseFault("lose-video"), Fault::LoseVideo);
    EXPECT_EQ(parseFault("lose-audio"), Fault::LoseAudio);
}

TEST_F(SimcamRtspTest, MalformedRequestsCloseTheConnection)
{
    const std::string cases[] = {
        "garbage without a version\r\n\r\n",
        "DESCRIBE rtsp://127.0.0.1/open RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 99999999\r\n\r\n",
        "DESCRIBE rtsp://127.0.0.1/open RTSP/1.0\r\nX: " + std::string(20000, 'a'),
    };
    for (const std::string& request : cases) {
        RawRtspClient client(server_.port());
        ASSERT_TRUE(client.sendRaw(request));
        EXPECT_TRUE(client.closedByPeer(2000)) << request.substr(0, 40);
    }
    RawRtspClient client(server_.port());
    const auto describe = client.request("DESCRIBE", url("open"));
    ASSERT_TRUE(describe.has_value());
    EXPECT_EQ(describe->code, 200);
}

} // namespace
} // namespace simcam
