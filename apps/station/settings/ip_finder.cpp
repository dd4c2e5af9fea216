/*
 * Implements the IP finder's broadcast exchange on kFinderPort. It builds query and set packets in
 * a fixed byte layout, broadcasts them with one retry, and collects replies on a bound socket.
 * Collection stops at a deadline, at the first quiet wait, at kMaxFinderDevices, or on a receive
 * error. A reply counts only when it begins with the reply magic, and it is stored once per MAC
 * address. searchDevices binds the reply socket before sending the query. Device names are
 * converted between wide text and at most kFinderNameSize UTF-8 bytes.
 */
#include "apps/station/settings/ip_finder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/station/core/files/text_encoding.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace {

using platform::net::kBroadcastAddress;
using platform::net::UdpSocket;

constexpr char kQueryMagic[] = "PCEdit";
// sizeof kReplyMagic is 6, so a reply must also carry a zero byte at offset 5.
constexpr char kReplyMagic[] = "IPCam"; // with its terminating 0

template <size_t N> void put(FinderPacket& packet, size_t offset, const std::array<uint8_t, N>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), packet.begin() + offset);
}

void put(FinderPacket& packet, size_t offset, const char* text, size_t size)
{
    std::memcpy(packet.data() + offset, text, size);
}

// A port field: at most 5 characters, leading blanks skipped, digits up to the first other byte.
// Anything but 1..65535 is no port (0).
int32_t parsePort(const uint8_t* field)
{
    // For example, "  80x" gives 80, " 8080" gives 8080, "70000" gives 0, and an all-blank field
    // gives 0. Five digits at most cannot overflow.
    size_t at = 0;
    while (at < 5 && field[at] == ' ')
        ++at;
    int32_t value = 0;
    for (; at < 5 && field[at] >= '0' && field[at] <= '9'; ++at)
        value = value * 10 + (field[at] - '0');
    return value <= 65535 ? value : 0;
}

bool sendPacket(const FinderPacket& packet, FinderMessages& messages)
{
    UdpSocket socket;
    if (!socket.isOpen()) {
        messages.push_back(L"ERROR:  socket() failed\n");
        return false;
    }
    // A failure to enable broadcast is only noted, and the send is still tried.
    if (!socket.setBroadcast(true))
        messages.push_back(L"ERROR:  setsockopt( SO_BROADCAST )");
    if (socket.sendTo(kBroadcastAddress, kFinderPort, packet.data(), packet.size()))
        return true;
    // The first failed send is printed with its error code and then retried once after 1 ms; the
    // retry decides the result.
    std::printf("ERROR:  sendto failed %d,errno:%d\n", -1, socket.lastError());
    platform::sleepMs(1);
    const bool sent = socket.sendTo(kBroadcastAddress, kFinderPort, packet.data(), packet.size());
    std::printf("again:  sendto st %d,errno:%d\n", sent ? int(packet.size()) : -1,
                sent ? 0 : socket.lastError());
    std::fflush(stdout);
    return sent;
}

} // namespace

FinderPacket buildFinderQuery()
{
    // The packet starts all zero. Byte 6 is 2 here and 1 in a set packet, and bytes 25 and 32
    // carry the same value.
    FinderPacket packet{};
    put(packet, 0, kQueryMagic, 6);
    packet[6] = 2;
    packet[25] = 2;
    packet[32] = 2;
    return packet;
}

FinderPacket buildFinderSetPacket(const IPFinderDevice& device)
{
    FinderPacket packet{};
    put(packet, 0, kQueryMagic, 6);
    // In the set layout, "eth1" fills bytes 7 to 10, the address 11 to 14, the MAC 15 to 20, the
    // netmask 21 to 24 and "gw" 26 to 27. The gateway fills 28 to 31, and the name starts at 33.
    // Bytes not written stay zero.
    packet[6] = 1;
    put(packet, 7, "eth1", 4);
    put(packet, 11, device.address);
    put(packet, 15, device.mac);
    put(packet, 21, device.netmask);
    packet[25] = 1;
    put(packet, 26, "gw", 2);
    put(packet, 28, device.gateway);
    packet[32] = 1;
    put(packet, 33, device.name, strnlen(device.name, kFinderNameSize));
    return packet;
}

bool parseFinderReply(const uint8_t* datagram, size_t size, IPFinderDevice& device)
{
    // The device is cleared first, so a refused reply leaves it all zero.
    device = IPFinderDevice{};
    uint8_t reply[kFinderReplySize] = {};
    // A short datagram is zero-padded and a longer one is cut to kFinderReplySize, so the fixed
    // offsets below never read past the buffer.
    std::memcpy(reply, datagram, std::min(size, kFinderReplySize));
    if (std::memcmp(reply, kReplyMagic, sizeof kReplyMagic) != 0)
        return false;
    // Reply offsets are one lower than in the set packet up to the netmask: interface 6, address
    // 10, MAC 14, netmask 20. The gateway is at 27, the name at 32, and the ports at 51 and 57.
    // The name is copied raw and may have no terminating zero.
    std::memcpy(device.interfaceName, reply + 6, 4);
    std::copy_n(reply + 10, 4, device.address.begin());
    std::copy_n(reply + 14, 6, device.mac.begin());
    std::copy_n(reply + 20, 4, device.netmask.begin());
    std::copy_n(reply + 27, 4, device.gateway.begin());
    std::memcpy(device.name, reply + 32, kFinderNameSize);
    device.httpPort1 = parsePort(reply + 51);
    device.httpPort2 = parsePort(reply + 57);
    return true;
}

