#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/udp_socket.h"

// The IP finder's UDP protocol on port 4000: the station broadcasts a 64-byte query, every camera
// answers by broadcast with a reply describing its network interface, and a 64-byte set packet
// gives the camera with a given MAC address a new address, netmask, gateway and name.
inline constexpr uint16_t kFinderPort = 4000;
inline constexpr size_t kFinderPacketSize = 64;
inline constexpr size_t kFinderReplySize = 100;
inline constexpr int32_t kMaxFinderDevices = 50;
inline constexpr size_t kFinderNameSize = 18;
// Each wait for a reply; the collection ends when one runs out.
inline constexpr int kFinderReplyWaitMs = 500;
// The collection ends this long after the query however often datagrams arrive.
inline constexpr int kFinderSearchDeadlineMs = 5000;

using MacAddress = std::array<uint8_t, 6>;
using FinderPacket = std::array<uint8_t, kFinderPacketSize>;

// One camera found.
struct IPFinderDevice {
    char interfaceName[5];
    platform::net::Ipv4Address address;
    platform::net::Ipv4Address netmask;
    MacAddress mac;
    platform::net::Ipv4Address gateway;
    char name[kFinderNameSize + 1];
    int32_t httpPort1;
    int32_t httpPort2;
};

// What one search found: the count and the table always travel together.
struct IPFinderResult {
    int32_t count = 0;
    std::array<IPFinderDevice, kMaxFinderDevices> table{};
};

// The texts of socket errors, shown to the operator by the GUI thread afterwards.
using FinderMessages = std::vector<std::wstring>;

FinderPacket buildFinderQuery();
// The set packet for the device: its address, MAC, netmask, gateway and name (cut at 18 bytes).
FinderPacket buildFinderSetPacket(const IPFinderDevice& device);
// True, with device filled, when the datagram is a reply; bytes beyond its end read as zeros.
bool parseFinderReply(const uint8_t* datagram, size_t size, IPFinderDevice& device);
// One of the first count devices of table has the device's MAC address.
bool isKnownDevice(int32_t count, const IPFinderDevice* table, const IPFinderDevice& device);

// Broadcasts the query; false when it could not be sent.
bool sendFinderQuery(FinderMessages& messages);
// Broadcasts a set packet; false when it could not be sent.
bool sendFinderSet(const FinderPacket& packet, FinderMessages& messages);
// With skip, sends nothing; otherwise sends the set packet of the device. True.
bool buildFinderSet(bool skip, const IPFinderDevice& device, FinderMessages& messages);

// The socket bound to port 4000 that the replies arrive on. It is bound before the query goes
// out, so that no fast reply is lost.
class FinderReplySocket {
public:
    // False (with the operator's message) when the socket cannot receive.
    bool open(FinderMessages& messages);
    bool isOpen() const { return open_; }
    platform::net::UdpSocket& socket() { return socket_; }

private:
    platform::net::UdpSocket socket_;
    bool open_ = false;
};

// Receives and parses replies into result until a wait of 500 ms passes without a datagram, the
// deadline after the query passes, or 50 distinct devices are stored; the number of devices, 0
// after a socket error or without an open socket.
int32_t collectFinderReplies(FinderReplySocket& replies, IPFinderResult& result);

// Binds the collector, sends the query and collects the replies into result. False, with result
// untouched, when the query could not be sent.
bool searchDevices(IPFinderResult& result, FinderMessages& messages);

// The 18-byte name as text: 8-bit names are UTF-8, bytes that are not become U+FFFD.
std::wstring finderDeviceName(const IPFinderDevice& device);
// The name as 8-bit text cut at 18 bytes on a character boundary.
std::string finderNameBytes(const std::wstring& name);
