// The IP finder's packets byte for byte, and the parsing of replies.
#include "apps/station/settings/ip_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a zero-filled packet of the given size and copies each text's bytes at its offset.
// Nothing checks bounds, so each offset plus its text length must stay within size, and a later
// field overwrites an earlier one where they overlap. Zero bytes inside a field survive only when
// the std::string is built with an explicit length, as the callers do.
std::vector<uint8_t> bytes(std::initializer_list<std::pair<size_t, std::string>> fields, size_t size)
{
    std::vector<uint8_t> packet(size, 0);
    for (const auto& [offset, text] : fields)
        std::memcpy(packet.data() + offset, text.data(), text.size());
    return packet;
}

TEST(IpFinderPacketTest, TheQueryIsTheMagicWithThreeTwos)
{
    // The query holds the magic at offset 0 and a single byte 2 at offsets 6, 25 and 32; every
    // other byte must stay zero, since the whole packet is compared.
    const std::vector<uint8_t> expected =
        bytes({{0, "PCEdit"}, {6, "\x02"}, {25, "\x02"}, {32, "\x02"}}, kFinderPacketSize);
    const FinderPacket query = buildFinderQuery();
    EXPECT_EQ(std::vector<uint8_t>(query.begin(), query.end()), expected);
}

TEST(IpFinderPacketTest, TheSetPacketCarriesTheNewSettingsForTheMacAndCutsTheNameAt18Bytes)
{
    IPFinderDevice device{};
    device.address = {192, 168, 7, 21};
    device.netmask = {255, 255, 255, 0};
    device.gateway = {192, 168, 7, 1};
    device.mac = {0x00, 0x1c, 0x27, 0xa0, 0xb1, 0xc2};
    // The two wide literals join into a 20-character name; finderNameBytes keeps only its first 18
    // bytes, so the trailing "0A" is dropped and the assertion below holds.
    const std::string name = finderNameBytes(L"Parking-Lot-North2"
                                             L"0A"); // 20 characters
    ASSERT_EQ(name.size(), 18u);
    std::memcpy(device.name, name.data(), name.size());
    device.httpPort1 = 8080;

    // The set packet as expected: magic, a 1 at 6, "eth1" at 7, then address, MAC and netmask, a 1
    // with "gw" at 25, the gateway at 28, and a 1 with the cut name at 32. httpPort1 is set to
    // 8080, yet every other byte is expected zero, so the port must not appear anywhere in the
    // packet.
    const std::vector<uint8_t> expected = bytes({{0, "PCEdit"},
                                                 {6, "\x01"},
                                                 {7, "eth1"},
                                                 {11, "\xc0\xa8\x07\x15"},
                                                 {15, std::string("\x00\x1c\x27\xa0\xb1\xc2", 6)},
                                                 {21, std::string("\xff\xff\xff\x00", 4)},
                                                 {25, "\x01gw"},
                                                 {28, "\xc0\xa8\x07\x01"},
                                                 {32, "\x01Parking-Lot-North2"}},
                                                kFinderPacketSize);
    const FinderPacket packet = buildFinderSetPacket(device);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.end()), expected);
}

TEST(IpFinderPacketTest, NamesAreCutOnACharacterBoundaryAndShownAsUtf8)
{
    // 17 bytes of 'a' then a two-byte character: it does not fit and is left out whole.
    EXPECT_EQ(finderNameBytes(std::wstring(17, L'a') + L"\u00e9"), std::string(17, 'a'));
    // The ü encodes as two bytes, so "Kamera Süd" gives 8 + 2 + 1 = 11 bytes. The literal is split
    // so that 'd' is not read as part of the hex escape.
    EXPECT_EQ(finderNameBytes(L"Kamera S\u00fcd"), "Kamera S\xc3\xbc"
                                                   "d");

    IPFinderDevice device{};
    // Ten raw bytes: a valid two-byte ä and a lone 0xff, which must come back as U+FFFD. The rest
    // of the field stays zero from the brace initialiser.
    std::memcpy(device.name, "Gar\xc3\xa4ge \xff!", 10);
    EXPECT_EQ(finderDeviceName(device), L"Gar\u00e4ge \ufffd!");
    std::memset(device.name, 'x', kFinderNameSize); // 18 bytes without a terminator in the field
    // All 18 bytes are read, so the reader stops at the field's size rather than needing a
    // terminating zero.
    EXPECT_EQ(finderDeviceName(device), std::wstring(18, L'x'));
}

