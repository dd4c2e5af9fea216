#include "libs/rtsp/rtsp_client.h"

#include "libs/rtsp/log.h"
#include "libs/rtsp/text_util.h"
#include "libs/rtsp/transport_header.h"
#include "libs/rtsp/udp_transport.h"
#include "libs/rtsp/url.h"

#include <arpa/inet.h>

namespace rtsp {

namespace {
constexpr int kFirstReportDelayMs = 1000;
constexpr int kReportIntervalMs = 5000;
constexpr int kLoopSendTimeoutMs = 1000;
constexpr uint64_t kMaxSessionTimeoutSeconds = 24 * 3600;

// Line breaks only as CRLF pairs: nothing taken from a server or a caller can add a header.
bool wellFormedRequest(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\0')
            return false;
    }
    return true;
}

std::string portPair(uint16_t port)
{
    return std::to_string(port) + "-" + std::to_string(port + 1);
}

// Whether a "Public:" value ("OPTIONS, DESCRIBE, ...") names the method.
bool listsMethod(std::optional<std::string_view> methods, std::string_view method)
{
    if (!methods)
        return false;
    for (std::string_view listed : splitTrimmed(*methods, ','))
        if (equalsNoCase(listed, method))
            return true;
    return false;
}

// The "timeout=" parameter of a Session header value; none when it is missing or not a number of
// seconds.
std::optional<int> announcedTimeoutSeconds(std::string_view sessionValue)
{
    constexpr std::string_view kName = "timeout=";
    const std::vector<std::string_view> parameters = splitTrimmed(sessionValue, ';');
    for (size_t i = 1; i < parameters.size(); ++i)
        if (startsWithNoCase(parameters[i], kName))
            if (auto seconds =
                    parseDecimal(trim(parameters[i].substr(kName.size())), kMaxSessionTimeoutSeconds);
                seconds && *seconds > 0)
                return static_cast<int>(*seconds);
    return std::nullopt;
}

// The keep-alive request: GET_PARAMETER where the OPTIONS answer lists it; OPTIONS where the camera
// answered OPTIONS without listing GET_PARAMETER (it takes OPTIONS, and may not know the other).
// A camera that left OPTIONS unanswered or refused it answers only what it needs; GET_PARAMETER
// without a body is RTSP's own request to keep a session, which a camera that ends idle sessions
// has to take.
const char* keepAliveMethod(const RtspReply* optionsAnswer)
{
    if (optionsAnswer && optionsAnswer->status == 200 &&
        !listsMethod(optionsAnswer->header("Public"), "GET_PARAMETER"))
        return "OPTIONS";
    return "GET_PARAMETER";
}

// Half the session's time-out: a keep-alive lost or late still leaves time for the next.
int64_t keepAliveIntervalMs(const Session& session)
{
    return int64_t{session.timeoutSeconds()} * 1000 / 2;
}
} // namespace

RtspClient::RtspClient(EventLoop& loop, ClientOptions options)
    : loop_(loop), options_(std::move(options)), keepAlive_(*this)
{
}

RtspClient::~RtspClient()
{
    // The session may be gone already: only what the client itself registered is withdrawn.
    loop_.cancel(*this);
    loop_.cancel(keepAlive_);
    if (watched_)
        loop_.unwatch(connection_.inputFd());
}

void RtspClient::fail(int status, std::string error)
{
    lastStatus_ = status;
    lastError_ = std::move(error);
    logLine(LogLevel::Warning, "RTSP: %s", lastError_.c_str());
}

bool RtspClient::failAborted(const char* method)
{
    // A request cut short leaves the connection out of step.
    if (!watched_)
        connection_.close();
    fail(0, std::string(method) + " aborted");
    return false;
}

bool RtspClient::ensureConnected(const std::string& url)
{
    if (connection_.isOpen())
        return true;
    auto parsed = parseRtspUrl(url);
    if (!parsed) {
        fail(0, "not an RTSP URL");
        return false;
    }
    in_addr address{};
    if (!resolveIpv4(parsed->host, address)) {
        fail(0, "cannot resolve " + parsed->host);
        return false;
    }
    RtspConnection::Tunnel tunnel{options_.tunnelPort, parsed->path, options_.applicationName};
    std::string error;
    if (!connection_.open(address, parsed->port, options_.tunnelPort ? &tunnel : nullptr,
                          options_.connectTimeoutMs, error)) {
        if (!connection_.aborted()) // the request then reports the abort
            fail(0, "connect to " + parsed->host + " failed: " + error);
        return false;
    }
    return true;
}

