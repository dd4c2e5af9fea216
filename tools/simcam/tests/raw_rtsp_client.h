#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simcam::testing {

struct RawReply {
    int code = 0;
    std::string head; // status line and headers
    std::string body;
    std::string header(const std::string& name) const;
};

struct InterleavedFrame {
    uint8_t channel = 0;
    std::vector<uint8_t> payload;
};

// The sender's part of an RTCP sender report.
struct SenderReport {
    uint32_t ssrc = 0;
    int64_t wallClockUs = 0; // the NTP time, in microseconds since 1970
    uint32_t rtpTime = 0;
    uint32_t packets = 0;
};

// The sender report that starts an RTCP packet; empty when it starts with anything else.
std::optional<SenderReport> parseSenderReport(std::span<const uint8_t> packet);

// A bare RTSP client over one TCP connection to 127.0.0.1, for checking the server's answers
// byte by byte; every read gives up after its time-out.
class RawRtspClient {
public:
    explicit RawRtspClient(uint16_t port);
    ~RawRtspClient();
    RawRtspClient(const RawRtspClient&) = delete;
    RawRtspClient& operator=(const RawRtspClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool sendRaw(const std::string& bytes);
    // Sends method uri with CSeq and the extra header lines; empty when no reply came in time.
    std::optional<RawReply> request(const std::string& method, const std::string& uri,
                                    const std::vector<std::string>& headers = {}, int timeoutMs = 3000);
    std::optional<RawReply> readReply(int timeoutMs);
    // SETUP of one track of the camera at cameraUrl over interleaved channel and channel + 1, then
    // PLAY; the session id, empty when either fails.
    std::optional<std::string> playInterleaved(const std::string& cameraUrl, int track, int channel);
    // The next interleaved frame, skipping nothing else; empty on time-out.
    std::optional<InterleavedFrame> readFrame(int timeoutMs);
    // True when the server closed the connection within the time.
    bool closedByPeer(int timeoutMs);

private:
    bool fill(int timeoutMs);

    int fd_ = -1;
    int cseq_ = 0;
    std::string buffer_;
};

} // namespace simcam::testing
