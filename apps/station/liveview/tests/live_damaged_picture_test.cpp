// Damaged and lost pictures, as real cameras and lossy links send them, in the main window: every
// codec over every transport, the real control library and stand-in cameras that damage their video.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cwchar>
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
    // The cameras' time starts as the server is made.
    const std::chrono::steady_clock::time_point serverMade = std::chrono::steady_clock::now();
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

// How a tile looked in one grab, judged above its lower third, where the tile may say why it shows
// no picture.
enum class Look {
    Black,   // no picture: the tile of a playing stream without one
    Flat,    // no picture: one colour (the idle tile of a stream being connected again)
    Picture, // anything else: a picture, whether the camera's or one made of garbage
};

Look lookOf(const QImage& tile)
{
    const QRgb first = tile.pixel(0, 0);
    bool dark = true;
    bool flat = true;
    for (int y = 0; y < tile.height() * 2 / 3; y += 3)
        for (int x = 0; x < tile.width(); x += 3) {
            dark = dark && qGray(tile.pixel(x, y)) <= 8;
            flat = flat && tile.pixel(x, y) == first;
        }
    return dark ? Look::Black : flat ? Look::Flat : Look::Picture;
}

// Whether the tile's lower third holds words: light pixels on the dark.
bool saysWhy(const QImage& tile)
{
    for (int y = tile.height() * 2 / 3; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            if (qGray(tile.pixel(x, y)) > 96)
                return true;
    return false;
}

// A camera's pictures that cannot be shown, or that stop coming, do not leave its tile on its last
// picture, or on a picture made of garbage, as if it were live: from the stale time on the tile shows
// none, and the log tells each loss once and its end with how long it lasted. A slow camera that loses
// one picture is not taken for one whose pictures stopped. All at once on one timeline of the
// cameras' own time (milliseconds since the server started):
// - 8 s of garbage behind each picture's first header, on H.264, MPEG-4, H.263 and MJPEG over UDP,
//   TCP and HTTP;
// - channel 4 (H.264 in four slices over UDP) stops sending for 20 s, past a reconnect of its tile;
// - channel 5 (H.264 in four slices over TCP) sends a picture every 5 s, loses the one at 15 s on the
//   way and sends the one at 25 s garbled;
// - channel 6 (H.264 in four slices over HTTP) goes on as it is.
// What each tile showed while it could not show the camera is printed for the record.
TEST_F(LiveDamagedPictureTest, ATileShowsNoPictureWhileItsCameraSendsNoneThatCanBeShown)
{
    constexpr int64_t kGarbageFromMs = 6000, kGarbageToMs = 14000;
    constexpr int kSilent = 4, kSlow = 5;
    constexpr int64_t kSilentFromMs = 15000, kSilentToMs = 35000;
    constexpr int64_t kSlowLostFromMs = 12500, kSlowLostToMs = 17500; // the picture of 15 s
    constexpr int64_t kSlowGarbledAtMs = 22500;                       // the picture of 25 s
    constexpr int64_t kSlowWatchedToMs = 32000;
    constexpr int64_t kStaleMs = 3000;
    constexpr int64_t kLatencyMs = 600; // from the stale time to a grab without the picture
    const auto garbled = [](int number) { return number <= 3 || number >= 7; };
    start([&](simcam::CameraConfig& camera, int number) {
        if (garbled(number))
            camera.damageScript.push_back({simcam::VideoDamage::Garbage, kGarbageFromMs, kGarbageToMs});
        if (number == kSilent)
            camera.faultScript.push_back({simcam::Fault::StopSending, kSilentFromMs, kSilentToMs});
        if (number == kSlow) {
            camera.fps = 0.2;
            camera.faultScript.push_back({simcam::Fault::LoseVideo, kSlowLostFromMs, kSlowLostToMs});
            camera.damageScript.push_back({simcam::VideoDamage::Garbage, kSlowGarbledAtMs, std::nullopt});
        }
    });
    const auto cameraMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     serverMade)
            .count();
    };
    ASSERT_EQ(tilesBehind([](int) { return 0; }, 30s), std::vector<int>{}) << "tiles that never showed video";
    ASSERT_LT(cameraMs(), kGarbageFromMs) << "the station came up too late for the test's timeline";

    // Each grab, ten a second, until the silent camera is back on its tile.
    std::map<int, std::vector<std::string>> faults; // what the grabs saw that they must not
    std::map<int, int64_t> wrongMs;                 // how long a tile showed what it should not
    std::map<int, int> toldWhy;                     // grabs of a tile without a picture saying so
    int64_t lastGrabMs = cameraMs();
    bool silentBack = false;
    const auto grab = [&] {
        const int64_t nowMs = cameraMs();
        if (nowMs - lastGrabMs < 100)
            return silentBack && lastGrabMs > kSlowWatchedToMs;
        const int64_t sinceLastMs = nowMs - lastGrabMs;
        lastGrabMs = nowMs;
        const QImage window = station->grabWindow();
        for (int number = 1; number <= kChannels; ++number) {
            const QImage tile = window.copy(station->cellOf(number));
            const Look look = lookOf(tile);
            const auto counter = live_station::frameCounterOf(tile, kWidth, kHeight);
            const std::string seen = "at " + std::to_string(nowMs) + " ms: " +
                                     (counter                 ? "picture " + std::to_string(*counter)
                                      : look == Look::Picture ? "a picture of garbage"
                                      : look == Look::Flat    ? "one flat colour"
                                                              : "no picture");
            if (look == Look::Black && saysWhy(tile))
                ++toldWhy[number];
            if (garbled(number) && nowMs > kGarbageFromMs && nowMs < kGarbageToMs) {
                if (look == Look::Black)
                    continue;
                wrongMs[number] += sinceLastMs;
                if (nowMs > kGarbageFromMs + kStaleMs + kLatencyMs)
                    faults[number].push_back(seen);
            } else if (number == kSilent && nowMs > kSilentFromMs && !silentBack) {
                silentBack = nowMs > kSilentToMs && counter.has_value();
                if (look != Look::Picture || silentBack)
                    continue;
                wrongMs[number] += sinceLastMs;
                if (nowMs > kSilentFromMs + kStaleMs + kLatencyMs)
                    faults[number].push_back(seen);
            } else if (number == kSlow && nowMs < kSlowWatchedToMs && !counter) {
                wrongMs[number] += sinceLastMs;
                faults[number].push_back(seen);
            }
        }
        return silentBack && lastGrabMs > kSlowWatchedToMs;
    };
    ASSERT_TRUE(processEventsUntil(grab, std::chrono::milliseconds(kSilentToMs + 15000 - cameraMs())))
        << "the silent camera never came back on its tile";
    for (const auto& [number, seen] : faults) {
        std::string list;
        for (size_t i = 0; i < std::min<size_t>(seen.size(), 5); ++i)
            list += "\n  " + seen[i];
        ADD_FAILURE() << nameOf(number) << ": " << seen.size() << " grabs showed what they must not, first"
                      << list;
    }
    for (int number = 1; number <= kChannels; ++number) {
        if (garbled(number) || number == kSilent) {
            EXPECT_GT(toldWhy[number], 0)
                << nameOf(number) << ": the tile never said why it shows no picture";
        }
    }
    for (int number = 1; number <= kChannels; ++number)
        if (number != 6)
            std::printf("%s%s: %.1f s of a wrong or old picture\n", nameOf(number).c_str(),
                        number == kSilent ? " (silent)"
                        : number == kSlow ? " (slow)"
                                          : "",
                        static_cast<double>(wrongMs[number]) / 1000);

    // The log: each loss once, and its end.
    const auto linesOf = [](int number, const std::wstring& contained) {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : station_parts_test::logLines())
            if (line.find(L"channel[" + std::to_wstring(number) + L"] " + contained) != std::wstring::npos)
                lines.push_back(line);
        return lines;
    };
    const auto ended = [&](int number) { return linesOf(number, L"pictures again after "); };
    EXPECT_TRUE(processEventsUntil(
        [&] {
            for (int number = 1; number <= kChannels; ++number)
                if ((garbled(number) || number == kSilent) && ended(number).empty())
                    return false;
            return true;
        },
        10s));
    for (int number = 1; number <= kChannels; ++number) {
        SCOPED_TRACE(nameOf(number));
        const size_t losses = linesOf(number, L"no picture for ").size();
        if (garbled(number) || number == kSilent) {
            EXPECT_EQ(losses, 1u);
            EXPECT_EQ(ended(number).size(), 1u);
        } else {
            EXPECT_EQ(losses, 0u);
        }
    }
    EXPECT_EQ(linesOf(kSilent, L"no picture for 3 s: the camera sends no pictures").size(), 1u);
    const std::vector<std::wstring> silentEnd = ended(kSilent);
    ASSERT_EQ(silentEnd.size(), 1u);
    int lastedS = 0;
    EXPECT_EQ(std::swscanf(silentEnd[0].c_str() + silentEnd[0].find(L"after "), L"after %d s", &lastedS), 1);
    EXPECT_GE(lastedS, 19) << silentEnd[0];
    EXPECT_LE(lastedS, 23) << silentEnd[0];
}

} // namespace