// A reply with the given HTTP port 1 field (5 bytes at offset 51).
std::vector<uint8_t> replyWithPort(const std::string& port, size_t size = kFinderReplySize)
{
    // Reply layout: "IPCam" with its zero byte at 0, interface at 6, address at 10, MAC at 14,
    // netmask at 20, gateway at 27, name at 32, HTTP port 1 at 51, and HTTP port 2 at 57 as
    // blank-padded digits.
    std::vector<uint8_t> reply = bytes({{0, std::string("IPCam\0", 6)},
                                        {6, "eth0"},
                                        {10, std::string("\x0a\x00\x00\x09", 4)},
                                        {14, std::string("\x02\x5a\x56\x00\x00\x07", 6)},
                                        {20, std::string("\xff\xff\x00\x00", 4)},
                                        {27, std::string("\x0a\x00\x00\x01", 4)},
                                        {32, "Lobby"},
                                        {51, port},
                                        {57, "  443"}},
                                       kFinderReplySize);
    // Resizing after the build lets a case cut the reply short (10 bytes keep only the magic and
    // the interface) or pad it with zeros past kFinderReplySize.
    reply.resize(size);
    return reply;
}

TEST(IpFinderPacketTest, RepliesAreParsedIntoDevices)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool isReply;
        int32_t port1;
    };
    // The port field is read as decimal digits after leading blanks, up to the first other byte:
    // "08080" gives 8080 and "81x90" gives 81. No digits, or a value over 65535, gives 0.
    const Case cases[] = {
        {"digits then zero bytes", replyWithPort(std::string("80\0\0\0", 5)), true, 80},
        {"a leading zero", replyWithPort("08080"), true, 8080},
        {"leading blanks", replyWithPort("  443"), true, 443},
        {"no digits", replyWithPort(std::string(5, '\0')), true, 0},
        {"over 65535", replyWithPort("99999"), true, 0},
        {"digits end at the first other byte", replyWithPort("81x90"), true, 81},
        {"wrong magic", bytes({{0, "IPCAM"}}, kFinderReplySize), false, 0},
        {"magic without its zero byte", bytes({{0, "IPCamX"}}, kFinderReplySize), false, 0},
        {"10 bytes: the rest reads as zeros", replyWithPort("8080", 10), true, 0},
        {"longer than 100 bytes", replyWithPort("554", 1500), true, 554},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPFinderDevice device;
        // Filling the device with 0x5a first exposes any field the parser leaves alone. Rejected
        // datagrams still expect httpPort1 to be 0, so the parser must reset the device even when
        // it returns false.
        std::memset(&device, 0x5a, sizeof device);
        ASSERT_EQ(parseFinderReply(c.datagram.data(), c.datagram.size(), device), c.isReply);
        EXPECT_EQ(device.httpPort1, c.port1);
        if (!c.isReply)
            continue;
        EXPECT_STREQ(device.interfaceName, "eth0");
        // A 10-byte datagram ends after the interface name, so every later field must read as zero
        // rather than as leftover 0x5a.
        if (c.datagram.size() == 10) {
            EXPECT_EQ(device.address, (platform::net::Ipv4Address{0, 0, 0, 0}));
            EXPECT_EQ(device.httpPort2, 0);
            EXPECT_STREQ(device.name, "");
            continue;
        }
        // These checks also cover the 1500-byte case, showing that bytes past the reply's size are
        // ignored.
        EXPECT_EQ(device.address, (platform::net::Ipv4Address{10, 0, 0, 9}));
        EXPECT_EQ(device.mac, (MacAddress{0x02, 0x5a, 0x56, 0x00, 0x00, 0x07}));
        EXPECT_EQ(device.netmask, (platform::net::Ipv4Address{255, 255, 0, 0}));
        EXPECT_EQ(device.gateway, (platform::net::Ipv4Address{10, 0, 0, 1}));
        EXPECT_STREQ(device.name, "Lobby");
        EXPECT_EQ(device.httpPort2, 443);
    }
}

TEST(IpFinderPacketTest, ADeviceIsKnownByItsMacAmongTheFirstCount)
{
    // Apart from the MACs both entries are zero, so only the MAC tells them apart.
    IPFinderDevice table[2]{};
    table[0].mac = {1, 2, 3, 4, 5, 6};
    table[1].mac = {1, 2, 3, 4, 5, 7};
    IPFinderDevice probe{};
    probe.mac = {1, 2, 3, 4, 5, 7};
    // The count limits the search. With 1 only table[0] is compared, so the probe is unknown; with
    // 0 nothing is compared at all.
    EXPECT_TRUE(isKnownDevice(2, table, probe));
    EXPECT_FALSE(isKnownDevice(1, table, probe));
    EXPECT_FALSE(isKnownDevice(0, table, probe));
}

} // namespace
