/*
 * Builds the two namespaces in a fixed order: the calling thread leaves its namespace with
 * unshare, a sleeping child holds a second one open, and ip commands then make the veth pair, move
 * one end into the child's namespace and address and route both ends. Commands for the camera's
 * side go through nsenter on the holder's namespace file, and each failing command becomes the
 * reason.
 */
#include "tools/testsupport/network_namespaces.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace testsupport {
namespace {

// A nonzero or -1 exit code turns into the reason: the program's name followed by its output.
bool run(const std::vector<std::string>& arguments, std::string& reason)
{
    const ProgramResult result = runProgram(arguments);
    if (result.exitCode == 0)
        return true;
    reason = arguments.front() + " failed: " + result.output;
    return false;
}

// The link target names the namespace; it is empty when readlink fails, as for a process that is
// already gone.
std::string namespaceOf(const std::string& path)
{
    char target[128] = {};
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

} // namespace

std::unique_ptr<NetworkNamespaces>
NetworkNamespaces::create(const std::vector<std::string>& extraCameraAddresses, std::string& reason)
{
    // Moves only the calling thread into a new, empty network namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = "this user cannot make network namespaces";
        return nullptr;
    }
    std::unique_ptr<NetworkNamespaces> pair(new NetworkNamespaces);
    const std::string stationNamespace = namespaceOf("/proc/thread-self/ns/net");
    // The holder keeps the camera's namespace alive, and stopping it when holder_ is destroyed
    // ends that side.
    pair->holder_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"unshare", "--net", "sleep", "3600"});
    if (!pair->holder_->started()) {
        reason = "cannot start unshare";
        return nullptr;
    }
    const std::string holderPid = std::to_string(pair->holder_->pid());
    const std::string holderNamespace = "/proc/" + holderPid + "/ns/net";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The holder starts in the station's namespace and only switches afterwards, so this polls
    // every 5 ms until its link differs and can be read, giving up when it exits or after 10 s.
    while (namespaceOf(holderNamespace) == stationNamespace || namespaceOf(holderNamespace).empty()) {
        if (!pair->holder_->running() || std::chrono::steady_clock::now() > giveUp) {
            reason = "the camera's namespace did not come up";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pair->cameraNamespace_ = "--net=" + holderNamespace;

    const auto inCamera = [&](std::vector<std::string> arguments) { return pair->cameraSide(arguments); };
    // zvcamera is made on the station's side, so it must be moved into the holder's namespace
    // before it is addressed there; && stops at the first failing command.
    bool made = run({"ip", "link", "set", "lo", "up"}, reason) &&
                run({"ip", "link", "add", "zvstation", "type", "veth", "peer", "name", "zvcamera"}, reason) &&
                run({"ip", "addr", "add", "10.0.0.1/16", "dev", "zvstation"}, reason) &&
                run({"ip", "link", "set", "zvstation", "up"}, reason) &&
                run({"ip", "route", "add", "default", "dev", "zvstation"}, reason) &&
                run({"ip", "link", "set", "zvcamera", "netns", holderPid}, reason) &&
                run(inCamera({"ip", "link", "set", "lo", "up"}), reason) &&
                run(inCamera({"ip", "addr", "add", "10.0.0.2/16", "dev", "zvcamera"}), reason);
    for (const std::string& address : extraCameraAddresses)
        made = made && run(inCamera({"ip", "addr", "add", address + "/16", "dev", "zvcamera"}), reason);
    made = made && run(inCamera({"ip", "link", "set", "zvcamera", "up"}), reason) &&
           run(inCamera({"ip", "route", "add", "default", "dev", "zvcamera"}), reason);
    // On failure pair is dropped, which stops the holder, while the calling thread stays in its
    // new namespace.
    return made ? std::move(pair) : nullptr;
}

NetworkNamespaces::~NetworkNamespaces() = default;

std::vector<std::string> NetworkNamespaces::cameraSide(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> wrapped{"nsenter", cameraNamespace_, "--"};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return wrapped;
}

bool NetworkNamespaces::waitForUdpPort(pid_t pid, uint16_t port, std::chrono::milliseconds bound)
{
    char local[16];
    // For port 5000 the pattern is ":1388 ": the colon and the space hold the match to the whole
    // four-digit hex port.
    std::snprintf(local, sizeof local, ":%04X ", unsigned{port});
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    do {
        std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            // "  sl  local_address rem_address ...": the local address is the second field.
            const size_t field = line.find(':') + 2;
            // The local address starts with 8 hex digits of IPv4 address, so its port begins 8
            // characters into the field.
            if (line.compare(field + 8, 6, local) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
}

} // namespace testsupport
