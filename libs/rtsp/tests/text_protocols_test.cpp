// SDP, URLs, RTSP replies, Transport headers and authentication: the text side of the protocol.
#include "libs/rtsp/authenticator.h"
#include "libs/rtsp/rtsp_message.h"
#include "libs/rtsp/sdp.h"
#include "libs/rtsp/session.h"
#include "libs/rtsp/transport_header.h"
#include "libs/rtsp/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace rtsp {
namespace {

constexpr const char* kCameraSdp = "v=0\r\n"
                                   "o=- 1 1 IN IP4 192.0.2.1\r\n"
                                   "s=camera\r\n"
                                   "c=IN IP4 0.0.0.0\r\n"
                                   "a=control:*\r\n"
                                   "m=video 0 RTP/AVP 96\r\n"
                                   "a=rtpmap:96 H264/90000\r\n"
                                   "a=fmtp:96 packetization-mode=1; profile-level-id=42001e; "
                                   "sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\n"
                                   "a=control:trackID=1\r\n"
                                   "m=audio 0 RTP/AVP 9\r\n"
                                   "a=rtpmap:9 G722/8000/1\r\n"
                                   "a=fmtp:9 bitrate = 56000\r\n"
                                   "a=control:rtsp://192.0.2.1/live/audio\r\n"
                                   "m=audio 0 RTP/AVP 0\n"
                                   "a=control:pcm\n"
                                   "m=event 0 RTP/AVP 107\r\n"
                                   "a=rtpmap:107 EVET/90000\r\n"
                                   "a=control:trackID=3\r\n"
                                   "m=video 5004 RTP/AVP 96\r\n"
                                   "c=IN IP4 239.1.2.3/16\r\n"
                                   "a=rtpmap:96 h264/90000\r\n"
                                   "a=fmtp:96 config=000001B0F5\r\n";

TEST(Sdp, ReadsEveryFieldTheClientUses)
{
    auto sdp = parseSdp(kCameraSdp);
    ASSERT_TRUE(sdp);
    ASSERT_EQ(sdp->media.size(), 5u);
    struct Expected {
        const char* medium;
        const char* codec;
        uint32_t clock;
        uint32_t bitrate;
        const char* control;
    };
    const Expected table[] = {{"video", "H264", 90000, 0, "trackID=1"},
                              {"audio", "G722", 8000, 56000, "rtsp://192.0.2.1/live/audio"},
                              {"audio", "PCMU", 8000, 0, "pcm"}, // static payload type, no rtpmap
                              {"event", "EVET", 90000, 0, "trackID=3"},
                              {"video", "h264", 90000, 0, ""}}; // case kept as written
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sdp->media[i].medium, table[i].medium);
        EXPECT_EQ(sdp->media[i].codecName, table[i].codec);
        EXPECT_EQ(sdp->media[i].clockRate, table[i].clock);
        EXPECT_EQ(sdp->media[i].channels, 1u);
        EXPECT_EQ(sdp->media[i].bitrate(), table[i].bitrate);
        EXPECT_EQ(sdp->media[i].control, table[i].control);
    }
    EXPECT_EQ(sdp->media[0].formatParameter("SPROP-parameter-sets").value_or(""), "Z0IAHpWoKA9k,aM48gA==");
    EXPECT_EQ(sdp->media[4].formatParameter("config").value_or(""), "000001B0F5");
    EXPECT_EQ(sdp->media[4].connectionAddress, "239.1.2.3");
    EXPECT_EQ(sdp->media[4].port, 5004);
    EXPECT_EQ(sdp->control, "*");
}

TEST(Sdp, RejectsTextWithoutMedia)
{
    EXPECT_FALSE(parseSdp(""));
    EXPECT_FALSE(parseSdp("<html>404</html>"));
    EXPECT_FALSE(parseSdp("v=0\r\nm=\r\nm=video\r\n"));
}

TEST(Session, ResolvesControlsAgainstTheBase)
{
    auto session = Session::create(kCameraSdp, "rtsp://192.0.2.1:554/live/");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->controlUrl(), "rtsp://192.0.2.1:554/live/");
    EXPECT_EQ(session->track(0).controlUrl(), "rtsp://192.0.2.1:554/live/trackID=1");
    EXPECT_EQ(session->track(1).controlUrl(), "rtsp://192.0.2.1/live/audio");
    EXPECT_EQ(session->track(2).controlUrl(), "rtsp://192.0.2.1:554/live/pcm");
    EXPECT_EQ(session->track(4).controlUrl(), "rtsp://192.0.2.1:554/live/");
    EXPECT_EQ(resolveControlUrl("rtsp://h/a", "b"), "rtsp://h/a/b");
}

