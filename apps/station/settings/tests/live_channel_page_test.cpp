// The Channel page against the real control library and two stand-in cameras: what the operator
// types reaches the tile's control as a camera it plays.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/settings/app_cfg_channel_form.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/wait.h"

using namespace std::chrono_literals;
using KLV::AppCfgChannelForm;
using live_station::LiveStation;

namespace {

// A stand-in camera of its own at rtsp://127.0.0.1:<port>/cam1.
struct Camera {
    Camera()
    {
        simcam::CameraConfig config;
        config.path = "cam1";
        config.width = 320;
        config.height = 240;
        std::string error;
        started = server.addCamera(config, error) && server.start(error);
    }
    uint64_t framesSent() { return server.videoFramesSent("cam1"); }

    simcam::Server server;
    bool started = false;
};

// The tile of channel 1 plays the first camera; the operator types the second camera's address
// with its port into the IP field and applies: the tile plays the second camera, and the first
// sends no more.
TEST(LiveChannelPageTest, AnIpWithItsPortTypedOnThePageMovesTheTileToThatCamera)
{
    TempHome home;
    ASSERT_TRUE(LiveStation::registerControl());
    Camera before, after;
    ASSERT_TRUE(before.started && after.started);
    LiveStation station(before.server.port(), 1, 4);
    ASSERT_TRUE(testsupport::waitUntil([&] { return before.framesSent() > 0; }, 30s))
        << "channel 1 does not play";

    std::unique_ptr<AppCfgChannelForm> page(AppCfgChannelForm::getInstance(nullptr));
    ASSERT_TRUE(page->showChannel(KLV::getChannel(1)));
    page->setItemText(AppCfgChannelForm::IpEdit, L"127.0.0.1:" + std::to_wstring(after.server.port()));
    ASSERT_TRUE(page->applyChannel());

    ASSERT_TRUE(testsupport::waitUntil([&] { return after.framesSent() > 0; }, 30s))
        << "the tile kept its camera";
    // The first camera's session ends a moment later: from then on it sends nothing while the second
    // sends a second of pictures.
    uint64_t lastSent = before.framesSent();
    uint64_t quietFrom = after.framesSent();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            if (const uint64_t sent = before.framesSent(); sent != lastSent) {
                lastSent = sent;
                quietFrom = after.framesSent();
            }
            return after.framesSent() >= quietFrom + 25;
        },
        30s))
        << "the first camera still plays";
}

} // namespace
