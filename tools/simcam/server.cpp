#include "tools/simcam/server.h"

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

#include "tools/simcam/auth.h"
#include "tools/simcam/rtsp_message.h"

extern "C" {
#include <libavutil/log.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace simcam {

namespace {

constexpr size_t kMaxQueuedOutput = 4 << 20;
constexpr size_t kMaxInput = kMaxHeaderBytes + kMaxBodyBytes + 4;
constexpr size_t kMaxReportListeners = 64;
constexpr uint8_t kSenderReportType = 200;

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

sockaddr_in makeAddress(const std::string& address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string ssrcText(uint32_t ssrc)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", ssrc);
    return text;
}

struct Reply {
    explicit Reply(int code, std::vector<std::string> headers = {}) : code(code), headers(std::move(headers))
    {
    }
    int code;
    std::vector<std::string> headers;
    std::string body;
    std::string contentType;
};

const char* reasonOf(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 453:
        return "Not Enough Bandwidth";
    case 454:
        return "Session Not Found";
    case 455:
        return "Method Not Valid in This State";
    case 459:
        return "Aggregate Operation Not Allowed";
    case 461:
        return "Unsupported Transport";
    case 501:
        return "Not Implemented";
    }
    return "Error";
}

} // namespace

class Server::Loop {
public:
    explicit Loop(ServerOptions options) : options_(std::move(options)) {}
    ~Loop() { stop(); }

    bool addCamera(const CameraConfig& config, std::string& error);
    bool start(std::string& error);
    void stop();
    uint16_t port() const { return port_; }
    int64_t startUs() const { return startUs_; }
    const ServerOptions& options() const { return options_; }
    Camera* camera(const std::string& path);

private:
    enum class Role { Undecided, Rtsp, TunnelGet, TunnelPost };
    struct Connection {
        int fd = -1;
        sockaddr_in peer{};
        Role role = Role::Undecided;
        std::string in;
        std::string out;
        std::string cookie;
        platform::Base64Decoder tunnelDecoder;
        std::string tunnelled; // decoded RTSP bytes of a tunnel's POST
        bool closing = false;
    };
    struct TrackTransport {
        bool setUp = false;
        TransportRequest::Kind kind = TransportRequest::Kind::Udp;
        sockaddr_in rtp{};
        sockaddr_in rtcp{};
        uint8_t channel = 0;
        bool sent = false; // an RTP packet of the track went to the session since PLAY
    };
    struct Session {
        size_t camera = 0;
        std::vector<TrackTransport> tracks;
        bool playing = false;
        int outputFd = -1; // the connection that carries interleaved packets
        int64_t lastSeenUs = 0;
        // Set by the session's first RTP packet since PLAY.
        std::optional<int64_t> nextReportUs{};
    };

    void run();
    bool openSockets(std::string& error);
    void closeSockets();
    int64_t pollTimeoutMs(int64_t nowUs) const;
    void produceMedia(int64_t nowUs);
    void deliver(size_t camera, size_t track, std::span<const uint8_t> packet, bool rtcp);
    void sendTo(Session& session, size_t track, std::span<const uint8_t> packet, bool rtcp);
    void sendReports();
    int64_t firstReportDelayUs();
    void expireSessions(int64_t nowUs);

    void acceptConnections();
    void readDatagrams(int fd);
    void listenForReports(const sockaddr_in& group);
    void readConnection(Connection& connection);
    void writeConnection(Connection& connection);
    void closeConnection(int fd);
    void queueOutput(Connection& connection, std::string_view bytes);
    Connection* replyTarget(Connection& connection);

    bool startTunnel(Connection& connection);
    void serveRequests(Connection& connection, std::string& input);
    std::optional<Reply> handle(Connection& connection, const RtspRequest& request);
    Reply describe(const RtspRequest& request, size_t camera);
    Reply setup(Connection& connection, const RtspRequest& request, size_t camera,
                std::optional<size_t> track);
    Reply play(const RtspRequest& request, const std::string& sessionId, Session& session);
    std::string sessionIdOf(const RtspRequest& request) const;
    std::string baseUrl(const RtspRequest& request, size_t camera) const;

    ServerOptions options_;
    Authenticator authenticator_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<CameraConfig> pendingCameras_;
    std::vector<size_t> viewers_;
    int64_t startUs_ = platform::tickUs();
    VideoSources videoSources_; // every distinct video stream is encoded once
    std::mt19937_64 random_{std::random_device{}()};

