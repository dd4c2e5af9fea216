#pragma once

#include "libs/rtsp/authenticator.h"
#include "libs/rtsp/event_loop.h"
#include "libs/rtsp/rtsp_connection.h"
#include "libs/rtsp/session.h"
#include "libs/rtsp/udp_transport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rtsp {

struct ClientOptions {
    std::string applicationName; // sent as User-Agent (also on the tunnel's GET and POST)
    // Non-zero: RTSP tunnelled over HTTP on this port (the camera's HTTP port): a GET that carries
    // everything the camera sends and a POST that carries our requests in base64, tied together by
    // an x-sessioncookie. Media then always travels inside the tunnel (use SetupOptions::overTcp).
    uint16_t tunnelPort = 0;
    int connectTimeoutMs = 5000; // each TCP connect
    int replyTimeoutMs = 10000;  // each request until its reply
    int teardownTimeoutMs = 3000;
};

// How a track's media is to travel.
// - UDP unicast (default): an even/odd port pair is bound (clientPort, or any free pair) and asked
//   for with "RTP/AVP;unicast;client_port=p-(p+1)"; RTP and RTCP are accepted only from the camera
//   (the RTSP peer, or the reply's "source="); receiver reports go to its server_port.
// - multicast: "RTP/AVP;multicast;client_port=p-(p+1)" (the ports part only when clientPort is set);
//   the group is the reply's "destination=", else the medium's SDP c= address, else the session's;
//   the port is the reply's "port=", else its "client_port=", else the m= port, else clientPort. The
//   sockets bind to group:port and join the group on every interface with IP_MULTICAST_ALL off.
// - overTcp: "RTP/AVP/TCP;unicast;interleaved=n-(n+1)", channels counted up from 0 per connection.
struct SetupOptions {
    bool overTcp = false;
    bool multicast = false;
    uint16_t clientPort = 0;
};

// An RTSP/1.0 client for one camera. Its requests are synchronous with time-outs and run on the
// set-up thread; while playing, the event loop (run by the streaming thread, never at the same
// time as a request) carries the media, the receiver reports and the keep-alives.
//
// Typical use:
//   EventLoop loop; RtspClient client(loop, {"App"});
//   auto sdp = client.describe(url, user, password);
//   auto session = Session::create(*sdp, client.baseUrl());
//   for each track: track.setReceiveBufferSize(...); client.setup(*session, track, {...});
//   client.play(*session);
//   streaming thread: sinks call track.receiver().requestFrame(...); loop.run(watchByte);
//   after the loop returned: client.teardown(*session);
// While playing, receiver reports (RR) go out one second after PLAY and every five seconds, and a
// keep-alive request with the session at half the session's time-out (the shortest any SETUP
// answer announced, else 60 s), through the tunnel too: OPTIONS when the server answered OPTIONS
// without listing GET_PARAMETER, else GET_PARAMETER. Many cameras count receiver reports as a sign
// of life, but not all: the others end a session that sends no request within its time-out. A
// keep-alive that cannot be sent or is refused is logged, once a session. teardown() sends RR +
// BYE. A connection the camera closes ends every track's stream (FrameSink::onSourceClosed). No
// request can hang: connect, replies and sends all have time-outs, and abort() ends them at once.
// The loop must outlive the client and the sessions set up through it.
class RtspClient final : private ReadHandler, private TimerHandler, private IncomingHandler {
public:
    RtspClient(EventLoop& loop, ClientOptions options);
    ~RtspClient();
    RtspClient(const RtspClient&) = delete;
    RtspClient& operator=(const RtspClient&) = delete;

    // Connects (afresh unless playing; gives up after connectTimeoutMs), asks OPTIONS without
    // credentials (any answer will do: it names the methods the server takes; none, or a refusal,
    // and DESCRIBE follows all the same) and sends DESCRIBE.
    // Credentials go out only after the server challenged DESCRIBE (401): Digest with MD5 (qop=auth and
    // opaque when offered) when offered, else Basic; a second 401 fails the request. Later requests
    // answer the same challenge, and a fresh 401 (new nonce) is answered once more. Returns the SDP
    // text, or nullopt (see lastStatus/lastError). Empty user and password are valid; a line break
    // in either, or ':' or '"' in the user name, is refused before anything is sent.
    std::optional<std::string> describe(const std::string& url, const std::string& user,
                                        const std::string& password);
    // Content-Base of the DESCRIBE reply, else Content-Location, else the URL described.
    const std::string& baseUrl() const { return baseUrl_; }