TEST(Url, ParsesHostPortAndPath)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Case table[] = {{"rtsp://10.0.0.5/live.sdp", true, "10.0.0.5", 554, "/live.sdp"},
                          {"rtsp://cam:8554/a/b?x=1", true, "cam", 8554, "/a/b?x=1"},
                          {"rtsp://cam", true, "cam", 554, "/"},
                          {"rtsp://cam:0/x", false, "", 0, ""},
                          {"rtsp://cam:99999/x", false, "", 0, ""},
                          {"rtsp://user:pw@cam/x", false, "", 0, ""},
                          {"cam/x", false, "", 0, ""},
                          {"rtsp:///x", false, "", 0, ""},
                          {"rtsp://cam/x\r\nInjected: 1", false, "", 0, ""}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.url);
        auto url = parseRtspUrl(c.url);
        ASSERT_EQ(url.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
    }
}

TEST(Transport, ReadsServerChoices)
{
    auto udp = parseTransport(
        "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A2b3C4d;source=10.0.0.5");
    ASSERT_TRUE(udp);
    EXPECT_FALSE(udp->overTcp);
    EXPECT_EQ(udp->clientRtpPort, 5000);
    EXPECT_EQ(udp->serverRtcpPort, 6971);
    EXPECT_EQ(udp->ssrc.value_or(0), 0x1A2B3C4Du);
    EXPECT_EQ(udp->source, "10.0.0.5");
    auto tcp = parseTransport("RTP/AVP/TCP;unicast;interleaved=4-5");
    ASSERT_TRUE(tcp);
    EXPECT_TRUE(tcp->overTcp);
    EXPECT_EQ(tcp->rtpChannel, 4);
    EXPECT_EQ(tcp->rtcpChannel, 5);
    auto multicast =
        parseTransport("RTP/AVP;multicast;destination=239.0.0.9;port=18888-18889;ttl=4, RTP/AVP;unicast");
    ASSERT_TRUE(multicast);
    EXPECT_TRUE(multicast->multicast);
    EXPECT_EQ(multicast->destination, "239.0.0.9");
    EXPECT_EQ(multicast->multicastRtpPort, 18888);
    EXPECT_FALSE(parseTransport("RAW/RAW/UDP;unicast"));
    auto bad = parseTransport("RTP/AVP;interleaved=300-301;client_port=x");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->rtpChannel, -1);
    EXPECT_EQ(bad->clientRtpPort, 0);
}

// Feeds text to a demuxer in pieces of the given size and collects what comes out.
std::vector<std::string> demux(MessageDemuxer& demuxer, const std::string& bytes, size_t piece)
{
    std::vector<std::string> items;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t count = std::min(piece, bytes.size() - at);
        std::memcpy(demuxer.space(), bytes.data() + at, count);
        demuxer.commit(count);
        for (;;) {
            auto item = demuxer.next();
            if (item == MessageDemuxer::Item::NeedMore)
                break;
            if (item == MessageDemuxer::Item::Error) {
                items.push_back("error");
                return items;
            }
            if (item == MessageDemuxer::Item::Reply)
                items.push_back("reply " + std::to_string(demuxer.reply().status) + " cseq " +
                                std::to_string(demuxer.reply().cseq()) + " body " + demuxer.reply().body);
            else
                items.push_back(
                    "frame " + std::to_string(demuxer.channel()) + " " +
                    std::string(reinterpret_cast<const char*>(demuxer.payload()), demuxer.payloadSize()));
        }
    }
    return items;
}

TEST(MessageDemuxer, SplitsRepliesFramesAndServerRequests)
{
    std::string stream = std::string("$\x01\x00\x03"
                                     "abc",
                                     7) +
                         "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 5\r\n\r\nv=0\r\n" +
                         "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nab" +
                         "\r\nRTSP/1.0 401 Unauthorized\nCSeq: 5\n\n" + std::string("$\x00\x00\x00", 4);
    const std::vector<std::string> expected = {"frame 1 abc", "reply 200 cseq 4 body v=0\r\n",
                                               "reply 401 cseq 5 body ", "frame 0 "};
    for (size_t piece : {1u, 3u, 1000u}) {
        MessageDemuxer demuxer;
        EXPECT_EQ(demux(demuxer, stream, piece), expected) << "pieces of " << piece;
    }
}

TEST(MessageDemuxer, TunnelReplyIsFollowedByTheRtspStream)
{
    std::string stream =
        "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n"
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
    MessageDemuxer demuxer;
    EXPECT_EQ(demux(demuxer, stream, 7),
              (std::vector<std::string>{"reply 200 cseq -1 body ", "reply 200 cseq 1 body "}));
}

