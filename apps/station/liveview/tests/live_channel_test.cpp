// Channels as the operator stored them, loaded by the main window from the configuration file and
// played by the real control library: a Digest camera whose password the file keeps sealed, a
// camera that passes RTP only inside the RTSP connection, and one reached only through RTSP
// tunnelled over HTTP on its control port. The station leaves AutoStart and EnableReconnect to
// the control's defaults.
#include <gtest/gtest.h>

#include <string>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/secret_box.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/com/dispatch_call.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/loopback.h"

using namespace std::chrono_literals;
using live_station::LiveStation;

namespace {

constexpr platform::com::DISPID kAutoStart = 0x02, kMediaType = 0x09, kEnableReconnect = 0x75;
constexpr wchar_t kLogin[] = L"operator";
constexpr wchar_t kPassword[] = L"s3cret:pass";

struct StoredChannel {
    const char* name;
    const wchar_t* mediaType;
    bool digest;     // the camera asks for Digest authentication
    bool udpRefused; // the camera answers SETUP over UDP with 461
    bool tunnelOnly; // the streaming port is closed: only the control port reaches the camera
};

constexpr StoredChannel kChannels[] = {
    {"stored sealed password with Digest", L"udp", true, false, false},
    {"MediaType tcp", L"tcp", false, true, false},
    {"MediaType http with ControlPort", L"http", false, true, true},
};
constexpr int kChannelCount = std::size(kChannels);

std::string pathOf(int number)
{
    return "ch" + std::to_string(number);
}

class LiveChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LiveStation::registerControl());
        ASSERT_NE(closedPort, 0);
        std::string error;
        for (int number = 1; number <= kChannelCount; ++number) {
            const StoredChannel& stored = kChannels[number - 1];
            simcam::CameraConfig camera;
            camera.path = pathOf(number);
            camera.width = 320;
            camera.height = 240;
            camera.fps = 15;
            if (stored.digest) {
                camera.auth = simcam::AuthMode::Digest;
                camera.user = "operator";
                camera.password = "s3cret:pass";
            }
            ASSERT_TRUE(server.addCamera(camera, error)) << error;
        }
        ASSERT_TRUE(server.start(error)) << error;
        for (int number = 1; number <= kChannelCount; ++number)
            server.setFault(pathOf(number), simcam::Fault::RefuseUdp, kChannels[number - 1].udpRefused);
    }

    // What the configuration dialog stores for the channels, written through the channel store.
    void storeChannels()
    {
        KLV::AppConfig* config = KLV::AppConfig::create();
        KLV::AppConfig::setInstance(config);
        for (int number = 1; number <= kChannelCount; ++number) {
            const StoredChannel& stored = kChannels[number - 1];
            KLV::Channel* channel = KLV::getChannel(number);
            channel->setIP(L"127.0.0.1");
            channel->setPort(KLV::Channel::StreamingPortIndex,
                             stored.tunnelOnly ? closedPort : server.port());
            channel->setPort(KLV::Channel::ControlPortIndex, server.port());
            const std::string path = "/" + pathOf(number);
            channel->setStreamingURL(std::wstring(path.begin(), path.end()).c_str());
            channel->setMediaType(stored.mediaType);
            if (stored.digest) {
                channel->setLoginID(kLogin);
                channel->setPassword(kPassword);
            }
            channel->setModified(true);
            ASSERT_TRUE(channel->save(nullptr)) << stored.name;
        }
        KLV::freeChannelRegistry();
        config->release();
    }

    TempHome home;
    simcam::Server server;
    const uint16_t closedPort = testsupport::freeTcpPort();
};

TEST_F(LiveChannelTest, StoredChannelsPlayOverTheirTransportWithTheirCredentials)
{
    storeChannels();
    const std::string file = readBytes(home.userData() / "etc" / "config.ini");
    const std::string sealed = "Password=" + std::string("{aes256gcm}");
    EXPECT_NE(file.find(sealed), std::string::npos) << file;
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << "the password is not stored in the clear";

    LiveStation station(4);
    ASSERT_NE(station.form().getState(), FormFailed);
    std::vector<int> numbers;
    for (int number = 1; number <= kChannelCount; ++number)
        numbers.push_back(number);
    const std::vector<int> dark = station.cellsUnchangedFrom(station.grabWindow(), numbers, 30s);

    for (int number = 1; number <= kChannelCount; ++number) {
        const StoredChannel& stored = kChannels[number - 1];
        SCOPED_TRACE(stored.name);
        EXPECT_EQ(std::count(dark.begin(), dark.end(), number), 0) << "the cell shows no video";
        EXPECT_GT(server.requestCount(pathOf(number)), 0u);
        platform::com::IDispatch* control = station.form().getViewer(number)->hostedControl()->dispatch();
        platform::com::Variant value;
        ASSERT_EQ(platform::com::getProperty(control, kMediaType, &value), platform::com::S_OK);
        EXPECT_EQ(std::wstring(platform::com::bstrText(value.bstrVal)), stored.mediaType);
        ASSERT_EQ(platform::com::getProperty(control, kAutoStart, &value), platform::com::S_OK);
        EXPECT_EQ(value.boolVal, platform::com::VARIANT_FALSE);
        ASSERT_EQ(platform::com::getProperty(control, kEnableReconnect, &value), platform::com::S_OK);
        EXPECT_EQ(value.boolVal, platform::com::VARIANT_TRUE);
    }
}

} // namespace