bool isKnownDevice(int32_t count, const IPFinderDevice* table, const IPFinderDevice& device)
{
    // A negative count is treated as 0. Devices are told apart by MAC address only.
    return std::any_of(table, table + std::max(count, 0),
                       [&](const IPFinderDevice& known) { return known.mac == device.mac; });
}

bool sendFinderQuery(FinderMessages& messages)
{
    return sendPacket(buildFinderQuery(), messages);
}

bool sendFinderSet(const FinderPacket& packet, FinderMessages& messages)
{
    return sendPacket(packet, messages);
}

bool buildFinderSet(bool skip, const IPFinderDevice& device, FinderMessages& messages)
{
    // With skip set, nothing is sent; the result is true whether or not a send succeeds.
    if (!skip)
        sendFinderSet(buildFinderSetPacket(device), messages);
    return true;
}

bool FinderReplySocket::open(FinderMessages& messages)
{
    // open_ is cleared first, so a failed open reads as closed. The socket is closed when reuse or
    // bind fails, while a loopback failure is only noted.
    open_ = false;
    if (!socket_.isOpen()) {
        messages.push_back(L"ERROR:  socket() failed");
        return false;
    }
    if (!socket_.setReuseAddress(true)) {
        messages.push_back(L"ERROR:  setsockopt( SO_REUSEADDR )");
        socket_.close();
        return false;
    }
    if (!socket_.bind(kFinderPort)) {
        messages.push_back(L"ERROR:  bind() failed");
        socket_.close();
        return false;
    }
    if (!socket_.setMulticastLoop(false))
        messages.push_back(L"ERROR:  IP_MULTICAST_LOOP failed");
    open_ = true;
    return true;
}

int32_t collectFinderReplies(FinderReplySocket& replies, IPFinderResult& result)
{
    result.count = 0;
    if (!replies.isOpen())
        return 0;
    UdpSocket& socket = replies.socket();
    // The overall deadline limits the whole search, and each wait lasts at most
    // kFinderReplyWaitMs. A quiet wait therefore ends the search before the deadline.
    const int64_t deadline = platform::tickMs() + kFinderSearchDeadlineMs;
    while (result.count < kMaxFinderDevices) {
        const int64_t left = deadline - platform::tickMs();
        if (left <= 0)
            break;
        const auto ready = socket.waitReadable(int(std::min<int64_t>(left, kFinderReplyWaitMs)));
        if (ready == platform::net::WaitResult::TimedOut)
            break;
        uint8_t datagram[kFinderReplySize] = {};
        const int size =
            ready == platform::net::WaitResult::Readable ? socket.receive(datagram, sizeof datagram) : -1;
        // A receive error or any other wait result discards every device found so far.
        if (size < 0) {
            result.count = 0;
            break;
        }
        // The reply is parsed straight into the next free slot and kept only by incrementing the
        // count, so a refused or repeated reply is overwritten by the next one.
        IPFinderDevice& next = result.table[result.count];
        if (parseFinderReply(datagram, size_t(size), next) &&
            !isKnownDevice(result.count, result.table.data(), next))
            ++result.count;
    }
    // The socket is closed here, so a FinderReplySocket serves one collection.
    socket.close();
    return result.count;
}

bool searchDevices(IPFinderResult& result, FinderMessages& messages)
{
    FinderReplySocket replies;
    // The result of open is not tested. A closed socket makes collectFinderReplies return 0, so
    // the search returns true with no devices.
    replies.open(messages);
    if (!sendFinderQuery(messages))
        return false;
    // Replies are gathered in a local result, so the caller's result is left untouched when the
    // query cannot be sent.
    IPFinderResult found;
    collectFinderReplies(replies, found);
    result = found;
    return true;
}

std::wstring finderDeviceName(const IPFinderDevice& device)
{
    // The name ends at its first zero byte or after kFinderNameSize bytes, and it is decoded as
    // UTF-8.
    return fromUtf8(std::string_view(device.name, strnlen(device.name, kFinderNameSize)));
}

std::string finderNameBytes(const std::wstring& name)
{
    std::string bytes;
    // Each character is encoded on its own, and the name stops before the first character that
    // would exceed kFinderNameSize bytes. With 2 bytes left, a 3-byte character ends the name, so
    // no character is ever cut in half.
    for (const wchar_t character : name) {
        const std::string encoded = toUtf8(std::wstring_view(&character, 1));
        if (bytes.size() + encoded.size() > kFinderNameSize)
            break;
        bytes += encoded;
    }
    return bytes;
}
