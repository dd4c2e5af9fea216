#pragma once

#include "libs/rtsp/socket_util.h"
#include "platform/base/base64.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rtsp::testing {

// One request as the fake server read it.
struct FakeRequest {
    std::string method;
    std::string uri;
    std::map<std::string, std::string> headers; // names as sent
    std::string header(const std::string& name) const;
    int cseq() const;
};

// The server end of one accepted connection.
class FakePeer {
public:
    // listener: the server's listening socket, where a tunnel's POST connections arrive.
    explicit FakePeer(FileHandle socket, int listener = -1) : socket_(std::move(socket)), listener_(listener)
    {
    }
    // RTSP tunnelled over HTTP: this connection is the tunnel's GET. Reads it and answers 200; from
    // then on requests are read base64-encoded from the POST connections with the GET's
    // x-sessioncookie (another whenever the one before closed), and all that is sent goes out on
    // the GET. False when no GET came.
    bool acceptTunnel(int timeoutMs = 5000);
    // Tunnel: closes the POST connection, as cameras may after a request.
    void closePost() { post_.reset(); }
    std::optional<FakeRequest> readRequest(int timeoutMs = 5000);
    void send(const std::string& bytes);
    void reply(const FakeRequest& request, int status, const std::string& headers = "",
               const std::string& body = "");
    void sendInterleaved(uint8_t channel, const std::vector<uint8_t>& data);
    // Reads and discards until the client closes or timeoutMs passes.
    void drainUntilClosed(int timeoutMs);
    void close() { socket_.reset(); }

private:
    // Appends what arrives before the deadline to buffered_ (decoded, for a tunnel). False when
    // nothing more can come.
    bool receive(int64_t deadlineMs);
    bool receiveTunnelled(int64_t deadlineMs);
    void skipInterleaved();

    FileHandle socket_; // plain: both directions; tunnel: the GET connection
    int listener_ = -1;
    std::string cookie_; // tunnel: the GET's x-sessioncookie
    FileHandle post_;
    std::string postHead_;  // of the POST connection, until its blank line
    bool postTied_ = false; // the POST named the GET's cookie: its body is the tunnel's
    platform::Base64Decoder decoder_;
    std::string buffered_;
};

// A scripted RTSP server on 127.0.0.1 that serves one connection on its own thread.
class FakeServer {
public:
    explicit FakeServer(std::function<void(FakePeer&)> script);
    ~FakeServer() { join(); }
    // Waits until the script has ended.
    void join();
    uint16_t port() const { return port_; }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/cam"; }

private:
    FileHandle listener_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A UDP socket pair of the fake camera, for sending RTP/RTCP to the client and reading its reports.
struct FakeUdpSender {
    FakeUdpSender();
    void sendRtp(uint16_t clientPort, const std::vector<uint8_t>& packet) const;
    void sendRtcp(uint16_t clientPort, const std::vector<uint8_t>& packet) const;
    // The next datagram on the RTCP socket, empty after timeoutMs.
    std::vector<uint8_t> receiveRtcp(int timeoutMs) const;
    UdpPortPair ports;
};

std::string simpleSdp(const std::string& media);

} // namespace rtsp::testing
