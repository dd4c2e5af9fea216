#pragma once

#include "tools/testsupport/child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Two network namespaces that a test makes for itself, joined by a virtual Ethernet pair and
// nothing else, so that broadcasts cross between them and reach no real network. The calling
// thread moves into the station's side (10.0.0.1/16), and so do the threads and programs it starts
// afterwards; programs started through cameraSide() run in the camera's side (10.0.0.2/16 and the
// extra addresses asked for). Each side has a default route over the pair, so that broadcasts to
// 255.255.255.255 go out on it.
class NetworkNamespaces {
public:
    // Null, with the reason, when the system does not let the test make namespaces.
    static std::unique_ptr<NetworkNamespaces> create(const std::vector<std::string>& extraCameraAddresses,
                                                     std::string& reason);
    // Ends the camera's side; the calling thread stays in the station's, which is now alone.
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    // The arguments that run a program in the camera's side.
    std::vector<std::string> cameraSide(const std::vector<std::string>& arguments) const;
    // Waits up to bound until the process pid has a UDP socket bound to port.
    static bool waitForUdpPort(pid_t pid, uint16_t port, std::chrono::milliseconds bound);

private:
    NetworkNamespaces() = default;
    std::unique_ptr<ChildProcess> holder_;
    std::string cameraNamespace_;
};

} // namespace testsupport