    int listenFd_ = -1;
    int rtpFd_ = -1;
    int rtcpFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    uint16_t serverRtpPort_ = 0;
    std::map<int, Connection> connections_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, int> tunnels_; // x-sessioncookie -> GET connection
    std::atomic<bool> stopping_{false};
    platform::Thread thread_;
    std::vector<sockaddr_in> sentMulticast_;
    // Sockets on the groups' RTCP ports: multicast receivers send their reports there.
    std::map<std::pair<in_addr_t, in_port_t>, int> reportListeners_;
};

bool Server::Loop::addCamera(const CameraConfig& config, std::string& error)
{
    if (thread_.started()) {
        error = "cameras are added before the server starts";
        return false;
    }
    if (config.path.empty() || config.path.find('/') != std::string::npos) {
        error = "a camera path is one non-empty URL segment";
        return false;
    }
    if (camera(config.path) != nullptr) {
        error = "duplicate camera path: " + config.path;
        return false;
    }
    av_log_set_level(AV_LOG_QUIET);
    auto created = Camera::create(config, startUs_, error, &videoSources_);
    if (!created)
        return false;
    cameras_.push_back(std::move(created));
    viewers_.push_back(0);
    return true;
}

Camera* Server::Loop::camera(const std::string& path)
{
    for (auto& camera : cameras_)
        if (camera->config().path == path)
            return camera.get();
    return nullptr;
}

bool Server::Loop::start(std::string& error)
{
    if (thread_.started()) {
        error = "already started";
        return false;
    }
    if (options_.senderReportIntervalUs <= 0 || options_.firstReportDelayUs.value_or(0) < 0) {
        error = "the sender report interval must be positive and the first report's delay not negative";
        return false;
    }
    if (!openSockets(error)) {
        closeSockets();
        return false;
    }
    if (!thread_.start("simcam-loop", [this] { run(); })) {
        error = "cannot start the server thread";
        closeSockets();
        return false;
    }
    return true;
}

void Server::Loop::stop()
{
    if (thread_.started()) {
        stopping_ = true;
        const uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // The loop also wakes on its next media tick.
        }
        thread_.joinFor(-1);
    }
    for (auto& [fd, connection] : connections_)
        close(fd);
    connections_.clear();
    sessions_.clear();
    closeSockets();
}

