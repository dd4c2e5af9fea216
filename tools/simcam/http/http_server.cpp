#include "tools/simcam/http/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace simcam {

namespace {

// A head that grows past this without its blank line closes the connection, and so does a body
// declared longer than maxBodyBytes.
constexpr size_t maxHeadBytes = 64 * 1024;
constexpr size_t maxBodyBytes = 1024 * 1024;

// Compares with tolower on unsigned chars, so only ASCII letters fold; a text shorter than the
// prefix never matches.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The request's Content-Length (0 without one); nothing when it is malformed or too large.
std::optional<size_t> requestBodyLength(std::string_view head)
{
    // Starts at the end of the request line, so that line is never read as a header; each round
    // steps past one CRLF to the next line. The final empty line ends the loop, since the head
    // always ends in CRLFCRLF.
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos && lineStart + 2 < head.size()) {
        lineStart += 2;
        const size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (startsWithIgnoringCase(line, "Content-Length:")) {
            // 15 is the length of "Content-Length:"; the spaces and tabs around the value are
            // trimmed next.
            std::string_view value = line.substr(15);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            // Seven digits at most keeps stoul from throwing or overflowing; a sign, an empty
            // value or any other character refuses the request. For example "12" gives 12, while
            // "2000000" passes the digit check but exceeds maxBodyBytes.
            if (value.empty() || value.size() > 7 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            const size_t length = std::stoul(std::string(value));
            if (length > maxBodyBytes)
                return std::nullopt;
            return length;
        }
        lineStart = lineEnd;
    }
    return 0;
}

// Builds the whole answer at once: status 200 with body "hi" gives the status line, Content-Type,
// "Content-Length: 2", Connection: close, a blank line and "hi". contentLengthValue replaces the 2
// verbatim, and withContentLength false leaves the header out.
std::string answerBytes(const HttpScript& script)
{
    std::string bytes = "HTTP/1.1 " + std::to_string(script.status) + " " + script.reason + "\r\n";
    bytes += "Content-Type: text/plain\r\n";
    if (script.withContentLength)
        bytes += "Content-Length: " + script.contentLengthValue.value_or(std::to_string(script.body.size())) +
                 "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += script.body;
    return bytes;
}

// Drops the query: "/a?x=1" becomes "/a", and a target without '?' stays whole.
std::string pathOf(const std::string& target)
{
    return target.substr(0, target.find('?'));
}

} // namespace

HttpScript scriptedAnswer(int status, std::string body, bool withContentLength)
{
    HttpScript script;
    script.status = status;
    // Any status other than 200 gets the reason "Refused".
    script.reason = status == 200 ? "OK" : "Refused";
    script.body = std::move(body);
    script.withContentLength = withContentLength;
    return script;
}

HttpScript scriptedLength(std::string contentLengthValue, std::string body)
{
    HttpScript script = scriptedAnswer(200, std::move(body));
    script.contentLengthValue = std::move(contentLengthValue);
    return script;
}

HttpScript scriptedAction(HttpAction action)
{
    HttpScript script;
    script.action = action;
    return script;
}

// Per-connection state owned by serve. input holds bytes not yet taken as a request, and output
// and sent hold the answer and how much of it went out. stalled keeps the connection open after or
// instead of an answer and discards later input. stream is set once a factory took the request,
// and readingStopped once the stream said StopReading.
struct HttpServer::Connection {
    int fd = -1;
    std::string input;
    std::string output;
    size_t sent = 0;
    bool stalled = false;
    std::unique_ptr<HttpStream> stream;
    bool readingStopped = false;
};

HttpServer::~HttpServer()
{
    stop();
}