std::string RtspClient::requestText(const char* method, const std::string& url, const std::string& headers)
{
    std::string text =
        std::string(method) + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(nextCseq_) + "\r\n";
    if (!options_.applicationName.empty())
        text += "User-Agent: " + options_.applicationName + "\r\n";
    if (authenticator_.challenged())
        text += "Authorization: " + authenticator_.headerValue(method, url) + "\r\n";
    return text + headers + "\r\n";
}

bool RtspClient::transact(const char* method, const std::string& url, const std::string& headers,
                          int timeoutMs, RtspReply& reply, Challenge challenge)
{
    if (connection_.aborted())
        return failAborted(method);
    if (!ensureConnected(url))
        return connection_.aborted() ? failAborted(method) : false;
    bool answeredChallenge = false;
    for (;;) {
        int cseq = nextCseq_;
        std::string request = requestText(method, url, headers);
        ++nextCseq_;
        if (!wellFormedRequest(request) || url.find(' ') != std::string::npos) {
            fail(0, std::string(method) + ": the URL or a header value holds a line break or space");
            return false;
        }
        int64_t deadline = monotonicMs() + timeoutMs;
        if (!connection_.sendRequest(request, deadline)) {
            if (connection_.aborted())
                return failAborted(method);
            fail(0, std::string(method) + " could not be sent");
            return false;
        }
        switch (connection_.awaitReply(cseq, deadline, reply)) {
        case RtspConnection::ReadResult::Reply:
            break;
        case RtspConnection::ReadResult::TimedOut:
            fail(0, std::string(method) + " not answered within " + std::to_string(timeoutMs) + " ms");
            return false;
        case RtspConnection::ReadResult::Closed:
            fail(0, std::string(method) + ": the server closed the connection");
            return false;
        case RtspConnection::ReadResult::Malformed:
            fail(0, std::string(method) + ": malformed reply");
            return false;
        case RtspConnection::ReadResult::Aborted:
            return failAborted(method);
        }
        lastStatus_ = reply.status;
        answered_ = true;
        if (reply.status == 401 && challenge == Challenge::Answer && !answeredChallenge &&
            authenticator_.hasCredentials()) {
            AuthChallenge offered = chooseChallenge(reply.headerValues("WWW-Authenticate"));
            if (offered.scheme != AuthChallenge::Scheme::None) {
                authenticator_.setChallenge(std::move(offered));
                answeredChallenge = true;
                continue;
            }
        }
        return true;
    }
}

bool RtspClient::exchange(const char* method, const std::string& url, const std::string& headers,
                          int timeoutMs, RtspReply& reply)
{
    if (!transact(method, url, headers, timeoutMs, reply, Challenge::Answer))
        return false;
    if (reply.status != 200) {
        fail(reply.status,
             std::string(method) + " refused: " + std::to_string(reply.status) + " " + reply.reason);
        return false;
    }
    lastError_.clear();
    return true;
}

std::optional<std::string> RtspClient::describe(const std::string& url, const std::string& user,
                                                const std::string& password)
{
    if (hasLineBreak(user) || hasLineBreak(password) || user.find(':') != std::string::npos ||
        user.find('"') != std::string::npos) {
        fail(0, "user name or password holds characters that cannot be sent");
        return std::nullopt;
    }
    if (!parseRtspUrl(url)) {
        fail(0, "not an RTSP URL");
        return std::nullopt;
    }
    if (!playing_)
        connection_.close(); // a new description starts on a new connection
    authenticator_.setCredentials(user, password);
    authenticator_.setChallenge({}); // no credentials until this server challenges
    answered_ = false;
    RtspReply reply;
    // OPTIONS is a courtesy: a camera that leaves it unanswered or refuses it may still play.
    const bool optionsAnswered =
        transact("OPTIONS", url, "", options_.replyTimeoutMs, reply, Challenge::Leave);
    if (!optionsAnswered && (connection_.aborted() || !connection_.isOpen()))
        return std::nullopt;
    keepAliveMethod_ = keepAliveMethod(optionsAnswered ? &reply : nullptr);
    if (!exchange("DESCRIBE", url, "Accept: application/sdp\r\n", options_.replyTimeoutMs, reply))
        return std::nullopt;
    if (reply.body.empty()) {
        fail(reply.status, "DESCRIBE answered without a description");
        return std::nullopt;
    }
    if (auto base = reply.header("Content-Base"))
        baseUrl_ = std::string(*base);
    else if (auto location = reply.header("Content-Location"))
        baseUrl_ = std::string(*location);
    else
        baseUrl_ = url;
    return reply.body;
}

