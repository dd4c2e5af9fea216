#include "platform/net/tcp_connection.h"

#include "platform/base/clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

std::string errorText(int code)
{
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

// Waits for events on fd until deadlineMs (platform::tickMs); false when the time ran out.
bool waitFor(int fd, short events, int64_t deadlineMs)
{
    for (;;) {
        const int64_t left = deadlineMs - tickMs();
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool resolve(const std::string& host, int port, sockaddr_in& address, std::string& error)
{
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        error = "cannot resolve " + host + ": " + gai_strerror(status);
        return false;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

} // namespace

std::unique_ptr<TcpConnection> TcpConnection::connect(const std::string& host, int port, std::string& error,
                                                      int64_t timeoutMs)
{
    sockaddr_in address;
    if (port <= 0 || port > 65535) {
        error = "bad port " + std::to_string(port);
        return nullptr;
    }
    if (!resolve(host, port, address, error))
        return nullptr;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errorText(errno);
        return nullptr;
    }
    std::unique_ptr<TcpConnection> connection(new TcpConnection(fd));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return connection;
    if (errno != EINPROGRESS) {
        error = errorText(errno);
        return nullptr;
    }
    if (!waitFor(fd, POLLOUT, tickMs() + timeoutMs)) {
        error = "no connection to " + host + " within " + std::to_string(timeoutMs) + " ms";
        return nullptr;
    }
    int status = 0;
    socklen_t length = sizeof status;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0 || status != 0) {
        error = errorText(status != 0 ? status : errno);
        return nullptr;
    }
    return connection;
}

TcpConnection::~TcpConnection()
{
    close(fd_);
}

bool TcpConnection::send(const void* data, size_t bytes, int64_t waitMs, std::string& error)
{
    if (broken_) {
        error = "the connection broke off in an earlier write";
        return false;
    }
    const int64_t deadline = tickMs() + waitMs;
    const auto* next = static_cast<const uint8_t*>(data);
    size_t left = bytes;
    while (left > 0) {
        // Written at once when the socket has room; waited for otherwise.
        const ssize_t sent = ::send(fd_, next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            next += sent;
            left -= static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            error = errorText(errno);
            broken_ = true;
            return false;
        }
        if (!waitFor(fd_, POLLOUT, deadline)) {
            error = "the peer took nothing for " + std::to_string(waitMs) + " ms";
            broken_ = left < bytes;
            return false;
        }
    }
    return true;
}

} // namespace platform::net
