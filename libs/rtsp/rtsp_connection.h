#pragma once

#include "libs/rtsp/rtsp_message.h"
#include "libs/rtsp/socket_util.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace rtsp {

// Receives what arrives on a connection nobody waits on: "$" frames and replies.
class IncomingHandler {
public:
    virtual void onInterleaved(uint8_t channel, const uint8_t* data, size_t size) = 0;
    virtual void onReply(const RtspReply& reply) = 0;

protected:
    ~IncomingHandler() = default;
};

// The byte stream to one RTSP server: a plain TCP connection, or RTSP tunnelled over HTTP (a GET
// connection that carries everything the server sends, a POST connection that carries the
// client's requests in base64; a server may close the POST after a request, and the next send
// opens another with the same x-sessioncookie). Every wait of it (connects, sends, replies) also
// ends at once on abort().
class RtspConnection {
public:
    struct Tunnel {
        uint16_t port = 0;
        std::string path; // the URL path the GET and POST name
        std::string userAgent;
    };

    enum class ReadResult { Reply, TimedOut, Closed, Malformed, Aborted };

    // Any thread: the wait under way and every later one fail at once until clearAbort().
    void abort() { abort_.raise(); }
    void clearAbort() { abort_.clear(); }
    bool aborted() const { return abort_.raised(); }

    // Connects (each TCP connect gives up after timeoutMs). With a tunnel, the GET must be
    // answered 200 before the deadline.
    bool open(const in_addr& address, uint16_t port, const Tunnel* tunnel, int timeoutMs, std::string& error);
    void close();
    bool isOpen() const { return input_.valid(); }
    // The descriptor the server's bytes arrive on (to watch in an event loop).
    int inputFd() const { return input_.fd(); }
    const in_addr& peerAddress() const { return peer_; }

    bool sendRequest(std::string_view request, int64_t deadlineMs);
    bool sendInterleaved(uint8_t channel, const uint8_t* data, size_t size, int64_t deadlineMs);

    // Reads until the reply carrying cseq (or no CSeq at all) arrives; older replies are dropped
    // and interleaved frames skipped while waiting.
    ReadResult awaitReply(int cseq, int64_t deadlineMs, RtspReply& reply);
    // Reads what has arrived without waiting and hands it to handler. False once the connection
    // closed or went out of step.
    bool pump(IncomingHandler& handler);

private:
    enum class Fill { Data, Nothing, Closed };
    Fill fill();
    bool sendBytes(std::string_view bytes, int64_t deadlineMs);
    bool openTunnel(int timeoutMs, std::string& error);
    bool openPost(int64_t deadlineMs, std::string& error);
    std::string tunnelRequestHead(const char* method) const;

    FileHandle input_;  // plain: both directions; tunnel: the GET connection
    FileHandle output_; // tunnel: the POST connection
    bool tunnelled_ = false;
    Tunnel tunnel_;
    std::string sessionCookie_; // ties the tunnel's POST connections to its GET
    in_addr peer_{};
    MessageDemuxer demuxer_;
    AbortSignal abort_;
};

} // namespace rtsp
