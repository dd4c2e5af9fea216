// A camera back from a restart is recorded from its first key frame on, not from its first sender
// report: the pictures before the report are held and written once it came. Hosted controls record
// stand-in cameras that are restarted all at once; each resumed file is named by the local time its
// first picture arrived.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "tools/simcam/tests/camera_outage.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using testsupport::processEventsFor;
using testsupport::processEventsUntil;

constexpr int kCameras = 4;
constexpr auto kAway = 5s;
// The median time from a camera's return to the first picture of its resumed file. The stand-in
// camera sends its first sender report a second after PLAY: without the hold the file begins there.
constexpr auto kResumedWithin = 700ms;

// The local time a recording's file name gives, in milliseconds since 1970; 0 when it gives none.
int64_t nameMs(const std::string& path)
{
    std::tm fields{};
    int ms = 0;
    const std::string name = std::filesystem::path(path).filename().string();
    if (std::sscanf(name.c_str(), "%d.%d.%d_%d-%d-%d_%dms", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms) != 7)
        return 0;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    return int64_t(std::mktime(&fields)) * 1000 + ms;
}

int64_t msSince1970(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

struct Tile {
    int controlId;
    std::string path;
    std::unique_ptr<simcam_test::CameraOutage> camera;
    std::unique_ptr<HostedControl> control;
    std::chrono::system_clock::time_point backAt;
};

class PavexaResume : public PavexaHostFixture {
protected:
    std::vector<std::string> recordedFiles(const Tile& tile)
    {
        std::vector<std::string> files;
        for (const Heard& heard : journal.of(pavexa::kOnMediaRecorded, tile.controlId))
            files.emplace_back(heard.text.begin(), heard.text.end());
        return files;
    }
    bool allHaveStatus(const std::vector<std::unique_ptr<Tile>>& tiles, int32_t value)
    {
        return std::all_of(tiles.begin(), tiles.end(),
                           [&](const auto& tile) { return status(*tile->control) == value; });
    }

    simcam::Server server;
};

TEST_F(PavexaResume, ARestartedCameraIsRecordedAgainFromItsFirstKeyFrame)
{
    std::vector<std::unique_ptr<Tile>> tiles;
    std::string error;
    for (int k = 0; k < kCameras; ++k) {
        auto tile = std::make_unique<Tile>();
        tile->controlId = 40 + k;
        tile->path = "cam" + std::to_string(tile->controlId);
        tile->camera = std::make_unique<simcam_test::CameraOutage>(server, smallCamera(tile->path),
                                                                   simcam_test::Outage::CameraGone);
        ASSERT_TRUE(tile->camera->add(error)) << error;
        tiles.push_back(std::move(tile));
    }
    ASSERT_TRUE(server.start(error)) << error;
    for (const auto& tile : tiles) {
        tile->control = createControl(tile->controlId);
        ASSERT_TRUE(tile->control);
        putProperty(tile->control->dispatch(), kMediaFileFormat, Variant(1));
        putProperty(tile->control->dispatch(), kMediaFilePath, wide(folder.path(tile->path)));
        ASSERT_TRUE(play(*tile->control, tile->camera->url()));
    }
    ASSERT_TRUE(processEventsUntil([&] { return allHaveStatus(tiles, 3); })) << journal.describe();
    for (const auto& tile : tiles) {
        Variant result;
        ASSERT_EQ(callMethod(tile->control->dispatch(), kStartRecord, &result, Variant(std::wstring())),
                  S_OK);
        ASSERT_EQ(result.boolVal, VARIANT_TRUE);
    }
    ASSERT_TRUE(processEventsUntil([&] { return allHaveStatus(tiles, 11); })) << journal.describe();
    processEventsFor(2s);

    for (const auto& tile : tiles) {
        ASSERT_TRUE(tile->camera->set(true, error)) << error;
    }
    processEventsFor(kAway);
    for (const auto& tile : tiles) {
        ASSERT_TRUE(tile->camera->set(false, error)) << error;
        tile->backAt = std::chrono::system_clock::now();
    }
    // Recording again, and pictures reach the resumed files.
    ASSERT_TRUE(processEventsUntil([&] { return allHaveStatus(tiles, 11); }, 15s)) << journal.describe();
    processEventsFor(3s);
    for (const auto& tile : tiles)
        EXPECT_TRUE(call(*tile->control, kStopRecord));
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [&](const auto& tile) { return recordedFiles(*tile).size() >= 2; });
    }));

    std::vector<int64_t> resumedAfterMs;
    for (const auto& tile : tiles) {
        SCOPED_TRACE(tile->path);
        const std::string resumed = recordedFiles(*tile).back();
        const recording_test::RecordedVideo video = recording_test::readVideo(resumed);
        EXPECT_EQ(video.error, "") << resumed;
        ASSERT_FALSE(video.keys.empty()) << resumed;
        EXPECT_TRUE(video.keys.front()) << resumed << " starts with a key frame";
        resumedAfterMs.push_back(nameMs(resumed) - msSince1970(tile->backAt));
        std::fprintf(stderr, "%s: first picture %lld ms after the camera came back\n", resumed.c_str(),
                     static_cast<long long>(resumedAfterMs.back()));
    }
    std::sort(resumedAfterMs.begin(), resumedAfterMs.end());
    EXPECT_LE(resumedAfterMs[resumedAfterMs.size() / 2], std::chrono::milliseconds(kResumedWithin).count());
}

} // namespace
