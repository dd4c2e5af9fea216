#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Winsock's datagram sockets as the station uses them: IPv4 UDP, broadcast and a bound port.
namespace platform::net {

// An IPv4 address, first octet first (a.b.c.d is {a, b, c, d}).
using Ipv4Address = std::array<uint8_t, 4>;

inline constexpr Ipv4Address kBroadcastAddress{255, 255, 255, 255};

enum class WaitResult { Readable, TimedOut, Failed };

// One IPv4 UDP socket, closed at destruction. Each operation reports failure by its result and
// keeps the C library's error number for lastError().
class UdpSocket {
public:
    // Creates the socket; isOpen() tells whether that worked.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void close();

    bool setBroadcast(bool on);
    bool setReuseAddress(bool on);
    bool setMulticastLoop(bool on);
    // Binds to any local address at port.
    bool bind(uint16_t port);

    // Sends one datagram; false unless all of it went out.
    bool sendTo(const Ipv4Address& address, uint16_t port, const void* data, size_t size);
    // Waits up to timeoutMs for a datagram to read.
    WaitResult waitReadable(int timeoutMs);
    // Receives one datagram into buffer (a longer one is cut); its size, or -1 on failure.
    int receive(void* buffer, size_t size);

    int lastError() const { return lastError_; }

private:
    bool setOption(int level, int name, int value);
    int fd_ = -1;
    int lastError_ = 0;
};

} // namespace platform::net
