// Searching for cameras and setting them by broadcast, between network namespaces the test makes,
// against the stand-in cameras' IP finder responder.
#include "apps/station/settings/ip_finder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tools/testsupport/network_namespaces.h"

namespace {

using testsupport::ChildProcess;
using testsupport::NetworkNamespaces;

class IpFinderBroadcastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        namespaces_ = NetworkNamespaces::create({}, reason);
        if (namespaces_ == nullptr)
            GTEST_SKIP() << reason;
    }

    // Runs the stand-in cameras in the camera's side until they answer on UDP port 4000.
    void startCameras(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), SIMCAM_PROGRAM);
        cameras_ = std::make_unique<ChildProcess>(namespaces_->cameraSide(arguments));
        ASSERT_TRUE(cameras_->started());
        ASSERT_TRUE(
            NetworkNamespaces::waitForUdpPort(cameras_->pid(), kFinderPort, std::chrono::seconds(20)));
    }

    static IPFinderResult search()
    {
        IPFinderResult result;
        FinderMessages messages;
        EXPECT_TRUE(searchDevices(result, messages));
        EXPECT_TRUE(messages.empty());
        return result;
    }

    std::unique_ptr<NetworkNamespaces> namespaces_;
    std::unique_ptr<ChildProcess> cameras_;
};

std::string text(const platform::net::Ipv4Address& address)
{
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
           "." + std::to_string(address[3]);
}

TEST_F(IpFinderBroadcastTest, ACameraAnsweringTwiceIsOneDeviceWithWhatItSent)
{
    startCameras({"--finder", "1", "--finder-fault", "twice", "--finder-address", "10.0.3.7"});
    const IPFinderResult result = search();
    ASSERT_EQ(result.count, 1);
    const IPFinderDevice& device = result.table[0];
    EXPECT_STREQ(device.interfaceName, "eth0");
    EXPECT_EQ(text(device.address), "10.0.3.7");
    EXPECT_EQ(text(device.netmask), "255.255.0.0");
    EXPECT_EQ(text(device.gateway), "10.0.0.1");
    EXPECT_EQ(device.mac, (MacAddress{0x02, 0x5a, 0x56, 0x00, 0x00, 0x01}));
    EXPECT_STREQ(device.name, "simcam-1");
    EXPECT_EQ(device.httpPort1, 80);
    EXPECT_EQ(device.httpPort2, 443);
}

TEST_F(IpFinderBroadcastTest, SixtyCamerasGiveTheFirstFiftyAndRepliesSentAtOnceAreNeverLost)
{
    startCameras({"--finder", "60"});
    const IPFinderResult result = search();
    ASSERT_EQ(result.count, kMaxFinderDevices);
    for (int k = 0; k < kMaxFinderDevices; ++k)
        EXPECT_EQ(std::string(result.table[k].name), "simcam-" + std::to_string(k + 1));

    // The replies leave the cameras as soon as the query arrives: a search that bound its port
    // after sending would miss some of them now and then.
    int complete = 0;
    for (int round = 0; round < 100; ++round)
        complete += search().count == kMaxFinderDevices ? 1 : 0;
    EXPECT_EQ(complete, 100);
}

TEST_F(IpFinderBroadcastTest, WithoutCamerasTheSearchFindsNothing)
{
    EXPECT_EQ(search().count, 0);
}

TEST_F(IpFinderBroadcastTest, AFloodOfJunkEndsAtTheDeadlineWithTheCamerasFound)
{
    startCameras({"--finder", "2", "--finder-fault", "junk"});
    // Junk arrives every 20 ms, so no wait of 500 ms ever runs out: only the deadline ends this.
    EXPECT_EQ(search().count, 2);
}

TEST_F(IpFinderBroadcastTest, SubmitGivesTheCameraItsNewNameAndAddress)
{
    startCameras({"--finder", "3"});
    IPFinderResult before = search();
    ASSERT_EQ(before.count, 3);
    IPFinderDevice changed = before.table[1];
    changed.address = {10, 0, 9, 99};
    changed.gateway = {10, 0, 9, 1};
    std::memset(changed.name, 0, sizeof changed.name);
    const std::string name = finderNameBytes(L"Loading Dock East Gate");
    std::memcpy(changed.name, name.data(), name.size());
    FinderMessages messages;
    EXPECT_TRUE(buildFinderSet(false, changed, messages));
    EXPECT_TRUE(messages.empty());

    // Nothing acknowledges a set packet: search until the camera shows it, within a bound.
    IPFinderResult after;
    for (int round = 0; round < 20; ++round) {
        after = search();
        if (after.count == 3 && text(after.table[1].address) == "10.0.9.99")
            break;
    }
    ASSERT_EQ(after.count, 3);
    EXPECT_EQ(text(after.table[1].address), "10.0.9.99");
    EXPECT_EQ(text(after.table[1].gateway), "10.0.9.1");
    EXPECT_STREQ(after.table[1].name, "Loading Dock East ");
    EXPECT_EQ(after.table[1].mac, before.table[1].mac);
    EXPECT_STREQ(after.table[0].name, "simcam-1");
    EXPECT_EQ(text(after.table[0].address), text(before.table[0].address));

    messages.clear();
    EXPECT_TRUE(buildFinderSet(true, before.table[1], messages)) << "skip sends nothing";
}

TEST_F(IpFinderBroadcastTest, SocketErrorsTravelInTheResultAsTheOperatorsTexts)
{
    // Port 4000 held without address reuse: the replies cannot be received, the query still goes.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kFinderPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    IPFinderResult result;
    result.count = 7;
    FinderMessages messages;
    EXPECT_TRUE(searchDevices(result, messages));
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(messages, FinderMessages{L"ERROR:  bind() failed"});
    ::close(holder);

    // Without a route the query cannot be sent: nothing is published.
    ASSERT_EQ(testsupport::runProgram({"ip", "route", "del", "default"}).exitCode, 0);
    messages.clear();
    result.count = 7;
    EXPECT_FALSE(searchDevices(result, messages));
    EXPECT_EQ(result.count, 7);
    EXPECT_TRUE(messages.empty()) << "send failures only go to standard output";
}

} // namespace
