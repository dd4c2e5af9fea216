#include "libs/rtsp/socket_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace rtsp {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void FileHandle::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int FileHandle::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

AbortSignal::AbortSignal() : event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void AbortSignal::raise()
{
    raised_ = true;
    if (event_.valid()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(event_.fd(), &one, sizeof one);
    }
}

void AbortSignal::clear()
{
    raised_ = false;
    if (event_.valid()) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(event_.fd(), &count, sizeof count);
    }
}

int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wallClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool resolveIpv4(const std::string& host, in_addr& address)
{
    if (host.empty())
        return false;
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

static int remainingMs(int64_t deadlineMs)
{
    int64_t left = deadlineMs - monotonicMs();
    if (left < 0)
        return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

static WaitResult waitFor(int fd, short events, int64_t deadlineMs, int abortFd)
{
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        int result = ::poll(entries, abortFd >= 0 ? 2 : 1, remainingMs(deadlineMs));
        if (result > 0)
            return entries[1].revents != 0 ? WaitResult::Aborted : WaitResult::Ready;
        if (result == 0) {
            if (monotonicMs() >= deadlineMs)
                return WaitResult::TimedOut;
            continue;
        }
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}

WaitResult waitReadable(int fd, int64_t deadlineMs, int abortFd)
{
    return waitFor(fd, POLLIN, deadlineMs, abortFd);
}

bool peerClosed(int fd)
{
    pollfd check{fd, POLLRDHUP, 0};
    return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

FileHandle connectTcp(const in_addr& address, uint16_t port, int timeoutMs, std::string& error, int abortFd)
{
    FileHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socketHandle.valid()) {
        error = std::strerror(errno);
        return {};
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(port);
    if (::connect(socketHandle.fd(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return socketHandle;
    if (errno != EINPROGRESS) {
        error = std::strerror(errno);
        return {};
    }
    WaitResult waited = waitFor(socketHandle.fd(), POLLOUT, monotonicMs() + timeoutMs, abortFd);
    if (waited == WaitResult::TimedOut || waited == WaitResult::Aborted) {
        error = waited == WaitResult::Aborted ? "aborted" : "connect timed out";
        return {};
    }
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (waited == WaitResult::Failed ||
        getsockopt(socketHandle.fd(), SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0) {
        error = std::strerror(socketError ? socketError : errno);
        return {};
    }
    return socketHandle;
}

bool sendAll(int fd, const void* data, size_t size, int64_t deadlineMs, int abortFd)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, deadlineMs, abortFd) != WaitResult::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

static FileHandle bindUdp(const in_addr& bindAddress, uint16_t port)
{
    FileHandle socketHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socketHandle.valid())
        return {};
    if (isMulticastAddress(bindAddress)) {
        int on = 1;
        setsockopt(socketHandle.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = bindAddress;
    local.sin_port = htons(port);
    if (::bind(socketHandle.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return {};
    return socketHandle;
}

static uint16_t localPort(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

bool bindUdpPair(const in_addr& bindAddress, uint16_t firstPort, UdpPortPair& pair)
{
    if (firstPort != 0) {
        uint16_t even = firstPort & ~1u;
        if (even == 0 || even == 0xfffe)
            return false;
        pair.rtp = bindUdp(bindAddress, even);
        pair.rtcp = bindUdp(bindAddress, static_cast<uint16_t>(even + 1));
        pair.rtpPort = even;
        return pair.rtp.valid() && pair.rtcp.valid();
    }
    // Let the kernel choose, keep the choice when it is even and its neighbour is free.
    for (int attempt = 0; attempt < 64; ++attempt) {
        FileHandle probe = bindUdp(bindAddress, 0);
        if (!probe.valid())
            return false;
        uint16_t port = localPort(probe.fd());
        if (port == 0 || (port & 1) != 0 || port == 0xfffe)
            continue;
        FileHandle neighbour = bindUdp(bindAddress, static_cast<uint16_t>(port + 1));
        if (!neighbour.valid())
            continue;
        pair.rtp = std::move(probe);
        pair.rtcp = std::move(neighbour);
        pair.rtpPort = port;
        return true;
    }
    return false;
}

int setReceiveBufferSize(int fd, int bytes)
{
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return 0;
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

bool joinMulticastGroup(int fd, const in_addr& group)
{
    ip_mreq request{};
    request.imr_multiaddr = group;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return false;
    int off = 0;
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) == 0;
}

bool isMulticastAddress(const in_addr& address)
{
    return IN_MULTICAST(ntohl(address.s_addr));
}

std::string addressText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace rtsp