bool RtspClient::setup(Session& session, Track& track, const SetupOptions& options)
{
    std::string transport;
    std::unique_ptr<UdpTransport> udp;
    if (options.overTcp) {
        transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(nextChannel_) + "-" +
                    std::to_string(nextChannel_ + 1);
    } else if (options.multicast) {
        transport = "RTP/AVP;multicast";
        if (options.clientPort != 0)
            transport += ";client_port=" + portPair(options.clientPort & ~1u);
    } else {
        udp = std::make_unique<UdpTransport>(loop_, track.receiver_);
        if (!udp->openUnicast(options.clientPort, track.wantedReceiveBuffer_)) {
            fail(0, "no UDP ports for " + track.controlUrl());
            return false;
        }
        transport = "RTP/AVP;unicast;client_port=" + portPair(udp->rtpPort());
    }
    std::string headers = "Transport: " + transport + "\r\n";
    if (!session.sessionId_.empty())
        headers += "Session: " + session.sessionId_ + "\r\n";
    RtspReply reply;
    if (!exchange("SETUP", track.controlUrl(), headers, options_.replyTimeoutMs, reply))
        return false;
    if (auto id = reply.header("Session")) {
        session.sessionId_ = std::string(trim(id->substr(0, id->find(';'))));
        // Some cameras announce the time-out in their first SETUP answer only.
        if (auto announced = announcedTimeoutSeconds(*id))
            session.announcedTimeoutSeconds_ =
                std::min(*announced, session.announcedTimeoutSeconds_.value_or(*announced));
    }
    auto granted = parseTransport(reply.header("Transport").value_or(""));
    if (!granted) {
        fail(reply.status, "SETUP answered without a usable Transport");
        return false;
    }
    if (granted->overTcp) {
        if (granted->rtpChannel < 0) {
            granted->rtpChannel = nextChannel_;
            granted->rtcpChannel = nextChannel_ + 1;
        }
        track.rtpChannel_ = granted->rtpChannel;
        track.rtcpChannel_ = granted->rtcpChannel;
        nextChannel_ = std::max(nextChannel_, granted->rtcpChannel + 1);
        track.udp_.reset();
    } else if (!setupUdp(session, track, options, *granted, std::move(udp))) {
        return false;
    }
    track.setUp_ = true;
    return true;
}

bool RtspClient::setupUdp(Session& session, Track& track, const SetupOptions& options,
                          const TransportHeader& transport, std::unique_ptr<UdpTransport> unicast)
{
    in_addr source = connection_.peerAddress();
    if (!transport.source.empty() && !resolveIpv4(transport.source, source)) {
        fail(0, "SETUP named an unknown source " + transport.source);
        return false;
    }
    if (!transport.multicast) {
        if (!unicast) {
            fail(0, "the server answered a multicast request with unicast");
            return false;
        }
        unicast->setPeer(source, connection_.peerAddress(), transport.serverRtcpPort);
        track.udp_ = std::move(unicast);
        return true;
    }
    // Multicast: group from the reply, else the medium's or the session's connection address.
    std::string groupText = !transport.destination.empty() ? transport.destination
                            : !track.media_.connectionAddress.empty()
                                ? track.media_.connectionAddress
                                : session.description_.connectionAddress;
    in_addr group{};
    if (inet_pton(AF_INET, groupText.c_str(), &group) != 1 || !isMulticastAddress(group)) {
        fail(0, "no multicast group for " + track.controlUrl());
        return false;
    }
    uint16_t port = transport.multicastRtpPort ? transport.multicastRtpPort
                    : transport.clientRtpPort  ? transport.clientRtpPort
                    : track.media_.port        ? track.media_.port
                                               : options.clientPort;
    auto udp = std::make_unique<UdpTransport>(loop_, track.receiver_);
    if (port == 0 || !udp->openMulticast(group, port, track.wantedReceiveBuffer_)) {
        fail(0, "cannot join " + groupText + " for " + track.controlUrl());
        return false;
    }
    udp->setPeer(source, group, static_cast<uint16_t>((port & ~1u) + 1));
    track.udp_ = std::move(udp);
    return true;
}

bool RtspClient::play(Session& session)
{
    std::string headers = "Range: npt=0.000-\r\n";
    if (!session.sessionId_.empty())
        headers += "Session: " + session.sessionId_ + "\r\n";
    RtspReply reply;
    if (!exchange("PLAY", session.controlUrl_, headers, options_.replyTimeoutMs, reply))
        return false;
    playing_ = &session;
    loop_.watch(connection_.inputFd(), *this);
    watched_ = true;
    for (auto& track : session.tracks_)
        if (track->setUp_ && track->udp_)
            track->udp_->start();
    loop_.schedule(*this, kFirstReportDelayMs);
    keepAliveCseq_ = -1;
    keepAliveTroubleLogged_ = false;
    loop_.schedule(keepAlive_, keepAliveIntervalMs(session));
    return true;
}