    // SETUP of one track on the same connection (with the session id once the server gave one).
    // False when refused, not answered or the transport cannot be opened; the track then delivers
    // nothing and the others are unaffected.
    bool setup(Session& session, Track& track, const SetupOptions& options);
    // PLAY of the whole session from the start (Range npt=0.000-). On success the set-up tracks
    // are watched by the event loop and receiver reports start.
    bool play(Session& session);
    // Stops reports, sends RTCP BYE and TEARDOWN (bounded wait), closes the connection. Call after
    // the event loop has returned. True when the server confirmed.
    bool teardown(Session& session);

    // Any thread (a stop path while the set-up thread waits on a camera that does not answer): the
    // request under way fails at once ("<METHOD> aborted"), its connection is closed, and every
    // later request fails the same way without touching the network until clearAbort().
    void abort() { connection_.abort(); }
    // On the requesting thread: lets requests run again.
    void clearAbort() { connection_.clearAbort(); }

    int lastStatus() const { return lastStatus_; }              // status of the last reply, 0 when none came
    const std::string& lastError() const { return lastError_; } // empty after a success
    // The server answered a request (whatever the answer) since describe() began.
    bool answered() const { return answered_; }
    // The server asked for a login, and the requests since carry the credentials.
    bool loggedIn() const { return authenticator_.challenged(); }

private:
    bool ensureConnected(const std::string& url);
    enum class Challenge { Answer, Leave };
    // Sends the request and waits for its reply, answering a challenge once when asked to; false
    // when no reply came.
    bool transact(const char* method, const std::string& url, const std::string& headers, int timeoutMs,
                  RtspReply& reply, Challenge challenge);
    // The same, false unless the reply is 200.
    bool exchange(const char* method, const std::string& url, const std::string& headers, int timeoutMs,
                  RtspReply& reply);
    std::string requestText(const char* method, const std::string& url, const std::string& headers);
    bool setupUdp(Session& session, Track& track, const SetupOptions& options,
                  const struct TransportHeader& reply, std::unique_ptr<UdpTransport> unicast);
    void sendReports(bool bye);
    void stopStreaming();
    void fail(int status, std::string error);
    bool failAborted(const char* method);

    void onReadable(int fd) override;
    void onTimer() override;
    void onInterleaved(uint8_t channel, const uint8_t* data, size_t size) override;
    void onReply(const RtspReply& reply) override;
    void keepAliveTrouble(const std::string& what);

    class KeepAlive final : public TimerHandler {
    public:
        explicit KeepAlive(RtspClient& client) : client_(client) {}
        void onTimer() override;

    private:
        RtspClient& client_;
    };

    EventLoop& loop_;
    ClientOptions options_;
    RtspConnection connection_;
    Authenticator authenticator_;
    KeepAlive keepAlive_;
    std::string baseUrl_;
    int nextCseq_ = 1;
    int nextChannel_ = 0;
    Session* playing_ = nullptr;
    bool watched_ = false;
    const char* keepAliveMethod_ = "GET_PARAMETER"; // chosen by the server's OPTIONS answer
    int keepAliveCseq_ = -1;                        // of the last keep-alive sent
    bool keepAliveTroubleLogged_ = false;
    int lastStatus_ = 0;
    bool answered_ = false;
    std::string lastError_;
};

// Whether the camera of url accepts a TCP connection, within timeoutMs, on the port a client would
// use: the URL's, or tunnelPort when not 0. Nothing is sent: a probe that costs the camera nothing
// and needs no credentials.
bool acceptsConnections(const std::string& url, uint16_t tunnelPort, int timeoutMs);

} // namespace rtsp
