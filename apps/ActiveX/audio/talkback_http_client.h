#pragma once

#include "platform/net/tcp_connection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace KLV {

// The talk-back's HTTP side: one TCP connection to the camera carrying a request head whose
// body never ends, then the packets; the camera's answer is never read.
class HTTPClient {
public:
    using Headers = std::map<std::string, std::string>; // names compared byte-wise
    enum Method { Get = 0, Post = 1 };
    // How long a packet may wait for the camera to take it.
    static constexpr int64_t kSendWaitMs = 10;

    // Closes an open connection first; true when the new one is made (within 5 s).
    bool connect(const std::string& host, int port);
    bool close();
    // Sends "POST path HTTP/1.1", the header lines in map order and the empty line with one
    // write; false when not connected, for any method but POST, or when the write fails.
    bool sendRequest(Method method, const std::string& path, const Headers& headers);
    // Writes data once the socket takes it within kSendWaitMs; false when not connected or it
    // does not.
    bool send(const uint8_t* data, int32_t length);
    bool isConnected() const { return connection_ != nullptr; }
    // What made the last call of this client fail.
    std::string getLastErrorText() const { return lastError_; }

    Headers& headers() { return headers_; }
    static std::string formatHeaders(const Headers& headers);
    static void setHeader(Headers& headers, const std::string& name, const std::string& value);

private:
    Headers headers_;
    std::string host_;
    std::string path_;
    std::unique_ptr<platform::net::TcpConnection> connection_;
    std::string lastError_;
};

} // namespace KLV
