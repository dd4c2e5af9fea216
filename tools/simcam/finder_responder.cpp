#include "tools/simcam/finder_responder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simcam {

namespace {

constexpr uint16_t kPort = 4000;
constexpr int kJunkIntervalMs = 20;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::array<uint8_t, 4> addressAt(const std::vector<std::array<uint8_t, 4>>& addresses, int index)
{
    if (index < int(addresses.size()))
        return addresses[index];
    const std::array<uint8_t, 4> last =
        addresses.empty() ? std::array<uint8_t, 4>{10, 0, 0, 2} : addresses.back();
    uint32_t value = uint32_t(last[0]) << 24 | uint32_t(last[1]) << 16 | uint32_t(last[2]) << 8 | last[3];
    value += uint32_t(index - std::max<int>(int(addresses.size()) - 1, 0));
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

} // namespace

FinderResponder::FinderResponder(const FinderOptions& options) : options_(options)
{
    for (int k = 0; k < options.cameras; ++k) {
        FinderCamera camera;
        camera.mac = {0x02, 0x5a, 0x56, 0x00, uint8_t((k + 1) >> 8), uint8_t(k + 1)};
        camera.address = addressAt(options.addresses, k);
        camera.netmask = {255, 255, 0, 0};
        camera.gateway = {camera.address[0], camera.address[1], 0, 1};
        camera.name = options.namePrefix + std::to_string(k + 1);
        camera.httpPort = options.httpPort;
        cameras_.push_back(camera);
    }
}

FinderResponder::~FinderResponder()
{
    stop();
}

std::array<uint8_t, 100> FinderResponder::reply(const FinderCamera& camera)
{
    std::array<uint8_t, 100> datagram{};
    std::memcpy(datagram.data(), "IPCam", 6);
    std::memcpy(datagram.data() + 6, "eth0", 4);
    std::copy(camera.address.begin(), camera.address.end(), datagram.begin() + 10);
    std::copy(camera.mac.begin(), camera.mac.end(), datagram.begin() + 14);
    std::copy(camera.netmask.begin(), camera.netmask.end(), datagram.begin() + 20);
    std::copy(camera.gateway.begin(), camera.gateway.end(), datagram.begin() + 27);
    std::memcpy(datagram.data() + 32, camera.name.data(), std::min<size_t>(camera.name.size(), 18));
    // The first port left-aligned and ended by zero bytes, the second right-aligned in blanks.
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned{camera.httpPort});
    std::memcpy(datagram.data() + 51, port, std::strlen(port));
    std::snprintf(port, sizeof port, "%5u", 443u);
    std::memcpy(datagram.data() + 57, port, 5);
    return datagram;
}

bool FinderResponder::start(std::string& error)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kPort);
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        error = std::string("cannot answer the IP finder on UDP port 4000: ") + std::strerror(errno);
        stop();
        return false;
    }
    // The cameras hear their own broadcast replies too: room for many of them, so that a query
    // arriving during a burst of replies is not dropped.
    const int room = 8 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void FinderResponder::stop()
{
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &byte, 1);
        thread_.join();
    }
    for (int* fd : {&fd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::vector<FinderCamera> FinderResponder::cameras() const
{
    std::lock_guard lock(mutex_);
    return cameras_;
}

void FinderResponder::send(const void* data, size_t size)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    peer.sin_port = htons(kPort);
    ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

void FinderResponder::onDatagram(const uint8_t* data, size_t size, std::vector<Pending>& pending, int64_t now)
{
    if (size < 64 || std::memcmp(data, "PCEdit", 6) != 0)
        return;
    if (data[6] == 2) {
        flooding_ = flooding_ || options_.fault == FinderFault::Junk;
        const int rounds = options_.fault == FinderFault::Twice ? 2 : 1;
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < options_.cameras; ++k) {
                const int64_t delay = options_.fault == FinderFault::Late     ? options_.delayMs
                                      : options_.fault == FinderFault::Spread ? int64_t(k) * options_.delayMs
                                                                              : 0;
                pending.push_back({now + delay, k});
            }
        }
        return;
    }
    if (data[6] != 1)
        return;
    std::lock_guard lock(mutex_);
    for (FinderCamera& camera : cameras_) {
        if (!std::equal(camera.mac.begin(), camera.mac.end(), data + 15))
            continue;
        std::copy_n(data + 11, 4, camera.address.begin());
        std::copy_n(data + 21, 4, camera.netmask.begin());
        std::copy_n(data + 28, 4, camera.gateway.begin());
        camera.name.assign(reinterpret_cast<const char*>(data + 33),
                           strnlen(reinterpret_cast<const char*>(data + 33), 18));
    }
}

void FinderResponder::serve()
{
    std::vector<Pending> pending;
    int64_t nextJunk = 0;
    while (true) {
        const int64_t now = nowMs();
        // Everything due now goes out in the order it was asked for.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.dueMs < b.dueMs; });
        size_t sent = 0;
        for (; sent < pending.size() && pending[sent].dueMs <= now; ++sent) {
            FinderCamera camera;
            {
                std::lock_guard lock(mutex_);
                camera = cameras_[pending[sent].camera];
            }
            const auto datagram = reply(camera);
            send(datagram.data(), datagram.size());
        }
        pending.erase(pending.begin(), pending.begin() + sent);
        if (flooding_ && now >= nextJunk) {
            static const char junk[] = "junk junk junk junk junk junk";
            send(junk, sizeof junk);
            nextJunk = now + kJunkIntervalMs;
        }

        int64_t wait = -1;
        if (!pending.empty())
            wait = std::max<int64_t>(pending.front().dueMs - now, 0);
        if (flooding_)
            wait = wait < 0 ? std::max<int64_t>(nextJunk - now, 0)
                            : std::min(wait, std::max<int64_t>(nextJunk - now, 0));
        pollfd entries[2] = {{fd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(entries, 2, int(wait)) < 0 && errno != EINTR)
            return;
        if (entries[1].revents != 0)
            return;
        if (entries[0].revents & POLLIN) {
            uint8_t datagram[128];
            const ssize_t size = ::recv(fd_, datagram, sizeof datagram, 0);
            if (size > 0)
                onDatagram(datagram, size_t(size), pending, nowMs());
        }
    }
}

} // namespace simcam
