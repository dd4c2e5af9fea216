// The control's one-second timer and worker as a host meets them: a camera that fails at start-up
// is tried again every sixth second, announced with OnReconnect, until it plays; Stop ends that for
// good, also when it comes while the worker reconnects; Play after Stop starts a new worker.
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"
#include "tools/testsupport/loopback.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <optional>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;

// A stream that is not connected is tried again every sixth second of the worker.
constexpr auto kRetryPeriod = 6s;
// How long the start-up fault lasts: the camera of the field report came up 8 s after the station.
constexpr auto kFaultLasts = 8s;
// The client gives up on a request the camera does not answer after this long.
constexpr auto kReplyTimeout = 10s;
// Generous room on a loaded machine for a connect and the worker's own cycles.
constexpr auto kSlack = 10s;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "right";

simcam::CameraConfig camera(const std::string& path)
{
    simcam::CameraConfig config;
    config.path = path;
    config.video = simcam::VideoCodec::H264;
    config.width = 176;
    config.height = 144;
    config.fps = 10;
    return config;
}

enum class StartUpFault { PortClosed, PathMissing, WrongPassword, Silent };

struct FaultCase {
    const char* name;
    StartUpFault fault;
    // MediaType "TCP" and ForceMulticast set: OnReconnect then reports transport 2 and flag 1.
    bool tcpAndMulticastFlag;
};

constexpr FaultCase kFaultCases[] = {
    {"port closed, then opened", StartUpFault::PortClosed, false},
    {"404, then the path added", StartUpFault::PathMissing, true},
    {"401, then the password corrected", StartUpFault::WrongPassword, false},
    {"silent, then answering", StartUpFault::Silent, false},
};

// One control playing one camera path through a start-up fault. The stopping tile's host calls
// Stop as soon as its worker announces the first retry, while it reconnects.
struct Tile {
    const FaultCase* fault;
    bool stopsOnFirstRetry;
    int controlId;
    std::string path;
    std::unique_ptr<HostedControl> control;
    std::atomic<bool> stopAsked{false};
    std::optional<Clock::time_point> stoppedAt; // GUI thread
    uint64_t requestsWhenCleared = 0;
};

class PavexaRetry : public PavexaHostFixture {
protected:
    void SetUp() override
    {
        PavexaHostFixture::SetUp();
        ASSERT_NE(latePort, 0);
    }

    simcam::Server& cameraOf(const Tile& tile)
    {
        return tile.fault->fault == StartUpFault::PortClosed ? lateServer : server;
    }
    std::string urlOf(const Tile& tile)
    {
        return tile.fault->fault == StartUpFault::PortClosed
                   ? "rtsp://127.0.0.1:" + std::to_string(latePort) + "/" + tile.path
                   : server.url(tile.path);
    }
    // The listener of every control: a stopping tile's first OnReconnect has the host call Stop.
    Journal::Listener stopOnFirstRetry(Tile& tile)
    {
        return [this, &tile](const Heard& heard) {
            if (heard.id != pavexa::kOnReconnect || !tile.stopsOnFirstRetry || tile.stopAsked.exchange(true))
                return;
            platform::ui::postToGui(&host, [&tile] {
                EXPECT_TRUE(call(*tile.control, kStop));
                tile.stoppedAt = Clock::now();
            });
        };
    }

    const uint16_t latePort = testsupport::freeTcpPort();
    simcam::Server server;
    simcam::Server lateServer{simcam::ServerOptions{.port = latePort}};
};

