// Damaged and lost pictures, as real cameras and lossy links send them, in the main window: every
// codec over every transport, the real control library and stand-in cameras that damage their video.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/live_station.h"
#include "apps/station/liveview/tests/station_parts_fakes.h"
#include "tools/simcam/server.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25; // a key picture every 25

struct Stream {
    const char* name;
    simcam::VideoCodec codec;
    int slices;
};
constexpr Stream kStreams[] = {
    {"H.264", simcam::VideoCodec::H264, 1},   {"H.264 in 4 slices", simcam::VideoCodec::H264, 4},
    {"MPEG-4", simcam::VideoCodec::Mpeg4, 1}, {"H.263", simcam::VideoCodec::H263, 1},
    {"MJPEG", simcam::VideoCodec::Jpeg, 1},
};
constexpr const wchar_t* kTransports[] = {L"udp", L"tcp", L"http"};
constexpr int kChannels = int(std::size(kStreams) * std::size(kTransports));

std::string pathOf(int number)
{
    return "cam" + std::to_string(number);
}

std::string nameOf(int number)
{
    const std::wstring& transport = kTransports[(number - 1) % std::size(kTransports)];
    return std::string(kStreams[(number - 1) / std::size(kTransports)].name) + " over " +
           std::string(transport.begin(), transport.end());
}

bool allBlack(const QImage& tile)
{
    for (int y = 0; y < tile.height(); y += 3)
        for (int x = 0; x < tile.width(); x += 3)
            if (qGray(tile.pixel(x, y)) > 8)
                return false;
    return true;
}

// Channel n shows stream (n - 1) / 3 over transport (n - 1) % 3 in layout 16.
class LiveDamagedPictureTest : public ::testing::Test {
protected:
    void start(const std::function<void(simcam::CameraConfig&, int number)>& damage = {})
    {
        ASSERT_TRUE(LiveStation::registerControl());
        std::string error;
        for (int number = 1; number <= kChannels; ++number) {
            const Stream& stream = kStreams[(number - 1) / std::size(kTransports)];
            simcam::CameraConfig camera;
            camera.path = pathOf(number);
            camera.video = stream.codec;
            camera.slices = stream.slices;
            camera.width = kWidth;
            camera.height = kHeight;
            camera.fps = kFps;
            if (damage)
                damage(camera, number);
            ASSERT_TRUE(server.addCamera(camera, error)) << error;
        }
        ASSERT_TRUE(server.start(error)) << error;
        station = std::make_unique<LiveStation>(server.port(), kChannels, 16, [&](KLV::AppConfig&) {
            for (int number = 1; number <= kChannels; ++number) {
                KLV::Channel& channel = *KLV::getChannel(number);
                channel.setMediaType(kTransports[(number - 1) % std::size(kTransports)]);
                channel.setPort(KLV::Channel::ControlPortIndex, server.port()); // RTSP over HTTP too
            }
        });
        ASSERT_NE(station->form().getState(), FormFailed);
    }

    // The frame counter every channel's tile shows, after one grab of the window.
    std::map<int, std::optional<int64_t>> countersShown() const
    {
        const QImage window = station->grabWindow();
        std::map<int, std::optional<int64_t>> shown;
        for (int number = 1; number <= kChannels; ++number)
            shown[number] = live_station::frameCounterOf(window.copy(station->cellOf(number)), kWidth, kHeight);
        return shown;
    }

    // Waits until every channel's tile shows a picture numbered at least atLeast(number); returns
    // the channels whose tiles never did. seen gets each counter the grabs read.
    std::vector<int> tilesBehind(const std::function<int64_t(int number)>& atLeast,
                                 std::chrono::milliseconds bound,
                                 const std::function<void(int number, int64_t counter)>& seen = {}) const
    {
        std::vector<int> behind;
        processEventsUntil(
            [&] {
                behind.clear();
                for (const auto& [number, counter] : countersShown()) {
                    if (counter && seen)
                        seen(number, *counter);
                    if (!counter || *counter < atLeast(number))
                        behind.push_back(number);
                }
                return behind.empty();
            },
            bound);
        return behind;
    }