TEST(MessageDemuxer, RefusesWhatExceedsItsBounds)
{
    const std::string cases[] = {"RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
                                 "RTSP/1.0 200 OK\r\nContent-Length: " +
                                     std::to_string(MessageDemuxer::kMaxBodyBytes + 1) + "\r\n\r\n",
                                 "RTSP/1.0 200 OK\r\n" + std::string(MessageDemuxer::kMaxHeaderBytes, 'x'),
                                 "RTSP/1.0 2000 OK\r\n\r\n",
                                 "garbage that is no message\r\n\r\n",
                                 [] {
                                     std::string many = "RTSP/1.0 200 OK\r\n";
                                     for (size_t i = 0; i <= MessageDemuxer::kMaxHeaderLines; ++i)
                                         many += "X: 1\r\n";
                                     return many + "\r\n";
                                 }()};
    for (const std::string& text : cases) {
        MessageDemuxer demuxer;
        auto items = demux(demuxer, text, 4096);
        ASSERT_FALSE(items.empty()) << text.substr(0, 40);
        EXPECT_EQ(items.back(), "error");
    }
}

TEST(Authentication, ChoosesDigestBeforeBasic)
{
    struct Case {
        std::vector<std::string_view> headers;
        AuthChallenge::Scheme scheme;
    };
    const Case table[] = {
        {{"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"n1\""}, AuthChallenge::Scheme::Digest},
        {{"Basic realm=\"cam\""}, AuthChallenge::Scheme::Basic},
        {{"Digest realm=\"cam\", nonce=\"n1\", algorithm=SHA-256", "Basic realm=\"x\""},
         AuthChallenge::Scheme::Basic},
        {{"Digest realm=\"cam\""}, AuthChallenge::Scheme::None}, // no nonce
        {{"Bearer x"}, AuthChallenge::Scheme::None},
        {{}, AuthChallenge::Scheme::None}};
    for (const Case& c : table)
        EXPECT_EQ(chooseChallenge(c.headers).scheme, c.scheme);
}

std::map<std::string, std::string> digestFields(std::string_view header)
{
    std::map<std::string, std::string> fields;
    header.remove_prefix(std::string_view("Digest ").size());
    while (!header.empty()) {
        size_t equals = header.find('=');
        std::string name(header.substr(0, equals));
        header.remove_prefix(equals + 1);
        std::string value;
        if (header.front() == '"') {
            size_t close = header.find('"', 1);
            value = header.substr(1, close - 1);
            header.remove_prefix(close + 1);
        } else {
            size_t comma = header.find(',');
            value = header.substr(0, comma);
            header.remove_prefix(comma == std::string_view::npos ? header.size() : comma);
        }
        fields[name] = value;
        while (!header.empty() && (header.front() == ',' || header.front() == ' '))
            header.remove_prefix(1);
    }
    return fields;
}

TEST(Authentication, DigestAnswersTheRfcExample)
{
    // RFC 2617 section 3.5, with its client nonce.
    Authenticator authenticator;
    authenticator.setCredentials("Mufasa", "Circle Of Life");
    authenticator.setClientNonce("0a4f113b");
    authenticator.setChallenge(chooseChallenge({"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                                "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                                "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}));
    auto fields = digestFields(authenticator.headerValue("GET", "/dir/index.html"));
    EXPECT_EQ(fields["username"], "Mufasa");
    EXPECT_EQ(fields["nc"], "00000001");
    EXPECT_EQ(fields["qop"], "auth");
    EXPECT_EQ(fields["opaque"], "5ccc069c403ebaf9f0171e9517f40e41");
    EXPECT_EQ(fields["uri"], "/dir/index.html");
    EXPECT_EQ(fields["cnonce"], "0a4f113b");
    EXPECT_EQ(fields["response"], "6629fae49393a05397450978507c4ef1");
    EXPECT_EQ(digestFields(authenticator.headerValue("GET", "/dir/index.html"))["nc"], "00000002");

    // Without qop (RFC 2069 form); the response as an independent MD5 (Python's hashlib) makes it.
    authenticator.setChallenge(chooseChallenge(
        {"Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""}));
    fields = digestFields(authenticator.headerValue("GET", "/dir/index.html"));
    EXPECT_EQ(fields["response"], "670fd8c2df070c60b045671b8b24ff02");
    EXPECT_EQ(fields.count("qop"), 0u);
    EXPECT_EQ(fields.count("cnonce"), 0u);

    // Without a fixed client nonce every request makes a new one.
    authenticator.setClientNonce("");
    authenticator.setChallenge(chooseChallenge({"Digest realm=\"r\", nonce=\"n\", qop=\"auth\""}));
    const std::string first = digestFields(authenticator.headerValue("GET", "/"))["cnonce"];
    EXPECT_EQ(first.size(), 16u);
    EXPECT_NE(digestFields(authenticator.headerValue("GET", "/"))["cnonce"], first);
}

TEST(Authentication, BasicEncodesUserAndPassword)
{
    Authenticator authenticator;
    authenticator.setCredentials("Aladdin", "open sesame");
    EXPECT_EQ(authenticator.headerValue("DESCRIBE", "rtsp://x/"), "") << "nothing before a challenge";
    authenticator.setChallenge(chooseChallenge({"Basic realm=\"WallyWorld\""}));
    EXPECT_EQ(authenticator.headerValue("DESCRIBE", "rtsp://x/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

} // namespace
} // namespace rtsp
