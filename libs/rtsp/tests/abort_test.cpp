// RtspClient::abort() from another thread: a request waiting on a camera that never answers, or on
// a connect that is never accepted, ends at once with a clear error, and later requests fail
// without touching the network until clearAbort().
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/tests/fake_peer.h"
#include "tools/simcam/server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace rtsp {
namespace {

using testing::FakePeer;
using testing::FakeServer;

// Every wait may last kPatientMs; a request that ends within kPromptMs was cut short, not timed out.
constexpr int kPatientMs = 30000;
constexpr int64_t kPromptMs = 2000;

const std::string kVideoSdp =
    testing::simpleSdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n");

ClientOptions patientOptions(uint16_t tunnelPort = 0)
{
    ClientOptions options;
    options.tunnelPort = tunnelPort;
    options.connectTimeoutMs = options.replyTimeoutMs = options.teardownTimeoutMs = kPatientMs;
    return options;
}

// Calls client.abort() on a thread of its own once ready() holds (after 10 s at the latest).
class Aborter {
public:
    Aborter(RtspClient& client, std::function<bool()> ready)
        : thread_([&client, ready = std::move(ready)] {
              const int64_t giveUpMs = monotonicMs() + 10000;
              while (!ready() && monotonicMs() < giveUpMs)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              client.abort();
          })
    {
    }
    ~Aborter() { thread_.join(); }

private:
    std::thread thread_;
};

// A DESCRIBE of url that is aborted 300 ms after it began (while it waits) fails at once, in the
// OPTIONS that opens it.
void expectDescribeCutShort(const ClientOptions& options, const std::string& url)
{
    EventLoop loop;
    RtspClient client(loop, options);
    const int64_t start = monotonicMs();
    {
        Aborter aborter(client, [due = start + 300] { return monotonicMs() >= due; });
        EXPECT_FALSE(client.describe(url, "", ""));
    }
    EXPECT_LT(monotonicMs() - start, kPromptMs);
    EXPECT_EQ(client.lastError(), "OPTIONS aborted");
}

FileHandle listenOnLoopback(int backlog, uint16_t& port)
{
    FileHandle listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd(), backlog) != 0 ||
        getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    port = ntohs(address.sin_port);
    return listener;
}

std::string urlOfPort(uint16_t port)
{
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
}

struct StallCase {
    const char* name;
    const char* stallAt; // what the camera reads and never answers
    const char* aborted; // the client's call that fails
    const char* request; // the request under way, which the error names
    bool tunnel;
};

void PrintTo(const StallCase& c, std::ostream* out)
{
    *out << c.name;
}

class AbortWhileStalled : public ::testing::TestWithParam<StallCase> {};

