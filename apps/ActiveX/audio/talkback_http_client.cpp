#include "apps/ActiveX/audio/talkback_http_client.h"

namespace KLV {

namespace {

// The request head itself is written with a generous bound: the connection was just made.
constexpr int64_t kHeadWaitMs = 5000;

} // namespace

bool HTTPClient::connect(const std::string& host, int port)
{
    close();
    host_ = host;
    connection_ = platform::net::TcpConnection::connect(host, port, lastError_);
    return connection_ != nullptr;
}

bool HTTPClient::close()
{
    connection_.reset();
    return true;
}

bool HTTPClient::sendRequest(Method method, const std::string& path, const Headers& headers)
{
    if (!connection_ || method != Post)
        return false;
    path_ = path;
    const std::string head = "POST " + path + " HTTP/1.1\r\n" + formatHeaders(headers) + "\r\n";
    return connection_->send(head.data(), head.size(), kHeadWaitMs, lastError_);
}

bool HTTPClient::send(const uint8_t* data, int32_t length)
{
    if (!connection_ || length < 0)
        return false;
    return connection_->send(data, static_cast<size_t>(length), kSendWaitMs, lastError_);
}

std::string HTTPClient::formatHeaders(const Headers& headers)
{
    std::string lines;
    for (const auto& [name, value] : headers)
        lines += name + ": " + value + "\r\n";
    return lines;
}

void HTTPClient::setHeader(Headers& headers, const std::string& name, const std::string& value)
{
    headers[name] = value;
}

} // namespace KLV