// Fails when already running. Port 0 picks a free port, which getsockname reads back into port_.
// Any failure closes the listener and leaves the server stopped.
bool HttpServer::start(uint16_t port, int receiveBufferBytes)
{
    if (thread_.joinable())
        return false;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    const int reuse = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (receiveBufferBytes > 0) // accepted connections inherit it
        setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HttpServer::stop()
{
    // Writing one byte to the wake pipe makes serve's poll return on fds[0]. The loop then ends
    // every stream and closes every connection before join returns, so the descriptors are closed
    // only afterwards. A write interrupted by a signal is retried.
    if (!thread_.joinable())
        return;
    const char wake = 1;
    while (write(wakeFds_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

void HttpServer::setScript(const std::string& path, const HttpScript& script)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = script;
}

void HttpServer::setDefaultScript(const HttpScript& script)
{
    std::lock_guard lock(mutex_);
    defaultScript_ = script;
}

void HttpServer::setStreamFactory(const std::string& path, HttpStreamFactory factory)
{
    std::lock_guard lock(mutex_);
    streamFactories_[path] = std::move(factory);
}

HttpStreamFactory HttpServer::streamFactoryFor(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    const auto found = streamFactories_.find(pathOf(target));
    return found == streamFactories_.end() ? HttpStreamFactory{} : found->second;
}

std::vector<HttpRecord> HttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

bool HttpServer::waitForRequests(size_t count, int64_t timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // The predicate is checked first and again on each notify, so requests recorded before the
    // call count at once.
    return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return records_.size() >= count; });
}

bool HttpServer::waitForAnswers(size_t count, int64_t timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return answerSent_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return answers_ >= count; });
}

HttpScript HttpServer::scriptFor(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    const auto found = scripts_.find(pathOf(target));
    return found == scripts_.end() ? defaultScript_ : found->second;
}