// The camera answers everything before stallAt; the abort comes once it has read that request.
TEST_P(AbortWhileStalled, EndsTheRequestAtOnceAndHangsUp)
{
    const StallCase& c = GetParam();
    std::atomic<bool> stalled{false};
    std::atomic<bool> hungUpAtOnce{false};
    FakeServer server([&](FakePeer& peer) {
        while (auto request = peer.readRequest(kPatientMs)) {
            if (request->method == c.stallAt) {
                stalled = true;
                const int64_t start = monotonicMs();
                peer.drainUntilClosed(kPatientMs);
                hungUpAtOnce = monotonicMs() - start < kPromptMs;
                return;
            }
            if (request->method == "DESCRIBE")
                peer.reply(*request, 200, "", kVideoSdp);
            else if (request->method == "SETUP")
                peer.reply(*request, 200,
                           "Session: 4711\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            else
                peer.reply(*request, 200, "Session: 4711\r\n");
        }
    });
    EventLoop loop;
    RtspClient client(loop, patientOptions(c.tunnel ? server.port() : 0));
    std::unique_ptr<Session> session;
    std::string failed;
    int64_t failedAfterMs = 0;
    auto step = [&](const char* method, const std::function<bool()>& request) {
        if (!failed.empty())
            return;
        const int64_t start = monotonicMs();
        if (!request()) {
            failed = method;
            failedAfterMs = monotonicMs() - start;
        }
    };
    {
        Aborter aborter(client, [&] { return stalled.load(); });
        step("DESCRIBE", [&] {
            auto sdp = client.describe(server.url(), "", "");
            session = sdp ? Session::create(*sdp, client.baseUrl()) : nullptr;
            return session != nullptr;
        });
        step("SETUP", [&] { return client.setup(*session, session->track(0), {.overTcp = true}); });
        step("PLAY", [&] { return client.play(*session); });
        step("TEARDOWN", [&] { return client.teardown(*session); });
    }
    server.join();
    EXPECT_EQ(failed, c.aborted);
    EXPECT_LT(failedAfterMs, kPromptMs);
    EXPECT_EQ(client.lastError(), std::string(c.request) + " aborted");
    EXPECT_EQ(client.lastStatus(), 0);
    EXPECT_TRUE(hungUpAtOnce) << "the connection of the cut request is closed";
}

INSTANTIATE_TEST_SUITE_P(Requests, AbortWhileStalled,
                         ::testing::Values(StallCase{"Describe", "DESCRIBE", "DESCRIBE", "DESCRIBE", false},
                                           StallCase{"Setup", "SETUP", "SETUP", "SETUP", false},
                                           StallCase{"Play", "PLAY", "PLAY", "PLAY", false},
                                           StallCase{"Teardown", "TEARDOWN", "TEARDOWN", "TEARDOWN", false},
                                           StallCase{"TunnelGet", "GET", "DESCRIBE", "OPTIONS", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Abort, EndsATunnelledRequestToAStalledCamera)
{
    simcam::CameraConfig config;
    config.path = "cam";
    config.video = simcam::VideoCodec::Jpeg;
    config.width = 160;
    config.height = 120;
    simcam::Server camera;
    std::string error;
    ASSERT_TRUE(camera.addCamera(config, error) && camera.start(error)) << error;
    camera.setFault("cam", simcam::Fault::StallAnswers, true);
    expectDescribeCutShort(patientOptions(camera.port()), camera.url("cam"));
}

TEST(Abort, EndsAConnectThatIsNeverAccepted)
{
    // Once the listener's one-place queue is full, the kernel drops further connection requests.
    uint16_t port = 0;
    FileHandle listener = listenOnLoopback(0, port);
    ASSERT_TRUE(listener.valid());
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<FileHandle> queued;
    bool full = false;
    for (int i = 0; i < 8 && !full; ++i) {
        std::string why;
        FileHandle filler = connectTcp(loopback, port, 200, why);
        full = !filler.valid();
        queued.push_back(std::move(filler));
    }
    if (!full)
        GTEST_SKIP() << "this kernel accepts every connection request here";
    expectDescribeCutShort(patientOptions(), urlOfPort(port));
}

TEST(Abort, LaterRequestsFailWithoutTouchingTheNetworkUntilCleared)
{
    uint16_t quietPort = 0;
    FileHandle quiet = listenOnLoopback(4, quietPort);
    ASSERT_TRUE(quiet.valid());
    EventLoop loop;
    RtspClient client(loop, patientOptions());
    client.abort();
    EXPECT_FALSE(client.describe(urlOfPort(quietPort), "", ""));
    EXPECT_EQ(client.lastError(), "OPTIONS aborted");
    EXPECT_EQ(waitReadable(quiet.fd(), monotonicMs() + 100), WaitResult::TimedOut) << "nothing connected";

    client.clearAbort();
    FakeServer server([](FakePeer& peer) {
        for (const char* method : {"OPTIONS", "DESCRIBE"})
            if (auto request = peer.readRequest(); request && request->method == method)
                peer.reply(*request, 200, "", method == std::string("DESCRIBE") ? kVideoSdp : "");
        peer.drainUntilClosed(kPatientMs);
    });
    EXPECT_TRUE(client.describe(server.url(), "", "")) << client.lastError();
    EXPECT_TRUE(client.lastError().empty());
    client.teardown(*Session::create(kVideoSdp, server.url()));
}

} // namespace
} // namespace rtsp
