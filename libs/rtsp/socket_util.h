#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rtsp {

// Owns one file descriptor and closes it.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1);
    int release();

private:
    int fd_ = -1;
};

// A flag any thread may raise to end the waits below at once: its descriptor stays readable from
// raise() until clear().
class AbortSignal {
public:
    AbortSignal();
    void raise();
    void clear();
    bool raised() const { return raised_; }
    int fd() const { return event_.fd(); }

private:
    FileHandle event_;
    std::atomic<bool> raised_{false};
};

enum class WaitResult { Ready, TimedOut, Failed, Aborted };

// Milliseconds of a monotonic clock (deadlines) and microseconds of the wall clock (presentation times).
int64_t monotonicMs();
int64_t wallClockUs();

// Resolves an IPv4 host name or dotted address. False when it cannot be resolved.
bool resolveIpv4(const std::string& host, in_addr& address);

// The waits below also end (as aborted) once abortFd, when not -1, is readable: an AbortSignal's fd.

// Non-blocking TCP connect that gives up after timeoutMs. The socket stays non-blocking.
FileHandle connectTcp(const in_addr& address, uint16_t port, int timeoutMs, std::string& error,
                      int abortFd = -1);

// Writes all bytes before the monotonic deadline (MSG_NOSIGNAL). False on error, time-out or abort.
bool sendAll(int fd, const void* data, size_t size, int64_t deadlineMs, int abortFd = -1);

// Waits until fd is readable or the deadline passes.
WaitResult waitReadable(int fd, int64_t deadlineMs, int abortFd = -1);

// Whether the peer of a connected socket has closed or reset it; neither waits nor reads.
bool peerClosed(int fd);

// A bound pair of UDP sockets: RTP on an even port, RTCP on the next one.
struct UdpPortPair {
    FileHandle rtp;
    FileHandle rtcp;
    uint16_t rtpPort = 0;
};

// Binds an even/odd pair on bindAddress; firstPort 0 picks free ports, otherwise exactly that pair
// (firstPort rounded down to even). False when no pair could be bound.
bool bindUdpPair(const in_addr& bindAddress, uint16_t firstPort, UdpPortPair& pair);

// Asks the kernel for a receive buffer of bytes; returns what it granted (0 on failure).
int setReceiveBufferSize(int fd, int bytes);

// Joins group on fd and stops the socket hearing groups it did not join.
bool joinMulticastGroup(int fd, const in_addr& group);

bool isMulticastAddress(const in_addr& address);

std::string addressText(const in_addr& address);

} // namespace rtsp