    TempHome home;
    simcam::Server server;
    std::unique_ptr<LiveStation> station;
};

// One damaged picture costs at most the pictures up to the camera's next key picture: from it on
// the tile is live again, whatever the codec and the transport. Each damage hits every camera
// once; what it cost is printed per channel (pictures from the damaged one to the first shown
// after it: 0 when the damaged picture itself was shown, concealed).
TEST_F(LiveDamagedPictureTest, ATileIsLiveAgainByTheNextKeyPictureAfterAnyDamage)
{
    start();
    ASSERT_EQ(tilesBehind([](int) { return 0; }, 30s), std::vector<int>{}) << "tiles that never showed video";
    for (const simcam::VideoDamage damage :
         {simcam::VideoDamage::FlipBytes, simcam::VideoDamage::Truncate, simcam::VideoDamage::Garbage,
          simcam::VideoDamage::LoseKeyFrame}) {
        SCOPED_TRACE("damage " + std::to_string(int(damage)));
        std::map<int, int64_t> damaged;
        for (int number = 1; number <= kChannels; ++number) {
            damaged[number] = server.lastDamagedFrame(pathOf(number));
            server.damageVideo(pathOf(number), damage);
        }
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return std::all_of(damaged.begin(), damaged.end(), [&](const auto& entry) {
                    return server.lastDamagedFrame(pathOf(entry.first)) != entry.second;
                });
            },
            10s));
        for (auto& [number, frame] : damaged)
            frame = server.lastDamagedFrame(pathOf(number));

        std::map<int, int64_t> firstShown; // the first picture from the damaged one on a grab read
        const std::vector<int> behind = tilesBehind(
            [&](int number) { return damaged[number] + 2 * kFps; }, // past the next key picture, moving on
            20s,
            [&](int number, int64_t counter) {
                if (counter >= damaged[number] && !firstShown.count(number))
                    firstShown[number] = counter;
            });
        for (const int number : behind)
            ADD_FAILURE() << nameOf(number) << ": frozen after the damage";
        // What the damage cost, as far as grabs of the window can tell: reported, not judged.
        for (const auto& [number, counter] : firstShown)
            std::printf("damage %d, %s: %lld pictures not shown\n", int(damage), nameOf(number).c_str(),
                        static_cast<long long>(counter - damaged[number]));
    }
}

// A camera whose pictures cannot be decoded for seconds (here: 8 s of garbage behind each picture's
// first header) leaves its tile without a picture, as a stream without pictures shows, instead of its
// last picture passing for live; the log says why, once; and the tile is live again once a picture
// can be decoded.
TEST_F(LiveDamagedPictureTest, PicturesThatCannotBeDecodedForSecondsAreNotShownAsLive)
{
    constexpr int kStarved = 2; // H.264 over TCP
    start([&](simcam::CameraConfig& camera, int number) {
        if (number == kStarved)
            camera.damageScript.push_back({simcam::VideoDamage::Garbage, 5000, 13000});
    });
    const QRect cell = station->cellOf(kStarved);
    ASSERT_TRUE(processEventsUntil([&] { return server.lastDamagedFrame(pathOf(kStarved)) >= 0; }, 30s));
    ASSERT_TRUE(processEventsUntil([&] { return allBlack(station->grabWindow().copy(cell)); }, 10s))
        << "the tile kept its last picture";
    const std::wstring why = L"no picture for 3 s, the tile shows none until one can be decoded: the decoder "
                             L"refuses the camera's pictures (Invalid data found when processing input)";
    const auto told = [&] { return station_parts_test::logLinesEndingWith(L"channel[2] " + why).size(); };
    EXPECT_TRUE(processEventsUntil([&] { return told() > 0; }, 10s)) << "the log does not say why";
    ASSERT_EQ(tilesBehind([&](int number) { return number == kStarved ? 14 * kFps : 0; }, 20s),
              std::vector<int>{})
        << "tiles not live after the losses";
    EXPECT_EQ(told(), 1u) << "said once";
}

} // namespace
