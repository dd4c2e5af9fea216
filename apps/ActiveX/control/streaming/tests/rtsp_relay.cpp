#include "apps/ActiveX/control/streaming/tests/rtsp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace control_test {

namespace {

constexpr int kPollMs = 20;

bool sendAllBytes(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

std::string headerValue(const std::string& head, const std::string& name)
{
    const size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return {};
    size_t start = at + name.size() + 3;
    while (start < head.size() && head[start] == ' ')
        ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace

RtspRelay::RtspRelay(Options options) : options_(std::move(options))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listenFd_, 4) == 0 &&
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

RtspRelay::~RtspRelay()
{
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::vector<std::string> RtspRelay::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> RtspRelay::requests(const std::string& method)
{
    std::vector<std::string> matching;
    for (const std::string& request : requests())
        if (request.rfind(method + " ", 0) == 0)
            matching.push_back(request);
    return matching;
}

void RtspRelay::run()
{
    while (!stop_) {
        pollfd listening{listenFd_, POLLIN, 0};
        if (::poll(&listening, 1, kPollMs) <= 0)
            continue;
        const int clientFd = ::accept(listenFd_, nullptr, nullptr);
        if (clientFd >= 0) {
            serve(clientFd);
            ::close(clientFd);
        }
    }
}

void RtspRelay::serve(int clientFd)
{
    const int cameraFd = options_.cameraPort ? connectLoopback(options_.cameraPort) : -1;
    if (options_.cameraPort && cameraFd < 0)
        return;
    std::string pending;
    bool passThrough = false;
    bool replaced = options_.replaceFrom.empty();
    char buffer[65536];
    while (!stop_) {
        pollfd fds[2] = {{clientFd, POLLIN, 0}, {cameraFd, POLLIN, 0}};
        if (::poll(fds, cameraFd >= 0 ? 2 : 1, kPollMs) <= 0)
            continue;
        if (fds[0].revents) {
            const ssize_t got = ::recv(clientFd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (passThrough) {
                if (!sendAllBytes(cameraFd, buffer, static_cast<size_t>(got)))
                    break;
            } else {
                pending.append(buffer, static_cast<size_t>(got));
                if (!handleRequests(clientFd, cameraFd, pending, passThrough))
                    break;
            }
        }
        if (cameraFd >= 0 && fds[1].revents) {
            const ssize_t got = ::recv(cameraFd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            std::string bytes(buffer, static_cast<size_t>(got));
            if (!replaced) {
                const size_t at = bytes.find(options_.replaceFrom);
                if (at != std::string::npos) {
                    bytes.replace(at, options_.replaceFrom.size(), options_.replaceTo);
                    replaced = true;
                }
            }
            if (!sendAllBytes(clientFd, bytes.data(), bytes.size()))
                break;
        }
    }
    if (cameraFd >= 0)
        ::close(cameraFd);
}

bool RtspRelay::handleRequests(int clientFd, int cameraFd, std::string& pending, bool& passThrough)
{
    for (;;) {
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos)
            return true;
        const std::string head = pending.substr(0, end + 4);
        const size_t bodyLength = static_cast<size_t>(std::atoi(headerValue(head, "Content-Length").c_str()));
        if (pending.size() < head.size() + bodyLength)
            return true;
        const std::string request = pending.substr(0, head.size() + bodyLength);
        pending.erase(0, request.size());
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        const bool setup = head.rfind("SETUP ", 0) == 0;
        if (cameraFd < 0 || (setup && options_.refuseSetup)) {
            const std::string answer = localAnswer(head);
            if (!sendAllBytes(clientFd, answer.data(), answer.size()))
                return false;
            continue;
        }
        if (!sendAllBytes(cameraFd, request.data(), request.size()))
            return false;
        if (head.rfind("PLAY ", 0) == 0) {
            // From here on media may travel inside the connection.
            passThrough = true;
            const bool sent = sendAllBytes(cameraFd, pending.data(), pending.size());
            pending.clear();
            return sent;
        }
    }
}

std::string RtspRelay::localAnswer(const std::string& head)
{
    std::string status = "200 OK";
    std::string body;
    if (head.rfind("DESCRIBE ", 0) == 0)
        body = options_.sdp;
    else if (head.rfind("SETUP ", 0) == 0)
        status = "461 Unsupported Transport";
    else if (head.rfind("PLAY ", 0) == 0)
        status = "454 Session Not Found";
    std::string answer = "RTSP/1.0 " + status + "\r\nCSeq: " + headerValue(head, "CSeq") + "\r\n";
    if (!body.empty())
        answer += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return answer + "\r\n" + body;
}

} // namespace control_test