bool Server::Loop::openSockets(std::string& error)
{
    wakeFd_ = eventfd(0, EFD_NONBLOCK);
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (wakeFd_ < 0 || listenFd_ < 0) {
        error = "cannot create sockets";
        return false;
    }
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = makeAddress(options_.bindAddress, options_.port);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        listen(listenFd_, 64) < 0) {
        error = "cannot listen on " + options_.bindAddress + ":" + std::to_string(options_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    setNonBlocking(listenFd_);

    // An even RTP port with the RTCP port right above it.
    for (int attempt = 0; attempt < 64 && rtcpFd_ < 0; ++attempt) {
        rtpFd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in rtp = makeAddress(options_.bindAddress, 0);
        if (bind(rtpFd_, reinterpret_cast<sockaddr*>(&rtp), sizeof rtp) == 0) {
            length = sizeof rtp;
            getsockname(rtpFd_, reinterpret_cast<sockaddr*>(&rtp), &length);
            const uint16_t rtpPort = ntohs(rtp.sin_port);
            if (rtpPort % 2 == 0 && rtpPort < 65535) {
                const int fd = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in rtcp = makeAddress(options_.bindAddress, static_cast<uint16_t>(rtpPort + 1));
                if (bind(fd, reinterpret_cast<sockaddr*>(&rtcp), sizeof rtcp) == 0) {
                    rtcpFd_ = fd;
                    serverRtpPort_ = rtpPort;
                    break;
                }
                close(fd);
            }
        }
        close(rtpFd_);
        rtpFd_ = -1;
    }
    if (rtcpFd_ < 0) {
        error = "cannot bind an RTP/RTCP port pair";
        return false;
    }
    const in_addr interface = makeAddress(options_.bindAddress, 0).sin_addr;
    const unsigned char ttl = static_cast<unsigned char>(options_.multicastTtl);
    for (int fd : {rtpFd_, rtcpFd_}) {
        setNonBlocking(fd);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        if (interface.s_addr != htonl(INADDR_ANY))
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
    }
    return true;
}

void Server::Loop::closeSockets()
{
    for (int* fd : {&listenFd_, &rtpFd_, &rtcpFd_, &wakeFd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    for (const auto& [group, fd] : reportListeners_)
        close(fd);
    reportListeners_.clear();
}

void Server::Loop::run()
{
    std::vector<pollfd> fds;
    while (!stopping_) {
        const int64_t nowUs = platform::tickUs();
        produceMedia(nowUs);
        sendReports();
        expireSessions(nowUs);

        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({rtpFd_, POLLIN, 0});
        fds.push_back({rtcpFd_, POLLIN, 0});
        for (const auto& [group, fd] : reportListeners_)
            fds.push_back({fd, POLLIN, 0});
        const size_t firstConnection = fds.size();
        for (const auto& [fd, connection] : connections_)
            fds.push_back({fd, static_cast<short>(POLLIN | (connection.out.empty() ? 0 : POLLOUT)), 0});
        if (poll(fds.data(), fds.size(), static_cast<int>(pollTimeoutMs(platform::tickUs()))) < 0 &&
            errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            uint64_t count;
            if (read(wakeFd_, &count, sizeof count) < 0) {
                // Nothing to read: a spurious wake.
            }
        }
        if (fds[1].revents & POLLIN)
            acceptConnections();
        for (size_t i = 2; i < firstConnection; ++i)
            if (fds[i].revents & POLLIN)
                readDatagrams(fds[i].fd);
        for (size_t i = firstConnection; i < fds.size(); ++i) {
            auto found = connections_.find(fds[i].fd);
            if (found == connections_.end() || fds[i].revents == 0)
                continue;
            if (fds[i].revents & POLLOUT)
                writeConnection(found->second);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readConnection(found->second);
        }
        for (auto it = connections_.begin(); it != connections_.end();) {
            const int fd = it->first;
            ++it;
            Connection& connection = connections_.at(fd);
            if (connection.closing && connection.out.empty())
                closeConnection(fd);
        }
    }
}

int64_t Server::Loop::pollTimeoutMs(int64_t nowUs) const
{
    int64_t due = INT64_MAX;
    for (const auto& camera : cameras_)
        due = std::min(due, camera->nextDueUs());
    for (const auto& [id, session] : sessions_)
        if (session.playing && session.nextReportUs)
            due = std::min(due, *session.nextReportUs);
    return std::clamp<int64_t>((due - nowUs + 999) / 1000, 0, 100);
}

void Server::Loop::produceMedia(int64_t nowUs)
{
    for (size_t c = 0; c < cameras_.size(); ++c)
        cameras_[c]->produce(nowUs, viewers_[c] > 0,
                             [&](size_t track, std::span<const uint8_t> packet, bool rtcp) {
                                 deliver(c, track, packet, rtcp);
                             });
}

void Server::Loop::sendReports()
{
    // A report's RTP and NTP times name the same instant: both clocks are read together, after the
    // encoding of this round.
    const int64_t reportUs = platform::tickUs();
    const int64_t reportWallUs = wallClockUs();
    for (auto& [id, session] : sessions_) {
        if (!session.playing || !session.nextReportUs || *session.nextReportUs > reportUs)
            continue;
        *session.nextReportUs += options_.senderReportIntervalUs;
        if (*session.nextReportUs <= reportUs) // the loop fell behind by more than an interval
            session.nextReportUs = reportUs + options_.senderReportIntervalUs;
        Camera& camera = *cameras_[session.camera];
        if (camera.fault(Fault::StopSending))
            continue;
        // Sender reports come from active senders (RFC 3550): a track reports only once its first
        // packet went to the session ahead of the report.
        for (size_t t = 0; t < session.tracks.size(); ++t)
            if (session.tracks[t].sent) {
                sentMulticast_.clear();
                sendTo(session, t, camera.track(t).rtp().report(reportUs, reportWallUs), true);
            }
    }
}

int64_t Server::Loop::firstReportDelayUs()
{
    if (options_.firstReportDelayUs)
        return *options_.firstReportDelayUs;
    // RTP spreads the first report over the interval, so that sessions that start together do not
    // report together (RFC 3550, 6.2).
    return std::uniform_int_distribution<int64_t>(1, options_.senderReportIntervalUs)(random_);
}

void Server::Loop::deliver(size_t camera, size_t track, std::span<const uint8_t> packet, bool rtcp)
{
    sentMulticast_.clear();
    for (auto& [id, session] : sessions_)
        if (session.playing && session.camera == camera)
            sendTo(session, track, packet, rtcp);
}

void Server::Loop::sendTo(Session& session, size_t track, std::span<const uint8_t> packet, bool rtcp)
{
    if (track >= session.tracks.size() || !session.tracks[track].setUp)
        return;
    TrackTransport& transport = session.tracks[track];
    if (!rtcp && !transport.sent) {
        transport.sent = true;
        if (!session.nextReportUs)
            session.nextReportUs = platform::tickUs() + firstReportDelayUs();
    }
    if (transport.kind == TransportRequest::Kind::Tcp) {
        auto found = connections_.find(session.outputFd);
        if (found == connections_.end() || found->second.out.size() > kMaxQueuedOutput ||
            packet.size() > 65535)
            return;
        const uint8_t header[4] = {'$', static_cast<uint8_t>(transport.channel + (rtcp ? 1 : 0)),
                                   static_cast<uint8_t>(packet.size() >> 8),
                                   static_cast<uint8_t>(packet.size())};
        found->second.out.append(reinterpret_cast<const char*>(header), sizeof header);
        queueOutput(found->second, {reinterpret_cast<const char*>(packet.data()), packet.size()});
        return;
    }
    const sockaddr_in& to = rtcp ? transport.rtcp : transport.rtp;
    if (transport.kind == TransportRequest::Kind::Multicast) {
        if (std::any_of(sentMulticast_.begin(), sentMulticast_.end(),
                        [&](const sockaddr_in& sent) { return sameAddress(sent, to); }))
            return;
        sentMulticast_.push_back(to);
    }
    sendto(rtcp ? rtcpFd_ : rtpFd_, packet.data(), packet.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Server::Loop::expireSessions(int64_t nowUs)
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (nowUs - it->second.lastSeenUs > options_.sessionTimeoutSeconds * int64_t{1000000}) {
            if (it->second.playing)
                --viewers_[it->second.camera];
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Loop::acceptConnections()
{
    while (true) {
        Connection connection;
        socklen_t length = sizeof connection.peer;
        connection.fd = accept(listenFd_, reinterpret_cast<sockaddr*>(&connection.peer), &length);
        if (connection.fd < 0)
            return;
        setNonBlocking(connection.fd);
        const int fd = connection.fd;
        connections_.emplace(fd, std::move(connection));
    }
}

void Server::Loop::readDatagrams(int fd)
{
    const bool onGroup = fd != rtpFd_ && fd != rtcpFd_;
    sockaddr_in group{};
    socklen_t length = sizeof group;
    if (onGroup)
        getsockname(fd, reinterpret_cast<sockaddr*>(&group), &length);
    uint8_t buffer[2048];
    sockaddr_in from{};
    length = sizeof from;
    ssize_t got;
    while ((got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
        length = sizeof from;
        // Receiver reports keep a session alive; the sender reports heard on a group are our own.
        if (onGroup && (got < 2 || buffer[1] == kSenderReportType))
            continue;
        for (auto& [id, session] : sessions_)
            for (const TrackTransport& transport : session.tracks)
                if (transport.setUp && (onGroup ? transport.kind == TransportRequest::Kind::Multicast &&
                                                      sameAddress(transport.rtcp, group)
                                                : transport.kind == TransportRequest::Kind::Udp &&
                                                      sameAddress(transport.rtcp, from)))
                    session.lastSeenUs = platform::tickUs();
    }
}

void Server::Loop::listenForReports(const sockaddr_in& group)
{
    const auto key = std::make_pair(group.sin_addr.s_addr, group.sin_port);
    if (reportListeners_.contains(key) || reportListeners_.size() >= kMaxReportListeners)
        return;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    join.imr_interface = makeAddress(options_.bindAddress, 0).sin_addr;
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&group), sizeof group) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    setNonBlocking(fd);
    reportListeners_[key] = fd;
}

void Server::Loop::readConnection(Connection& connection)
{
    char buffer[16384];
    const ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closeConnection(connection.fd);
        return;
    }
    if (got < 0 || connection.closing)
        return;
    if (connection.role == Role::TunnelGet)
        return; // a tunnel's GET side only sends
    if (connection.role == Role::TunnelPost) {
        if (!connection.tunnelDecoder.feed({buffer, static_cast<size_t>(got)}, connection.tunnelled))
            connection.closing = true;
        else
            serveRequests(connection, connection.tunnelled);
        return;
    }
    connection.in.append(buffer, static_cast<size_t>(got));
    if (connection.role == Role::Undecided) {
        if (connection.in.rfind("GET ", 0) == 0 || connection.in.rfind("POST ", 0) == 0) {
            if (!startTunnel(connection))
                return;
        } else if (connection.in.size() >= 5) {
            connection.role = Role::Rtsp;
        }
    }
    if (connection.role == Role::Rtsp)
        serveRequests(connection, connection.in);
}

bool Server::Loop::startTunnel(Connection& connection)
{
    const size_t end = connection.in.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (connection.in.size() > kMaxHeaderBytes)
            closeConnection(connection.fd);
        return false;
    }
    RtspRequest request;
    size_t used = 0;
    const std::string* cookie = nullptr;
    if (parseRequest(connection.in, request, used, false) == ParseStatus::Complete)
        cookie = request.header("x-sessioncookie");
    if (cookie == nullptr || cookie->empty() || cookie->size() > 128) {
        queueOutput(connection, "HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
        connection.closing = true;
        return false;
    }
    std::string rest = connection.in.substr(used);
    connection.in.clear();
    connection.cookie = *cookie;
    if (request.method == "GET") {
        connection.role = Role::TunnelGet;
        tunnels_[connection.cookie] = connection.fd;
        queueOutput(connection, "HTTP/1.0 200 OK\r\nServer: simcam\r\nConnection: close\r\n"
                                "Cache-Control: no-store\r\nPragma: no-cache\r\n"
                                "Content-Type: application/x-rtsp-tunnelled\r\n\r\n");
        return false;
    }
    if (!tunnels_.contains(connection.cookie)) {
        connection.closing = true;
        return false;
    }
    connection.role = Role::TunnelPost;
    if (!connection.tunnelDecoder.feed(rest, connection.tunnelled))
        connection.closing = true;
    else
        serveRequests(connection, connection.tunnelled);
    return false;
}

Server::Loop::Connection* Server::Loop::replyTarget(Connection& connection)
{
    if (connection.role != Role::TunnelPost)
        return &connection;
    auto tunnel = tunnels_.find(connection.cookie);
    if (tunnel == tunnels_.end())
        return nullptr;
    auto found = connections_.find(tunnel->second);
    return found == connections_.end() ? nullptr : &found->second;
}

void Server::Loop::serveRequests(Connection& connection, std::string& input)
{
    const int fd = connection.fd;
    size_t consumed = 0;
    while (consumed < input.size() && connections_.contains(fd) && !connection.closing) {
        std::string_view rest = std::string_view(input).substr(consumed);
        if (rest[0] == '$') {
            // An interleaved packet from the client (an RTCP receiver report). In a tunnel it
            // comes on the POST connection, while the sessions send on the GET connection.
            if (rest.size() < 4)
                break;
            const size_t length = static_cast<uint8_t>(rest[2]) << 8 | static_cast<uint8_t>(rest[3]);
            if (rest.size() < 4 + length)
                break;
            consumed += 4 + length;
            const Connection* output = replyTarget(connection);
            for (auto& [id, session] : sessions_)
                if (output != nullptr && session.outputFd == output->fd)
                    session.lastSeenUs = platform::tickUs();
            continue;
        }
        RtspRequest request;
        size_t used = 0;
        const ParseStatus status = parseRequest(rest, request, used);
        if (status == ParseStatus::Incomplete)
            break;
        Connection* target = replyTarget(connection);
        if (status == ParseStatus::Malformed) {
            if (target != nullptr)
                queueOutput(*target, "RTSP/1.0 400 Bad Request\r\n\r\n");
            connection.closing = true;
            break;
        }
        consumed += used;
        const std::optional<Reply> reply = handle(connection, request);
        target = replyTarget(connection);
        if (!reply || target == nullptr)
            continue;
        std::string text = "RTSP/1.0 " + std::to_string(reply->code) + " " + reasonOf(reply->code) + "\r\n";
        if (const std::string* cseq = request.header("CSeq"))
            text += "CSeq: " + *cseq + "\r\n";
        text += "Server: simcam\r\n";
        for (const std::string& header : reply->headers)
            text += header + "\r\n";
        if (!reply->body.empty())
            text += "Content-Type: " + reply->contentType +
                    "\r\nContent-Length: " + std::to_string(reply->body.size()) + "\r\n";
        text += "\r\n" + reply->body;
        queueOutput(*target, text);
    }
    if (connections_.contains(fd))
        input.erase(0, consumed);
    if (connections_.contains(fd) && input.size() > kMaxInput)
        connection.closing = true;
}

std::string Server::Loop::sessionIdOf(const RtspRequest& request) const
{
    const std::string* header = request.header("Session");
    if (header == nullptr)
        return {};
    return header->substr(0, header->find(';'));
}

std::string Server::Loop::baseUrl(const RtspRequest& request, size_t camera) const
{
    std::string host = options_.bindAddress + ":" + std::to_string(port_);
    std::string_view uri = request.uri;
    if (const size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
        uri.remove_prefix(scheme + 3);
        host = uri.substr(0, uri.find('/'));
    }
    return "rtsp://" + host + "/" + cameras_[camera]->config().path + "/";
}

std::optional<Reply> Server::Loop::handle(Connection& connection, const RtspRequest& request)
{
    const RequestTarget target = parseTarget(request.uri);
    std::optional<size_t> camera;
    for (size_t c = 0; c < cameras_.size(); ++c)
        if (cameras_[c]->config().path == target.path)
            camera = c;
    if (camera) {
        cameras_[*camera]->countRequest();
        if (request.method == "DESCRIBE")
            cameras_[*camera]->countDescribe(request.header("Authorization") != nullptr);
        if (cameras_[*camera]->fault(Fault::PathMissing))
            camera.reset();
    }
    const std::string sessionId = sessionIdOf(request);
    auto session = sessions_.find(sessionId);
    if (!camera && session != sessions_.end())
        camera = session->second.camera;

    if (camera && cameras_[*camera]->fault(Fault::StallAnswers))
        return std::nullopt;
    if (request.method == "OPTIONS")
        return Reply{
            200, {"Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER, SET_PARAMETER"}};
    if (!camera)
        return Reply{404};
    const Camera& asked = *cameras_[*camera];
    if (!authenticator_.authorised(asked.config(), request) ||
        (request.method == "DESCRIBE" && asked.fault(Fault::RefuseLogin))) {
        Reply reply{401};
        for (const std::string& challenge : authenticator_.challenges(asked.config()))
            reply.headers.push_back("WWW-Authenticate: " + challenge);
        return reply;
    }
    if (request.method == "DESCRIBE")
        return describe(request, *camera);
    if (request.method == "SETUP")
        return setup(connection, request, *camera, target.track);

    const bool sessionless = request.method == "GET_PARAMETER" || request.method == "SET_PARAMETER";
    if (session == sessions_.end()) {
        if (sessionless || request.method == "TEARDOWN")
            return Reply{sessionId.empty() ? 200 : 454};
        if (request.method == "PLAY" || request.method == "PAUSE")
            return Reply{454};
        return Reply{501};
    }
    if (session->second.camera != *camera)
        return Reply{459};
    session->second.lastSeenUs = platform::tickUs();
    const std::string sessionHeader = "Session: " + sessionId;
    if (request.method == "PLAY")
        return play(request, sessionId, session->second);
    if (request.method == "PAUSE") {
        if (session->second.playing)
            --viewers_[*camera];
        session->second.playing = false;
        return Reply{200, {sessionHeader}};
    }
    if (request.method == "TEARDOWN") {
        if (session->second.playing)
            --viewers_[*camera];
        sessions_.erase(session);
        return Reply{200};
    }
    if (sessionless)
        return Reply{200, {sessionHeader}};
    return Reply{501};
}

Reply Server::Loop::describe(const RtspRequest& request, size_t camera)
{
    Reply reply{200, {"Content-Base: " + baseUrl(request, camera)}};
    reply.body = cameras_[camera]->sdp(options_.bindAddress);
    reply.contentType = "application/sdp";
    return reply;
}

Reply Server::Loop::setup(Connection& connection, const RtspRequest& request, size_t camera,
                          std::optional<size_t> track)
{
    Camera& cam = *cameras_[camera];
    if (!track && cam.trackCount() == 1)
        track = 0;
    if (!track || *track >= cam.trackCount())
        return Reply{404};
    const std::string* transportHeader = request.header("Transport");
    const auto transport = transportHeader ? parseTransport(*transportHeader) : std::nullopt;
    if (!transport || (transport->kind != TransportRequest::Kind::Tcp && cam.fault(Fault::RefuseUdp)))
        return Reply{461};

    std::string sessionId = sessionIdOf(request);
    auto session = sessions_.find(sessionId);
    if (!sessionId.empty() && session == sessions_.end())
        return Reply{454};
    if (session == sessions_.end()) {
        sessionId = randomHex(8, true);
        if (sessionId.empty())
            return Reply{500};
        session = sessions_.emplace(sessionId, Session{camera, std::vector<TrackTransport>(cam.trackCount())})
                      .first;
    } else if (session->second.camera != camera) {
        return Reply{459};
    }
    Session& state = session->second;
    state.lastSeenUs = platform::tickUs();
    TrackTransport& chosen = state.tracks[*track];
    chosen.setUp = true;
    chosen.kind = transport->kind;
    const std::string ssrc = ";ssrc=" + ssrcText(cam.track(*track).rtp().ssrc());
    std::string answer;
    switch (transport->kind) {
    case TransportRequest::Kind::Udp: {
        // Media only ever goes to the address the request came from.
        chosen.rtp = connection.peer;
        chosen.rtp.sin_port = htons(static_cast<uint16_t>(transport->clientPorts->first));
        chosen.rtcp = connection.peer;
        chosen.rtcp.sin_port = htons(static_cast<uint16_t>(transport->clientPorts->second));
        answer = "RTP/AVP;unicast;client_port=" + std::to_string(transport->clientPorts->first) + "-" +
                 std::to_string(transport->clientPorts->second) +
                 ";server_port=" + std::to_string(serverRtpPort_) + "-" + std::to_string(serverRtpPort_ + 1) +
                 ssrc;
        break;
    }
    case TransportRequest::Kind::Multicast: {
        const std::string group = options_.multicastPrefix + std::to_string(camera + 1);
        const auto ports = transport->ports.value_or(
            std::make_pair(static_cast<int>(options_.multicastBasePort + 8 * camera + 2 * *track),
                           static_cast<int>(options_.multicastBasePort + 8 * camera + 2 * *track + 1)));
        chosen.rtp = makeAddress(group, static_cast<uint16_t>(ports.first));
        chosen.rtcp = makeAddress(group, static_cast<uint16_t>(ports.second));
        listenForReports(chosen.rtcp);
        answer = "RTP/AVP;multicast;destination=" + group + ";port=" + std::to_string(ports.first) + "-" +
                 std::to_string(ports.second) + ";ttl=" + std::to_string(options_.multicastTtl) + ssrc;
        break;
    }
    case TransportRequest::Kind::Tcp: {
        const int channel =
            transport->interleaved ? transport->interleaved->first : static_cast<int>(2 * *track);
        chosen.channel = static_cast<uint8_t>(std::min(channel, 254));
        Connection* output = replyTarget(connection);
        state.outputFd = output ? output->fd : -1;
        answer = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(chosen.channel) + "-" +
                 std::to_string(chosen.channel + 1) + ssrc;
        break;
    }
    }
    return Reply{200,
                 {"Transport: " + answer,
                  "Session: " + sessionId + ";timeout=" + std::to_string(options_.sessionTimeoutSeconds)}};
}

Reply Server::Loop::play(const RtspRequest& request, const std::string& sessionId, Session& session)
{
    Camera& camera = *cameras_[session.camera];
    if (camera.fault(Fault::RefusePlay))
        return Reply{453};
    if (std::none_of(session.tracks.begin(), session.tracks.end(),
                     [](const TrackTransport& t) { return t.setUp; }))
        return Reply{455};
    if (!session.playing) {
        session.playing = true;
        ++viewers_[session.camera];
        camera.requestKeyFrame();
        session.nextReportUs.reset();
        for (TrackTransport& track : session.tracks)
            track.sent = false;
    }
    const int64_t nowUs = platform::tickUs();
    std::string rtpInfo;
    for (size_t t = 0; t < session.tracks.size(); ++t) {
        if (!session.tracks[t].setUp)
            continue;
        const RtpStream& rtp = camera.track(t).rtp();
        rtpInfo += std::string(rtpInfo.empty() ? "RTP-Info: " : ",") +
                   "url=" + baseUrl(request, session.camera) + "trackID=" + std::to_string(t) +
                   ";seq=" + std::to_string(rtp.nextSequence()) +
                   ";rtptime=" + std::to_string(rtp.timestampAt(nowUs));
    }
    return Reply{200, {"Session: " + sessionId, "Range: npt=0.000-", rtpInfo}};
}

void Server::Loop::queueOutput(Connection& connection, std::string_view bytes)
{
    connection.out.append(bytes);
    writeConnection(connection);
}

void Server::Loop::writeConnection(Connection& connection)
{
    while (!connection.out.empty()) {
        const ssize_t sent = send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                connection.out.clear();
                connection.closing = true;
            }
            return;
        }
        connection.out.erase(0, static_cast<size_t>(sent));
    }
}

void Server::Loop::closeConnection(int fd)
{
    auto found = connections_.find(fd);
    if (found == connections_.end())
        return;
    if (found->second.role == Role::TunnelGet)
        tunnels_.erase(found->second.cookie);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.outputFd == fd) {
            if (it->second.playing)
                --viewers_[it->second.camera];
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    close(fd);
    connections_.erase(found);
}

Server::Server(ServerOptions options) : loop_(std::make_unique<Loop>(std::move(options))) {}

Server::~Server() = default;

bool Server::addCamera(const CameraConfig& config, std::string& error)
{
    return loop_->addCamera(config, error);
}

bool Server::start(std::string& error)
{
    return loop_->start(error);
}

void Server::stop()
{
    loop_->stop();
}

uint16_t Server::port() const
{
    return loop_->port();
}

int64_t Server::startWallClockUs() const
{
    // Read together, as a sender report reads them.
    const int64_t nowUs = platform::tickUs();
    return wallClockUs() - (nowUs - loop_->startUs());
}

std::string Server::url(const std::string& path) const
{
    return "rtsp://" + loop_->options().bindAddress + ":" + std::to_string(loop_->port()) + "/" + path;
}

bool Server::sendEvent(const std::string& path, const EventRecord& record)
{
    Camera* camera = loop_->camera(path);
    return camera != nullptr && camera->sendEvent(record);
}

uint64_t Server::requestCount(const std::string& path) const
{
    const Camera* camera = loop_->camera(path);
    return camera != nullptr ? camera->requestCount() : 0;
}

DescribeCount Server::describeCount(const std::string& path) const
{
    const Camera* camera = loop_->camera(path);
    return camera != nullptr ? camera->describeCount() : DescribeCount{};
}

uint32_t Server::videoBytesSent(const std::string& path) const
{
    Camera* camera = loop_->camera(path);
    return camera != nullptr ? camera->track(0).rtp().octetsSent() : 0; // video is the first track
}

bool Server::setFault(const std::string& path, Fault fault, bool on)
{
    Camera* camera = loop_->camera(path);
    if (camera == nullptr)
        return false;
    camera->setFault(fault, on);
    return true;
}

bool Server::stepClock(const std::string& path, ClockStep kind, int64_t stepUs)
{
    Camera* camera = loop_->camera(path);
    if (camera == nullptr)
        return false;
    camera->stepClock(kind, stepUs);
    return true;
}

bool Server::damageVideo(const std::string& path, VideoDamage kind)
{
    Camera* camera = loop_->camera(path);
    if (camera != nullptr)
        camera->damageVideo(kind);
    return camera != nullptr;
}

int64_t Server::lastDamagedFrame(const std::string& path) const
{
    const Camera* camera = loop_->camera(path);
    return camera != nullptr ? camera->lastDamagedFrame() : -1;
}

uint64_t Server::videoFramesSent(const std::string& path)
{
    Camera* camera = loop_->camera(path);
    return camera == nullptr ? 0 : camera->videoFramesSent();
}

} // namespace simcam