TEST_F(PavexaRetry, ACameraFailingAtStartUpPlaysOnceTheFaultClearsAndAStoppedOneNeverStartsAgain)
{
    std::vector<std::unique_ptr<Tile>> tiles;
    int controlId = 10;
    for (const FaultCase& fault : kFaultCases) {
        for (bool stops : {false, true}) {
            auto tile = std::make_unique<Tile>();
            tile->fault = &fault;
            tile->stopsOnFirstRetry = stops;
            tile->controlId = controlId++;
            tile->path = "cam" + std::to_string(tile->controlId);
            tiles.push_back(std::move(tile));
        }
    }
    std::string error;
    for (const auto& tile : tiles) {
        simcam::CameraConfig config = camera(tile->path);
        if (tile->fault->fault == StartUpFault::WrongPassword) {
            config.auth = simcam::AuthMode::Digest;
            config.user = kUser;
            config.password = kPassword;
        }
        ASSERT_TRUE(cameraOf(*tile).addCamera(config, error)) << error;
    }
    ASSERT_TRUE(server.start(error)) << error;
    for (const auto& tile : tiles) {
        if (tile->fault->fault == StartUpFault::PathMissing)
            server.setFault(tile->path, simcam::Fault::PathMissing, true);
        if (tile->fault->fault == StartUpFault::Silent)
            server.setFault(tile->path, simcam::Fault::StallAnswers, true);
    }

    const auto playedAt = Clock::now();
    for (const auto& tile : tiles) {
        tile->control = createControl(tile->controlId, stopOnFirstRetry(*tile));
        ASSERT_TRUE(tile->control);
        IDispatch* control = tile->control->dispatch();
        if (tile->fault->fault == StartUpFault::WrongPassword) {
            putProperty(control, kMediaUsername, wide(kUser));
            putProperty(control, kMediaPassword, wide("wrong"));
        }
        if (tile->fault->tcpAndMulticastFlag) {
            putProperty(control, kMediaType, wide("TCP"));
            putProperty(control, kForceMulticast, Variant::boolean(true));
        }
        ASSERT_TRUE(play(*tile->control, urlOf(*tile)));
    }

    // The fault lasts until every stopping tile was stopped during it (checked below).
    processEventsUntil(
        [&] {
            return Clock::now() - playedAt >= kFaultLasts &&
                   std::all_of(tiles.begin(), tiles.end(),
                               [](const auto& tile) { return !tile->stopsOnFirstRetry || tile->stoppedAt; });
        },
        kFaultLasts + kRetryPeriod + kSlack);
    testsupport::processEventsFor(1s); // the request of a connect that Stop aborted lands first
    const auto clearedAt = Clock::now();
    ASSERT_TRUE(lateServer.start(error)) << error;
    for (const auto& tile : tiles) {
        server.setFault(tile->path, simcam::Fault::PathMissing, false);
        server.setFault(tile->path, simcam::Fault::StallAnswers, false);
        if (tile->fault->fault == StartUpFault::WrongPassword)
            putProperty(tile->control->dispatch(), kMediaPassword, wide(kPassword));
        tile->requestsWhenCleared = cameraOf(*tile).requestCount(tile->path);
    }

    // A silent camera's request sent before the fault cleared first runs into the reply time-out.
    processEventsUntil(
        [&] {
            return std::all_of(tiles.begin(), tiles.end(), [&](const auto& tile) {
                return tile->stopsOnFirstRetry || journal.heardStatus(3, 1, tile->controlId);
            });
        },
        kReplyTimeout + kRetryPeriod + kSlack);
    // A stopped tile whose worker came back would retry within one period of it.
    if (const auto watched = Clock::now() - clearedAt; watched < kRetryPeriod + 3s)
        testsupport::processEventsFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(kRetryPeriod + 3s - watched));

    for (const auto& tile : tiles) {
        SCOPED_TRACE(std::string(tile->fault->name) + (tile->stopsOnFirstRetry ? ", stopped" : ", playing"));
        const std::vector<Heard> retries = journal.of(pavexa::kOnReconnect, tile->controlId);
        EXPECT_FALSE(retries.empty()) << "the worker retries during the fault";
        EXPECT_TRUE(retries.empty() || retries.front().at < clearedAt);
        for (size_t i = 0; i < retries.size(); ++i) {
            EXPECT_EQ(retries[i].types, (std::vector<VARTYPE>{VT_I4, VT_I2}));
            EXPECT_EQ(retries[i].first, tile->fault->tcpAndMulticastFlag ? 2 : 1);
            EXPECT_EQ(retries[i].second, tile->fault->tcpAndMulticastFlag ? 1 : 0);
            EXPECT_FALSE(retries[i].onGuiThread);
            const auto since = i == 0 ? playedAt : retries[i - 1].at;
            EXPECT_GE(retries[i].at - since, kRetryPeriod - 1s) << "retry " << i;
        }
        if (!tile->stopsOnFirstRetry) {
            EXPECT_TRUE(journal.heardStatus(3, 1, tile->controlId)) << journal.describe();
            EXPECT_EQ(status(*tile->control), 3);
            continue;
        }
        EXPECT_TRUE(tile->stoppedAt.has_value()) << "stopped on its first retry";
        EXPECT_LE(retries.size(), 1u) << "no retry after Stop";
        EXPECT_EQ(cameraOf(*tile).requestCount(tile->path), tile->requestsWhenCleared)
            << "no request after Stop";
        EXPECT_FALSE(journal.heardStatus(3, 1, tile->controlId));
        EXPECT_EQ(status(*tile->control), 1);
    }
}

