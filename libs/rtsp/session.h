#pragma once

#include "libs/rtsp/sdp.h"
#include "libs/rtsp/stream_receiver.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

class UdpTransport;

// One medium of a session (an SDP "m=" section): its description, its control URL and the
// receiver its frames come from. Set up through RtspClient::setup().
class Track {
public:
    explicit Track(SdpMedia media, std::string controlUrl);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    const SdpMedia& media() const { return media_; }
    const std::string& mediumName() const { return media_.medium; }   // "video", "audio", "event"
    const std::string& codecName() const { return media_.codecName; } // exactly as in the SDP
    uint32_t clockRate() const { return media_.clockRate; }
    uint32_t channels() const { return media_.channels; }
    const std::string& controlUrl() const { return controlUrl_; }

    // Asks for a receive buffer of the RTP socket (UDP transports); applied when setup() opens the
    // socket. The granted size is logged and readable afterwards (0 before, or over TCP).
    void setReceiveBufferSize(int bytes) { wantedReceiveBuffer_ = bytes; }
    int grantedReceiveBufferSize() const;

    bool isSetUp() const { return setUp_; }
    // The frame source sinks read from.
    StreamReceiver& receiver() { return receiver_; }

private:
    friend class RtspClient;

    SdpMedia media_;
    std::string controlUrl_;
    StreamReceiver receiver_;
    std::unique_ptr<UdpTransport> udp_;
    int rtpChannel_ = -1;
    int rtcpChannel_ = -1;
    int wantedReceiveBuffer_ = 0;
    bool setUp_ = false;
};

// A presentation described by SDP: its tracks in SDP order, its aggregate control URL and, once
// set up, the server's session identifier.
class Session {
public:
    // Null when the text is no usable SDP (no media section). baseUrl resolves relative controls
    // (Content-Base, else the DESCRIBE URL).
    static std::unique_ptr<Session> create(std::string_view sdp, std::string_view baseUrl);

    size_t trackCount() const { return tracks_.size(); }
    Track& track(size_t index) { return *tracks_[index]; }
    const std::string& controlUrl() const { return controlUrl_; }
    const std::string& sessionId() const { return sessionId_; }
    // The shortest time-out the server announced with the session in any SETUP answer
    // ("Session: id;timeout=s"), else RTSP's default of 60 s: a session that sends no request for
    // that long may be ended.
    int timeoutSeconds() const { return announcedTimeoutSeconds_.value_or(kDefaultTimeoutSeconds); }

    static constexpr int kDefaultTimeoutSeconds = 60;

private:
    friend class RtspClient;

    SdpDescription description_;
    std::string controlUrl_;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::string sessionId_;
    std::optional<int> announcedTimeoutSeconds_;
};

} // namespace rtsp
