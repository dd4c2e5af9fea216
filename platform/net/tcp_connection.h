#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {

// One outgoing TCP connection for a stream of writes. Writes never raise SIGPIPE: a peer that
// closed gives an error. A write the peer has no room for waits a bounded time; a connection on
// which a write stopped half-way is broken and refuses every later write, so that the peer never
// sees a torn record. Errors come back as text, per call. Not thread-safe.
class TcpConnection {
public:
    static constexpr int64_t kConnectTimeoutMs = 5000;

    // host is a dotted address or a name (its first IPv4 address is taken). Null, with error
    // set, when it cannot be resolved or the connection is not made within timeoutMs.
    static std::unique_ptr<TcpConnection> connect(const std::string& host, int port, std::string& error,
                                                  int64_t timeoutMs = kConnectTimeoutMs);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Sends all bytes once the socket takes them, waiting at most waitMs for it to become
    // writable; false, with error set, when it does not or the send fails.
    bool send(const void* data, size_t bytes, int64_t waitMs, std::string& error);

private:
    explicit TcpConnection(int fd) : fd_(fd) {}

    int fd_;
    bool broken_ = false;
};

} // namespace platform::net
