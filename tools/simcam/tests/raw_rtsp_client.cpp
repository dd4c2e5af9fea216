/*
 * A minimal RTSP client on one blocking TCP socket to the loopback address, plus a decoder for
 * RTCP sender reports. Received bytes pile up in buffer_ through fill, and readReply and readFrame
 * each take from its front. A reply ends at its blank line plus Content-Length bytes, and an
 * interleaved frame is '$', a channel byte, a 16-bit big-endian length and a payload. readReply
 * drops whole frames that arrive before a reply. readFrame never skips text, so it waits until its
 * time-out when a reply is at the front. Every wait measures the time left against one deadline.
 */
#include "tools/simcam/tests/raw_rtsp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace simcam::testing {

// Looks only at lines that follow a CRLF, so the status line never matches; the name plus ':' is
// compared without regard to case, and the value runs from the first non-space to the end of that
// line. head keeps the CRLF of its last header line, so that line matches too; an absent header
// gives an empty string.
std::string RawReply::header(const std::string& name) const
{
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
            const size_t start = head.find_first_not_of(' ', at + name.size() + 1);
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

std::optional<SenderReport> parseSenderReport(std::span<const uint8_t> packet)
{
    constexpr uint8_t kSenderReportType = 200;
    constexpr int64_t kNtpUnixOffsetSeconds = 2208988800LL;
    // 28 bytes cover the header, SSRC, 8-byte NTP time, RTP time, packet count and octet count;
    // the top two bits must be version 2 and byte 1 the packet type.
    if (packet.size() < 28 || packet[0] >> 6 != 2 || packet[1] != kSenderReportType)
        return std::nullopt;
    const auto word = [&](size_t at) {
        return uint32_t(packet[at]) << 24 | uint32_t(packet[at + 1]) << 16 | uint32_t(packet[at + 2]) << 8 |
               packet[at + 3];
    };
    SenderReport report;
    report.ssrc = word(4);
    // NTP seconds count from 1900, so the offset is subtracted; the 32-bit fraction is scaled by
    // 1000000 and shifted down 32 bits in 64-bit arithmetic, so 0x80000000 gives 500000 us.
    report.wallClockUs = (int64_t{word(8)} - kNtpUnixOffsetSeconds) * 1000000 +
                         static_cast<int64_t>((uint64_t{word(12)} * 1000000) >> 32);
    report.rtpTime = word(16);
    report.packets = word(20);
    return report;
}

RawRtspClient::RawRtspClient(uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, so connected() reports false.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawRtspClient::~RawRtspClient()
{
    if (fd_ >= 0)
        close(fd_);
}

bool RawRtspClient::sendRaw(const std::string& bytes)
{
    // MSG_NOSIGNAL stops a send on a closed connection from raising SIGPIPE; a partial send counts
    // as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<RawReply> RawRtspClient::request(const std::string& method, const std::string& uri,
                                               const std::vector<std::string>& headers, int timeoutMs)
{
    // CSeq is incremented before use, so the first request carries 1; the extra CRLF added when
    // sending ends the header block.
    std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
    for (const std::string& header : headers)
        text += header + "\r\n";
    if (!sendRaw(text + "\r\n"))
        return std::nullopt;
    return readReply(timeoutMs);
}

std::optional<std::string> RawRtspClient::playInterleaved(const std::string& cameraUrl, int track,
                                                          int channel)
{
    const auto setup = request("SETUP", cameraUrl + "/trackID=" + std::to_string(track),
                               {"Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) +
                                "-" + std::to_string(channel + 1)});
    if (!setup || setup->code != 200)
        return std::nullopt;
    // The Session header may carry parameters after ';'; only the id before it is kept, or the
    // whole value when there is no ';'.
    const std::string session = setup->header("Session").substr(0, setup->header("Session").find(';'));
    const auto play = request("PLAY", cameraUrl, {"Session: " + session});
    if (!play || play->code != 200)
        return std::nullopt;
    return session;
}

bool RawRtspClient::fill(int timeoutMs)
{
    pollfd descriptor{fd_, POLLIN, 0};
    // Returns false on time-out, poll error, a receive error or a closed connection (recv
    // returning 0), so callers stop waiting in all those cases.
    if (poll(&descriptor, 1, timeoutMs) <= 0)
        return false;
    char chunk[65536];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
}

std::optional<RawReply> RawRtspClient::readReply(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Interleaved frames that come before the reply are skipped.
        while (buffer_.size() >= 4 && buffer_[0] == '$') {
            // A frame that has not fully arrived stops the skipping; the buffer still starts with
            // '$', so no reply is parsed and more bytes are read.
            const size_t length = static_cast<uint8_t>(buffer_[2]) << 8 | static_cast<uint8_t>(buffer_[3]);
            if (buffer_.size() < 4 + length)
                break;
            buffer_.erase(0, 4 + length);
        }
        const size_t end = buffer_.find("\r\n\r\n");
        if (!buffer_.empty() && buffer_[0] != '$' && end != std::string::npos) {
            RawReply reply;
            reply.head = buffer_.substr(0, end + 2);
            // The code is read after the first space of the status line, e.g. 200 from "RTSP/1.0
            // 200 OK"; without Content-Length, atoi gives 0 and the body is empty.
            reply.code = std::atoi(reply.head.c_str() + reply.head.find(' ') + 1);
            const size_t length = static_cast<size_t>(std::atoi(reply.header("Content-Length").c_str()));
            // A reply is taken out only once its whole body has arrived; until then the loop reads
            // more.
            if (buffer_.size() >= end + 4 + length) {
                reply.body = buffer_.substr(end + 4, length);
                buffer_.erase(0, end + 4 + length);
                return reply;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is worked out again before each read, so several short reads share
        // one time-out.
        if (left.count() <= 0 || !fill(static_cast<int>(left.count())))
            return std::nullopt;
    }
}

std::optional<InterleavedFrame> RawRtspClient::readFrame(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (buffer_.size() >= 4 && buffer_[0] == '$') {
            const size_t length = static_cast<uint8_t>(buffer_[2]) << 8 | static_cast<uint8_t>(buffer_[3]);
            if (buffer_.size() >= 4 + length) {
                InterleavedFrame frame{
                    static_cast<uint8_t>(buffer_[1]),
                    std::vector<uint8_t>(buffer_.begin() + 4, buffer_.begin() + 4 + length)};
                buffer_.erase(0, 4 + length);
                return frame;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(static_cast<int>(left.count())))
            return std::nullopt;
    }
}

// Reads and discards incoming data until the peer closes or a receive fails, which gives true;
// gives false when nothing arrives before the deadline. The data bypasses buffer_.
bool RawRtspClient::closedByPeer(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{fd_, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        if (recv(fd_, chunk, sizeof chunk, 0) <= 0)
            return true;
    }
}

} // namespace simcam::testing
