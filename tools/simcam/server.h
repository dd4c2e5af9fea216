#pragma once

#include "shared/event_record.h"
#include "tools/simcam/camera.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace simcam {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0; // 0: any free port
    // Camera n (from 0) streams multicast to group multicastPrefix + (n + 1), on the ports the
    // client asks for or else from multicastBasePort + 8 n.
    std::string multicastPrefix = "239.255.42.";
    uint16_t multicastBasePort = 20000;
    int multicastTtl = 1;
    // A session without a sign of life (a request or a receiver report) for this long ends.
    int sessionTimeoutSeconds = 60;
    // Each playing session gets a sender report this often, the first a random part of the
    // interval after the session's first RTP packet; start fails unless it is positive.
    int64_t senderReportIntervalUs = 1000000;
    // When set, the first report comes this long after the session's first RTP packet instead, so
    // that a test can count on packets that arrive before any report.
    std::optional<int64_t> firstReportDelayUs{};
};

// The stand-in camera's RTSP server: every camera under its own path on one port, one thread
// running a poll loop over all sockets. RTP over UDP unicast and multicast, interleaved in the
// RTSP connection, and RTSP tunnelled over HTTP (GET and POST with x-sessioncookie) on the same
// port.
class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Before start only. False (with error) for a duplicate path or an encoder that fails.
    bool addCamera(const CameraConfig& config, std::string& error);
    bool start(std::string& error);
    // Ends the loop and joins its thread; also done by the destructor.
    void stop();

    uint16_t port() const;
    std::string url(const std::string& path) const;
    // The wall-clock time (microseconds since 1970) at which the cameras' media clocks start: an RTP
    // time stamp base stands for this moment, as the sender reports tell.
    int64_t startWallClockUs() const;

    // Thread-safe; false for an unknown path (or a camera without events for sendEvent).
    bool sendEvent(const std::string& path, const EventRecord& record);
    bool setFault(const std::string& path, Fault fault, bool on);
    // Steps the clock of the camera at path by stepUs (either way) before its next packet;
    // thread-safe, false for an unknown path.
    bool stepClock(const std::string& path, ClockStep kind, int64_t stepUs);
    // Damages the video of the camera at path (see VideoDamage); thread-safe, false for an unknown path.
    bool damageVideo(const std::string& path, VideoDamage kind);
    // The frame index of the camera's last picture damaged or lost; -1 before any or for an unknown path.
    int64_t lastDamagedFrame(const std::string& path) const;
    // RTSP requests that named the camera's path so far (0 for an unknown path).
    uint64_t requestCount(const std::string& path) const;
    // The DESCRIBE requests that named the camera's path so far ({} for an unknown path).
    DescribeCount describeCount(const std::string& path) const;
    // Payload bytes of the camera's video RTP sent so far, modulo 2^32 (0 for an unknown path).
    uint32_t videoBytesSent(const std::string& path) const;
    // Video pictures the camera at path has sent (0 for an unknown path); thread-safe.
    uint64_t videoFramesSent(const std::string& path);

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

} // namespace simcam
