/*
 * Test doubles for an RTSP client. FakeServer listens on a loopback port and, on its own thread,
 * runs a script with a FakePeer for the one connection it accepts; the peer reads requests and
 * writes replies and interleaved frames on that connection. Incoming bytes collect in buffered_:
 * readRequest first drops complete '$' frames from the front, then cuts one request head at the
 * blank line and parses it into a FakeRequest. After acceptTunnel stores the GET's cookie, receive
 * takes bytes from POST connections accepted on the listener instead, base64-decoding their bodies
 * into the same buffer, while replies still leave on the GET socket. FakeUdpSender sends RTP and
 * RTCP from a loopback UDP pair and reads what the client sends back.
 */
#include "libs/rtsp/tests/fake_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

namespace rtsp::testing {

std::string FakeRequest::header(const std::string& name) const
{
    // The lookup is exact and case-sensitive, because the map keeps names as sent; a header that
    // is missing gives an empty string.
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

int FakeRequest::cseq() const
{
    // atoi gives 0 when CSeq is missing or not numeric.
    return std::atoi(header("CSeq").c_str());
}

namespace {

// A request line and headers, without the blank line.
FakeRequest parseHead(const std::string& head)
{
    FakeRequest request;
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    request.method = first.substr(0, first.find(' '));
    request.uri = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // With no CRLF the head is only the request line, and the header loop does not run.
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        std::string line = head.substr(at, next - at);
        size_t colon = line.find(':');
        // Lines without a colon are skipped, spaces after the colon are trimmed, and a name that
        // repeats keeps its last value.
        if (colon != std::string::npos) {
            size_t value = line.find_first_not_of(' ', colon + 1);
            request.headers[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
        }
        // After the last line this moves past the end, which ends the loop.
        at = next + 2;
    }
    return request;
}

} // namespace

bool FakePeer::acceptTunnel(int timeoutMs)
{
    // The GET must carry x-sessioncookie, because that value later ties POST connections to this
    // tunnel.
    auto get = readRequest(timeoutMs);
    if (!get || get->method != "GET" || get->header("x-sessioncookie").empty())
        return false;
    cookie_ = get->header("x-sessioncookie");
    // This goes out on the GET connection, which also carries every later reply.
    send("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nCache-Control: no-cache\r\n\r\n");
    return true;
}

std::optional<FakeRequest> FakePeer::readRequest(int timeoutMs)
{
    // One deadline covers the whole read, so several partial receives together still finish within
    // timeoutMs.
    int64_t deadline = monotonicMs() + timeoutMs;
    size_t end;
    for (;;) {
        skipInterleaved();
        // While an incomplete '$' frame sits at the front, a CRLFCRLF inside its payload must not
        // be taken for the end of a request, so more bytes are read first.
        const bool inFrame = !buffered_.empty() && buffered_[0] == '$';
        if (!inFrame && (end = buffered_.find("\r\n\r\n")) != std::string::npos)
            break;
        if (!receive(deadline))
            return std::nullopt;
    }
    FakeRequest request = parseHead(buffered_.substr(0, end));
    // Only the head and its blank line are consumed; anything after them stays buffered for the
    // next read.
    buffered_.erase(0, end + 4);
    return request;
}

// Interleaved frames from the client (receiver reports) come between requests.
void FakePeer::skipInterleaved()
{
    // A frame is '$', a channel byte and a big-endian 16-bit payload length; for example, bytes 24
    // 00 01 02 mean 258 payload bytes follow the 4-byte prefix.
    while (buffered_.size() >= 4 && buffered_[0] == '$') {
        size_t length = static_cast<uint8_t>(buffered_[2]) << 8 | static_cast<uint8_t>(buffered_[3]);
        // An incomplete frame stays in the buffer until receive appends the rest of it.
        if (buffered_.size() < 4 + length)
            return;
        buffered_.erase(0, 4 + length);
    }
}

bool FakePeer::receive(int64_t deadlineMs)
{
    // A stored cookie means acceptTunnel has run, so requests now arrive on POST connections.
    if (!cookie_.empty())
        return receiveTunnelled(deadlineMs);
    if (!socket_.valid() || waitReadable(socket_.fd(), deadlineMs) != WaitResult::Ready)
        return false;
    char chunk[4096];
    ssize_t got = ::recv(socket_.fd(), chunk, sizeof chunk, 0);
    // A return of 0 means the client closed; that and an error both end the read.
    if (got <= 0)
        return false;
    buffered_.append(chunk, static_cast<size_t>(got));
    return true;
}

bool FakePeer::receiveTunnelled(int64_t deadlineMs)
{
    for (;;) {
        const int64_t leftMs = deadlineMs - monotonicMs();
        // The second slot waits for data on the current POST, or for a new POST on the listener
        // when none is open.
        pollfd waits[2] = {{socket_.fd(), POLLIN, 0}, {post_.valid() ? post_.fd() : listener_, POLLIN, 0}};
        if (!socket_.valid() || leftMs <= 0 || ::poll(waits, 2, static_cast<int>(leftMs)) <= 0)
            return false;
        // Any event on the GET, whether data, hang-up or error, ends the read.
        if (waits[0].revents != 0)
            return false; // the client sends nothing on the GET but its close
        if (!post_.valid()) {
            // A new connection restarts header collection and the base64 decoder, so part of a
            // quantum from a closed POST is never joined to the next one.
            post_.reset(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            postHead_.clear();
            postTied_ = false;
            decoder_ = {};
            continue;
        }
        char chunk[4096];
        ssize_t got = ::recv(post_.fd(), chunk, sizeof chunk, 0);
        if (got <= 0) {
            post_.reset(); // the client opens another
            continue;
        }
        std::string text(chunk, static_cast<size_t>(got));
        // Until the POST head is complete, its bytes go to postHead_; once the cookie matches,
        // what follows the blank line is already body and is decoded below.
        if (!postTied_) {
            postHead_ += text;
            const size_t headEnd = postHead_.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            const FakeRequest post = parseHead(postHead_.substr(0, headEnd));
            // A request that is not a POST, or that names another cookie, is dropped, and the loop
            // waits for the next connection.
            if (post.method != "POST" || post.header("x-sessioncookie") != cookie_) {
                post_.reset(); // not this tunnel's
                continue;
            }
            postTied_ = true;
            text = postHead_.substr(headEnd + 4);
        }
        // Decoded bytes are appended to buffered_, where readRequest parses them as if they had
        // come straight in; feed's result becomes this call's result.
        return decoder_.feed(text, buffered_);
    }
}

void FakePeer::send(const std::string& bytes)
{
    // Writes go only to socket_, which in a tunnel is the GET; each call gets its own two-second
    // limit and does nothing after close().
    if (socket_.valid())
        sendAll(socket_.fd(), bytes.data(), bytes.size(), monotonicMs() + 2000);
}

void FakePeer::reply(const FakeRequest& request, int status, const std::string& headers,
                     const std::string& body)
{
    // Any status other than 200 gets the reason "Error". The request's CSeq is echoed so the
    // client can match the answer, and each extra header must end in CRLF.
    std::string text = "RTSP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                       "\r\nCSeq: " + request.header("CSeq") + "\r\n" + headers;
    // Content-Length is added only when there is a body; the blank line follows in every case.
    if (!body.empty())
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    send(text + "\r\n" + body);
}

void FakePeer::sendInterleaved(uint8_t channel, const std::vector<uint8_t>& data)
{
    // The length takes two bytes, high then low, so a 300-byte payload gives length bytes 1 and
    // 44.
    std::string frame = {'$', static_cast<char>(channel), static_cast<char>(data.size() >> 8),
                         static_cast<char>(data.size() & 0xff)};
    frame.append(data.begin(), data.end());
    send(frame);
}

void FakePeer::drainUntilClosed(int timeoutMs)
{
    int64_t deadline = monotonicMs() + timeoutMs;
    char chunk[4096];
    // Stops at the deadline, when the client closes, on an error, or once close() has been called.
    while (socket_.valid() && waitReadable(socket_.fd(), deadline) == WaitResult::Ready)
        if (::recv(socket_.fd(), chunk, sizeof chunk, 0) <= 0)
            return;
}

FakeServer::FakeServer(std::function<void(FakePeer&)> script)
{
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back. On any
    // failure port_ stays 0 and no thread starts, so join returns at once.
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.fd(), 4) != 0 ||
        getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // The script runs on this thread with a peer for the first connection that arrives within ten
    // seconds. The listener's fd is passed to the peer so a tunnel can accept its POSTs there.
    thread_ = std::thread([this, script = std::move(script)] {
        if (waitReadable(listener_.fd(), monotonicMs() + 10000) != WaitResult::Ready)
            return;
        FakePeer peer(FileHandle(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC)), listener_.fd());
        script(peer);
    });
}

void FakeServer::join()
{
    // The destructor calls this, so a FakeServer that leaves scope waits for its script to end.
    if (thread_.joinable())
        thread_.join();
}

FakeUdpSender::FakeUdpSender()
{
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    bindUdpPair(loopback, 0, ports);
}

static void sendTo(int fd, uint16_t port, const std::vector<uint8_t>& packet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void FakeUdpSender::sendRtp(uint16_t clientPort, const std::vector<uint8_t>& packet) const
{
    sendTo(ports.rtp.fd(), clientPort, packet);
}

void FakeUdpSender::sendRtcp(uint16_t clientPort, const std::vector<uint8_t>& packet) const
{
    // RTCP goes to the port after the client's RTP port, so 50000 gives 50001.
    sendTo(ports.rtcp.fd(), static_cast<uint16_t>(clientPort + 1), packet);
}

std::vector<uint8_t> FakeUdpSender::receiveRtcp(int timeoutMs) const
{
    if (waitReadable(ports.rtcp.fd(), monotonicMs() + timeoutMs) != WaitResult::Ready)
        return {};
    // At most 2048 bytes of the datagram are kept. A failed recv leaves an empty vector, just like
    // a timeout.
    std::vector<uint8_t> packet(2048);
    ssize_t got = ::recv(ports.rtcp.fd(), packet.data(), packet.size(), 0);
    packet.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return packet;
}

std::string simpleSdp(const std::string& media)
{
    // The session-level control is "*"; media supplies the m= lines together with their own
    // attributes.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=fake\r\nc=IN IP4 0.0.0.0\r\na=control:*\r\n" + media;
}

} // namespace rtsp::testing