void HttpServer::serve()
{
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, then one slot per
        // connection in vector order, so connection i sits at fds[i + 2].
        fds.assign({{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}});
        for (const Connection& connection : connections) {
            const bool writing = connection.sent < connection.output.size();
            // A connection no longer read is only watched for its end.
            const short events = writing ? POLLOUT : connection.readingStopped ? short{0} : POLLIN;
            fds.push_back({connection.fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe ends the loop.
        if (fds[0].revents != 0)
            break;
        // Connections accepted in this round are polled in the next one.
        const size_t polled = connections.size();
        if (fds[1].revents & POLLIN) {
            while (acceptConnection(connections)) {
            }
        }
        // Walks backwards so that erasing connection i leaves the indices of those still to visit
        // unchanged.
        for (size_t i = polled; i-- > 0;) {
            const short events = fds[i + 2].revents;
            if (events == 0)
                continue;
            Connection& connection = connections[i];
            // POLLOUT means an answer is pending. A connection no longer read is kept until the
            // peer hangs up or errors, since poll reports POLLHUP and POLLERR even when no events
            // are asked.
            const bool keep = (events & POLLOUT)          ? writeTo(connection)
                              : connection.readingStopped ? (events & (POLLHUP | POLLERR)) == 0
                                                          : readFrom(connection);
            if (!keep) {
                if (connection.stream)
                    connection.stream->ended();
                close(connection.fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Connection& connection : connections) {
        if (connection.stream)
            connection.stream->ended();
        close(connection.fd);
    }
}

bool HttpServer::acceptConnection(std::vector<Connection>& connections)
{
    // Called until accept fails, as it does with EAGAIN on the non-blocking listener, so every
    // pending connection is taken in one round.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    connections.push_back(Connection{fd, {}, {}, 0, false, nullptr, false});
    return true;
}

bool HttpServer::readFrom(Connection& connection)
{
    char buffer[16384];
    const ssize_t received = recv(connection.fd, buffer, sizeof buffer, 0);
    // EAGAIN and EINTR keep the connection; other errors and end of stream (0 bytes) close it.
    if (received < 0)
        return errno == EAGAIN || errno == EINTR;
    if (received == 0)
        return false;
    // A stalled connection's later input is read and thrown away, so its receive buffer keeps
    // draining.
    if (connection.stalled)
        return true;
    if (connection.stream)
        return stream(connection, std::string_view(buffer, static_cast<size_t>(received)));
    connection.input.append(buffer, static_cast<size_t>(received));
    return takeRequest(connection);
}

bool HttpServer::stream(Connection& connection, std::string_view bytes)
{
    switch (connection.stream->receive(bytes)) {
    case StreamVerdict::Continue:
        return true;
    case StreamVerdict::StopReading:
        connection.readingStopped = true;
        return true;
    case StreamVerdict::Close:
        break;
    }
    return false;
}

bool HttpServer::startStream(Connection& connection, size_t headBytes, const HttpStreamFactory& factory)
{
    // The factory sees the head including its blank line. Bytes already read past the head go to
    // the stream at once, since no later read would deliver them.
    connection.stream = factory(connection.input.substr(0, headBytes));
    if (!connection.stream)
        return false;
    const std::string rest = connection.input.substr(headBytes);
    connection.input.clear();
    return rest.empty() || stream(connection, rest);
}

bool HttpServer::writeTo(Connection& connection)
{
    const ssize_t sent = send(connection.fd, connection.output.data() + connection.sent,
                              connection.output.size() - connection.sent, MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN || errno == EINTR;
    connection.sent += static_cast<size_t>(sent);
    // Counts an answer only on the send that completes it; a partial send leaves the rest for the
    // next POLLOUT round.
    if (connection.sent == connection.output.size() && sent > 0) {
        {
            std::lock_guard lock(mutex_);
            ++answers_;
        }
        answerSent_.notify_all();
    }
    // True keeps the connection: while bytes remain, or after the whole answer when stalled. An
    // Answer script's connection is closed here once the answer is sent.
    return connection.sent < connection.output.size() || connection.stalled;
}

bool HttpServer::takeRequest(Connection& connection)
{
    // Until the blank line arrives, reading goes on unless the buffered input already exceeds
    // maxHeadBytes.
    const size_t headEnd = connection.input.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return connection.input.size() <= maxHeadBytes;
    const std::string head = connection.input.substr(0, headEnd + 4);
    const size_t methodEnd = head.find(' ');
    const size_t targetEnd = head.find(' ', methodEnd + 1);
    // The target is the text between the first and second spaces of the request line. A line
    // without two spaces yields an empty target, which matches only a script or factory set for
    // the empty path.
    const std::string target = methodEnd != std::string::npos && targetEnd != std::string::npos
                                   ? head.substr(methodEnd + 1, targetEnd - methodEnd - 1)
                                   : std::string();
    // A streamed request is recorded with its head only and is never checked for Content-Length.
    if (const HttpStreamFactory factory = streamFactoryFor(target)) {
        HttpRecord record;
        record.head = head;
        record.method = head.substr(0, methodEnd);
        record.target = target;
        {
            std::lock_guard lock(mutex_);
            records_.push_back(std::move(record));
        }
        requestArrived_.notify_all();
        return startStream(connection, head.size(), factory);
    }
    const std::optional<size_t> bodyLength = requestBodyLength(head);
    if (!bodyLength)
        return false;
    // The body is not complete yet, so the connection waits for more bytes.
    if (connection.input.size() < head.size() + *bodyLength)
        return true;

    HttpRecord record;
    record.head = head;
    if (!target.empty()) {
        record.method = head.substr(0, methodEnd);
        record.target = target;
    }
    // Bytes after the declared body are ignored.
    record.body = connection.input.substr(head.size(), *bodyLength);
    const HttpScript script = scriptFor(record.target);
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    requestArrived_.notify_all();

    switch (script.action) {
    case HttpAction::Answer:
    case HttpAction::AnswerAndStall:
        connection.output = answerBytes(script);
        connection.stalled = script.action == HttpAction::AnswerAndStall;
        return writeTo(connection);
    case HttpAction::Stall:
        // No output is set, so the connection is polled for reading only and its input is
        // discarded until the peer closes it or stop runs.
        connection.stalled = true;
        return true;
    case HttpAction::CloseBeforeStatus:
        return false;
    }
    return false;
}

} // namespace simcam