struct RestartCase {
    const char* name;
    bool waitForEachState; // else Stop and the second Play follow Play at once
};

class PavexaPlayStopPlay : public PavexaRetry, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(PavexaPlayStopPlay, PlaysAgainWithANewWorkerThatReportsTheMediaInfo)
{
    std::string error;
    ASSERT_TRUE(server.addCamera(camera("cam"), error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    // The video bytes the camera had sent when each OnMediaInfo came.
    std::mutex sentLock;
    std::vector<uint32_t> sentAtInfo;
    auto control = createControl(7, [&](const Heard& heard) {
        if (heard.id == pavexa::kOnMediaInfo) {
            std::lock_guard lock(sentLock);
            sentAtInfo.push_back(server.videoBytesSent("cam"));
        }
    });
    ASSERT_TRUE(control);
    putProperty(control->dispatch(), kMediaInfoEnabled, Variant::boolean(true));

    ASSERT_TRUE(play(*control, server.url("cam")));
    if (GetParam().waitForEachState) {
        ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(3, 1); })) << journal.describe();
    }
    EXPECT_TRUE(call(*control, kStop));
    if (GetParam().waitForEachState) {
        ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(1, 3); })) << journal.describe();
    }
    const auto playedAgainAt = Clock::now();
    ASSERT_TRUE(call(*control, kPlay));

    // The new worker's first cycles report the stream that plays again.
    const auto infoSince = [&] {
        std::vector<Heard> infos = journal.of(pavexa::kOnMediaInfo);
        std::erase_if(infos, [&](const Heard& info) { return info.at < playedAgainAt; });
        return infos;
    };
    constexpr size_t kInfos = 4;
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<Heard> infos = infoSince();
        return status(*control) == 3 && infos.size() >= kInfos &&
               infos[infos.size() - kInfos].text.starts_with(L"176||");
    })) << journal.describe();
    EXPECT_TRUE(call(*control, kStop));

    // The last infos, one a second: "width||height||frames||kilobits", the kilobits being that
    // second's video bytes / 128, as the camera's own count of what it sent confirms.
    const std::vector<Heard> infos = journal.of(pavexa::kOnMediaInfo);
    const size_t first = infos.size() - kInfos;
    int64_t reportedBytes = 0;
    for (size_t i = first; i < infos.size(); ++i) {
        const Heard& info = infos[i];
        EXPECT_EQ(info.types, std::vector<VARTYPE>{VT_BSTR});
        EXPECT_FALSE(info.onGuiThread);
        int width = 0, height = 0, frames = 0, kbps = 0;
        wchar_t rest = 0;
        ASSERT_EQ(
            std::swscanf(info.text.c_str(), L"%d||%d||%d||%d%lc", &width, &height, &frames, &kbps, &rest), 4)
            << std::string(info.text.begin(), info.text.end());
        EXPECT_EQ(width, 176);
        EXPECT_EQ(height, 144);
        EXPECT_GT(frames, 0);
        EXPECT_LE(frames, 30);
        if (i > first)
            reportedBytes += int64_t{kbps} * 128;
    }
    std::lock_guard lock(sentLock);
    ASSERT_EQ(sentAtInfo.size(), infos.size());
    const int64_t sentBytes = static_cast<uint32_t>(sentAtInfo.back() - sentAtInfo[first]);
    EXPECT_GT(reportedBytes, sentBytes / 2) << sentBytes;
    EXPECT_LT(reportedBytes, sentBytes * 2) << sentBytes;
}

INSTANTIATE_TEST_SUITE_P(Timing, PavexaPlayStopPlay,
                         ::testing::Values(RestartCase{"AfterEachState", true}, RestartCase{"AtOnce", false}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
