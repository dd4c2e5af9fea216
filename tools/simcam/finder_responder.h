#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simcam {

// How the stand-in cameras misbehave when asked by the IP finder.
enum class FinderFault {
    None,
    Late,   // every camera answers delayMs after the query
    Spread, // camera k (from 0) answers k x delayMs after the query
    Twice,  // every camera answers twice
    Junk,   // after the first query, datagrams that are no replies every 20 ms until stopped
};

struct FinderOptions {
    int cameras = 0;
    // Addresses of the first cameras; the later ones count up from the last (default 10.0.0.2).
    std::vector<std::array<uint8_t, 4>> addresses;
    std::string namePrefix = "simcam-";
    uint16_t httpPort = 80;
    FinderFault fault = FinderFault::None;
    int delayMs = 0;
};

// One camera as the IP finder sees it.
struct FinderCamera {
    std::array<uint8_t, 6> mac;
    std::array<uint8_t, 4> address;
    std::array<uint8_t, 4> netmask;
    std::array<uint8_t, 4> gateway;
    std::string name;
    uint16_t httpPort;
};

// The cameras' IP finder responder on UDP port 4000: every query ("PCEdit", kind 2) is answered
// with one 100-byte reply per camera, broadcast to port 4000; a set packet ("PCEdit", kind 1)
// gives the camera with its MAC address the new address, netmask, gateway and name.
class FinderResponder {
public:
    explicit FinderResponder(const FinderOptions& options);
    ~FinderResponder();
    FinderResponder(const FinderResponder&) = delete;
    FinderResponder& operator=(const FinderResponder&) = delete;

    bool start(std::string& error);
    void stop();

    std::vector<FinderCamera> cameras() const;
    // The reply datagram of a camera.
    static std::array<uint8_t, 100> reply(const FinderCamera& camera);

private:
    struct Pending {
        int64_t dueMs;
        int camera;
    };
    void serve();
    void onDatagram(const uint8_t* data, size_t size, std::vector<Pending>& pending, int64_t now);
    void send(const void* data, size_t size);

    FinderOptions options_;
    mutable std::mutex mutex_;
    std::vector<FinderCamera> cameras_;
    int fd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    bool flooding_ = false;
};

} // namespace simcam
