#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

UdpSocket::UdpSocket()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        lastError_ = errno;
}

UdpSocket::~UdpSocket()
{
    close();
}

void UdpSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool UdpSocket::setOption(int level, int name, int value)
{
    if (::setsockopt(fd_, level, name, &value, sizeof value) == 0)
        return true;
    lastError_ = errno;
    return false;
}

bool UdpSocket::setBroadcast(bool on)
{
    return setOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

bool UdpSocket::setReuseAddress(bool on)
{
    return setOption(SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

bool UdpSocket::setMulticastLoop(bool on)
{
    return setOption(IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

bool UdpSocket::bind(uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0)
        return true;
    lastError_ = errno;
    return false;
}

bool UdpSocket::sendTo(const Ipv4Address& address, uint16_t port, const void* data, size_t size)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, address.data(), address.size());
    peer.sin_port = htons(port);
    const ssize_t sent =
        ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent == ssize_t(size))
        return true;
    lastError_ = sent < 0 ? errno : EMSGSIZE;
    return false;
}

WaitResult UdpSocket::waitReadable(int timeoutMs)
{
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0)
        return (entry.revents & POLLIN) ? WaitResult::Readable : WaitResult::Failed;
    if (ready == 0)
        return WaitResult::TimedOut;
    lastError_ = errno;
    return WaitResult::Failed;
}

int UdpSocket::receive(void* buffer, size_t size)
{
    const ssize_t received = ::recv(fd_, buffer, size, 0);
    if (received < 0) {
        lastError_ = errno;
        return -1;
    }
    return int(received);
}

} // namespace platform::net
