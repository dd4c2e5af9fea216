#include "libs/rtsp/rtsp_connection.h"

#include "platform/base/base64.h"

#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace rtsp {

namespace {

std::string makeSessionCookie()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[22] = {};
    RAND_bytes(random, sizeof random);
    std::string cookie;
    for (unsigned char byte : random)
        cookie += alphabet[byte % (sizeof alphabet - 1)];
    return cookie;
}

} // namespace

bool RtspConnection::open(const in_addr& address, uint16_t port, const Tunnel* tunnel, int timeoutMs,
                          std::string& error)
{
    close();
    peer_ = address;
    if (tunnel) {
        tunnel_ = *tunnel;
        return openTunnel(timeoutMs, error);
    }
    input_ = connectTcp(address, port, timeoutMs, error, abort_.fd());
    return input_.valid();
}

std::string RtspConnection::tunnelRequestHead(const char* method) const
{
    return std::string(method) + " " + tunnel_.path + " HTTP/1.0\r\nUser-Agent: " + tunnel_.userAgent +
           "\r\nx-sessioncookie: " + sessionCookie_ + "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
}

bool RtspConnection::openTunnel(int timeoutMs, std::string& error)
{
    sessionCookie_ = makeSessionCookie();
    FileHandle get = connectTcp(peer_, tunnel_.port, timeoutMs, error, abort_.fd());
    if (!get.valid())
        return false;
    std::string getRequest = tunnelRequestHead("GET") + "Accept: application/x-rtsp-tunnelled\r\n\r\n";
    int64_t deadline = monotonicMs() + timeoutMs;
    input_ = std::move(get);
    tunnelled_ = false;
    if (!sendBytes(getRequest, deadline)) {
        error = "tunnel GET could not be sent";
        close();
        return false;
    }
    RtspReply reply;
    ReadResult result = awaitReply(-1, deadline, reply);
    if (result != ReadResult::Reply || reply.status != 200) {
        error = result == ReadResult::Reply ? "tunnel GET refused: " + std::to_string(reply.status)
                                            : "tunnel GET not answered";
        close();
        return false;
    }
    if (!openPost(monotonicMs() + timeoutMs, error)) {
        close();
        return false;
    }
    tunnelled_ = true;
    return true;
}

bool RtspConnection::openPost(int64_t deadlineMs, std::string& error)
{
    const int64_t leftMs = std::max<int64_t>(deadlineMs - monotonicMs(), 0);
    output_ = connectTcp(peer_, tunnel_.port, static_cast<int>(leftMs), error, abort_.fd());
    if (!output_.valid())
        return false;
    std::string postRequest = tunnelRequestHead("POST") +
                              "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n"
                              "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";
    if (!sendAll(output_.fd(), postRequest.data(), postRequest.size(), deadlineMs, abort_.fd())) {
        error = "tunnel POST could not be sent";
        output_.reset();
        return false;
    }
    return true;
}

void RtspConnection::close()
{
    input_.reset();
    output_.reset();
    tunnelled_ = false;
    demuxer_.clear();
}

bool RtspConnection::sendBytes(std::string_view bytes, int64_t deadlineMs)
{
    if (!input_.valid())
        return false;
    if (!tunnelled_)
        return sendAll(input_.fd(), bytes.data(), bytes.size(), deadlineMs, abort_.fd());
    std::string error;
    if ((!output_.valid() || peerClosed(output_.fd())) && !openPost(deadlineMs, error))
        return false;
    std::string encoded = platform::base64Encode(bytes);
    return sendAll(output_.fd(), encoded.data(), encoded.size(), deadlineMs, abort_.fd());
}

bool RtspConnection::sendRequest(std::string_view request, int64_t deadlineMs)
{
    return sendBytes(request, deadlineMs);
}

bool RtspConnection::sendInterleaved(uint8_t channel, const uint8_t* data, size_t size, int64_t deadlineMs)
{
    if (size > 0xffff)
        return false;
    uint8_t frame[4 + 1500];
    if (size > sizeof frame - 4)
        return false;
    frame[0] = '$';
    frame[1] = channel;
    frame[2] = static_cast<uint8_t>(size >> 8);
    frame[3] = static_cast<uint8_t>(size);
    std::copy(data, data + size, frame + 4);
    return sendBytes(std::string_view(reinterpret_cast<char*>(frame), size + 4), deadlineMs);
}

RtspConnection::Fill RtspConnection::fill()
{
    size_t room = demuxer_.spaceSize();
    if (room == 0)
        return Fill::Closed;
    uint8_t* space = demuxer_.space();
    for (;;) {
        ssize_t got = ::recv(input_.fd(), space, room, 0);
        if (got > 0) {
            demuxer_.commit(static_cast<size_t>(got));
            return Fill::Data;
        }
        if (got == 0)
            return Fill::Closed;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Fill::Nothing : Fill::Closed;
    }
}

RtspConnection::ReadResult RtspConnection::awaitReply(int cseq, int64_t deadlineMs, RtspReply& reply)
{
    if (!input_.valid())
        return ReadResult::Closed;
    for (;;) {
        for (;;) {
            MessageDemuxer::Item item = demuxer_.next();
            if (item == MessageDemuxer::Item::NeedMore)
                break;
            if (item == MessageDemuxer::Item::Error)
                return ReadResult::Malformed;
            if (item == MessageDemuxer::Item::Reply) {
                int got = demuxer_.reply().cseq();
                if (cseq < 0 || got < 0 || got == cseq) {
                    reply = demuxer_.reply();
                    return ReadResult::Reply;
                }
            }
        }
        switch (waitReadable(input_.fd(), deadlineMs, abort_.fd())) {
        case WaitResult::Ready:
            if (fill() == Fill::Closed)
                return ReadResult::Closed;
            break;
        case WaitResult::TimedOut:
            return ReadResult::TimedOut;
        case WaitResult::Failed:
            return ReadResult::Closed;
        case WaitResult::Aborted:
            return ReadResult::Aborted;
        }
    }
}

bool RtspConnection::pump(IncomingHandler& handler)
{
    if (!input_.valid())
        return false;
    Fill filled = fill();
    for (;;) {
        MessageDemuxer::Item item = demuxer_.next();
        if (item == MessageDemuxer::Item::NeedMore)
            break;
        if (item == MessageDemuxer::Item::Error)
            return false;
        if (item == MessageDemuxer::Item::Interleaved)
            handler.onInterleaved(demuxer_.channel(), demuxer_.payload(), demuxer_.payloadSize());
        else if (item == MessageDemuxer::Item::Reply)
            handler.onReply(demuxer_.reply());
    }
    return filled != Fill::Closed;
}

} // namespace rtsp
