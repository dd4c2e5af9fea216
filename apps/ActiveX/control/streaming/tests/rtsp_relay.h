#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace control_test {

// A TCP relay on 127.0.0.1 between the client under test and a camera, one connection at a time.
// It records the head of every request the client sends, can change one text in the camera's
// bytes (the SDP), and can answer requests itself: without a camera it answers DESCRIBE with the
// SDP it was given, refuses SETUP (461) and PLAY (454); refuseSetup refuses SETUP even with a camera.
class RtspRelay {
public:
    struct Options {
        uint16_t cameraPort = 0; // 0: no camera behind the relay
        std::string sdp;         // DESCRIBE's answer without a camera
        std::string replaceFrom; // in the camera's bytes; the same length as replaceTo
        std::string replaceTo;
        bool refuseSetup = false;
    };

    explicit RtspRelay(Options options);
    ~RtspRelay();
    RtspRelay(const RtspRelay&) = delete;
    RtspRelay& operator=(const RtspRelay&) = delete;

    uint16_t port() const { return port_; }
    std::vector<std::string> requests();
    // The requests whose method is method, in order.
    std::vector<std::string> requests(const std::string& method);

private:
    void run();
    void serve(int clientFd);
    bool handleRequests(int clientFd, int cameraFd, std::string& pending, bool& passThrough);
    std::string localAnswer(const std::string& head);

    Options options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace control_test