void RtspClient::stopStreaming()
{
    loop_.cancel(*this);
    loop_.cancel(keepAlive_);
    if (watched_) {
        loop_.unwatch(connection_.inputFd());
        watched_ = false;
    }
    if (playing_)
        for (auto& track : playing_->tracks_)
            if (track->udp_)
                track->udp_->stop();
}

bool RtspClient::teardown(Session& session)
{
    bool wasPlaying = playing_ == &session;
    stopStreaming();
    if (wasPlaying)
        sendReports(true);
    bool confirmed = false;
    if (connection_.isOpen() && !session.sessionId_.empty()) {
        RtspReply reply;
        confirmed = exchange("TEARDOWN", session.controlUrl_, "Session: " + session.sessionId_ + "\r\n",
                             options_.teardownTimeoutMs, reply);
    }
    playing_ = nullptr;
    connection_.close();
    for (auto& track : session.tracks_) {
        track->udp_.reset();
        track->rtpChannel_ = track->rtcpChannel_ = -1;
        track->setUp_ = false;
    }
    session.sessionId_.clear();
    session.announcedTimeoutSeconds_.reset();
    nextChannel_ = 0;
    return confirmed;
}

void RtspClient::sendReports(bool bye)
{
    if (!playing_)
        return;
    uint8_t report[512];
    for (auto& track : playing_->tracks_) {
        if (!track->setUp_)
            continue;
        size_t size = track->receiver_.makeReceiverReport(report, sizeof report, bye);
        if (size == 0)
            continue;
        if (track->udp_)
            track->udp_->sendRtcp(report, size);
        else if (track->rtcpChannel_ >= 0 && connection_.isOpen())
            connection_.sendInterleaved(static_cast<uint8_t>(track->rtcpChannel_), report, size,
                                        monotonicMs() + kLoopSendTimeoutMs);
    }
}

void RtspClient::onTimer()
{
    sendReports(false);
    loop_.schedule(*this, kReportIntervalMs);
}

void RtspClient::KeepAlive::onTimer()
{
    RtspClient& client = client_;
    if (!client.playing_)
        return;
    // The answer is not waited for: onReply looks at it when it comes.
    const Session& session = *client.playing_;
    const int cseq = client.nextCseq_;
    std::string request = client.requestText(client.keepAliveMethod_, session.controlUrl_,
                                             "Session: " + session.sessionId_ + "\r\n");
    ++client.nextCseq_;
    if (client.connection_.sendRequest(request, monotonicMs() + kLoopSendTimeoutMs))
        client.keepAliveCseq_ = cseq;
    else
        client.keepAliveTrouble("could not be sent");
    client.loop_.schedule(*this, keepAliveIntervalMs(session));
}

void RtspClient::keepAliveTrouble(const std::string& what)
{
    // Once a session: the camera will not change its mind by the next keep-alive.
    if (keepAliveTroubleLogged_)
        return;
    keepAliveTroubleLogged_ = true;
    logLine(LogLevel::Warning, "RTSP keep-alive %s %s; the camera may end the session", keepAliveMethod_,
            what.c_str());
}

void RtspClient::onReadable(int)
{
    if (connection_.pump(*this))
        return;
    // The server closed the connection (or it went out of step): the session is over.
    logLine(LogLevel::Warning, "RTSP connection lost while playing");
    loop_.unwatch(connection_.inputFd());
    loop_.cancel(keepAlive_);
    watched_ = false;
    if (playing_)
        for (auto& track : playing_->tracks_)
            if (track->setUp_)
                track->receiver_.close();
}

void RtspClient::onReply(const RtspReply& reply)
{
    if (reply.cseq() == keepAliveCseq_ && reply.status != 200)
        keepAliveTrouble("refused: " + std::to_string(reply.status) + " " + reply.reason);
}

void RtspClient::onInterleaved(uint8_t channel, const uint8_t* data, size_t size)
{
    if (!playing_)
        return;
    for (auto& track : playing_->tracks_) {
        if (!track->setUp_)
            continue;
        if (channel == track->rtpChannel_)
            track->receiver_.onRtpPacket(data, size, wallClockUs());
        else if (channel == track->rtcpChannel_)
            track->receiver_.onRtcpPacket(data, size);
    }
}

bool acceptsConnections(const std::string& url, uint16_t tunnelPort, int timeoutMs)
{
    const std::optional<RtspUrl> parsed = parseRtspUrl(url);
    in_addr address{};
    if (!parsed || !resolveIpv4(parsed->host, address))
        return false;
    std::string error;
    return connectTcp(address, tunnelPort != 0 ? tunnelPort : parsed->port, timeoutMs, error).valid();
}

} // namespace rtsp
