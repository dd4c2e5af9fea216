// A camera whose clock steps while it is recorded: hosted controls record stand-in cameras with
// sound to MP4, all at once, each camera's clock stepping by its own size and either way, with the
// sender reports following the step (the media time steps back at the next report) or keeping it;
// ffprobe reads the files back. The pictures keep to the time they came, so the file has no hole
// and its pictures end with its sound.
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "apps/ActiveX/res/tests/recorded_media.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using namespace hosted_pavexa;
using recorded_media::StreamTimes;
using recorded_media::streamTimes;
using testsupport::processEventsUntil;

constexpr int kFps = 25;
constexpr double kFrameSeconds = 1.0 / kFps;
constexpr int64_t kFrameUs = 1'000'000 / kFps;
// Each session's sender reports come kFirstReportUs after its first packet and every
// kReportIntervalUs after that.
constexpr int64_t kFirstReportUs = 500'000;
constexpr int64_t kReportIntervalUs = 4'000'000;
// Pictures recorded before the step, and after it: past the next report and on to rest.
constexpr uint64_t kFramesBefore = 2 * kFps;
constexpr uint64_t kFramesAfter = 6 * kFps;

struct StepCase {
    const char* name;
    simcam::ClockStep kind;
    int64_t stepUs;
};

constexpr auto kReportsFollow = simcam::ClockStep::RtpTimestamps;
constexpr auto kReportsKeepIt = simcam::ClockStep::WholeClock;

const StepCase kCases[] = {
    {"+0.3 s, reports follow", kReportsFollow, 300'000},
    {"-0.3 s, reports follow", kReportsFollow, -300'000},
    {"+1.5 s, reports follow", kReportsFollow, 1'500'000},
    {"-1.5 s, reports follow", kReportsFollow, -1'500'000},
    {"+3 s, reports follow", kReportsFollow, 3'000'000},
    {"-3 s, reports follow", kReportsFollow, -3'000'000},
    {"+10 s, reports follow", kReportsFollow, 10'000'000},
    {"-10 s, reports follow", kReportsFollow, -10'000'000},
    {"+0.3 s, reports keep it", kReportsKeepIt, 300'000},
    {"-0.3 s, reports keep it", kReportsKeepIt, -300'000},
    {"+1.5 s, reports keep it", kReportsKeepIt, 1'500'000},
    {"-1.5 s, reports keep it", kReportsKeepIt, -1'500'000},
    {"+3 s, reports keep it", kReportsKeepIt, 3'000'000},
    {"-3 s, reports keep it", kReportsKeepIt, -3'000'000},
    {"+10 s, reports keep it", kReportsKeepIt, 10'000'000},
    {"-10 s, reports keep it", kReportsKeepIt, -10'000'000},
};

// A camera sends pictures only while it is played, so with one viewer the pictures it sent tell
// the time since its session's first packet. Whether a step after this many pictures comes 2 to
// 3.5 s before the session's next sender report: late enough for the step to show in the pictures
// between, early enough for the report to come well before the recording ends, whatever pictures
// the camera's loop dropped.
bool wellBeforeAReport(uint64_t framesSent)
{
    const int64_t sinceFirstReportUs = int64_t(framesSent) * kFrameUs - kFirstReportUs;
    const int64_t sinceReportUs = sinceFirstReportUs % kReportIntervalUs;
    return sinceFirstReportUs >= 0 && sinceReportUs >= 500'000 && sinceReportUs <= 2'000'000;
}

double longestStep(const std::vector<double>& starts)
{
    double longest = 0;
    for (size_t i = 1; i < starts.size(); ++i)
        longest = std::max(longest, starts[i] - starts[i - 1]);
    return longest;
}

// One control recording one camera whose clock steps.
struct Tile {
    const StepCase* row;
    int controlId;
    std::string path;
    std::unique_ptr<HostedControl> control;
    uint64_t framesAtStart = 0;
    std::optional<uint64_t> steppedAt;
    bool stopped = false;
};

class PavexaClockStep : public PavexaHostFixture {
protected:
    static simcam::CameraConfig cameraWithSound(const std::string& path)
    {
        simcam::CameraConfig config = smallCamera(path);
        config.events = false;
        config.fps = kFps;
        config.audio = simcam::AudioCodec::Pcmu;
        return config;
    }
    static bool startRecord(HostedControl& control)
    {
        Variant result;
        return callMethod(control.dispatch(), kStartRecord, &result, Variant(std::wstring())) == S_OK &&
               result.boolVal == VARIANT_TRUE;
    }
    bool allHaveStatus(const std::vector<std::unique_ptr<Tile>>& tiles, int32_t wanted)
    {
        return std::all_of(tiles.begin(), tiles.end(),
                           [&](const auto& tile) { return status(*tile->control) == wanted; });
    }
    // Steps the camera's clock, then stops the recording, as the camera's pictures go by.
    void advance(Tile& tile)
    {
        const uint64_t sent = server.videoFramesSent(tile.path);
        if (!tile.steppedAt && sent >= tile.framesAtStart + kFramesBefore && wellBeforeAReport(sent)) {
            tile.steppedAt = sent;
            EXPECT_TRUE(server.stepClock(tile.path, tile.row->kind, tile.row->stepUs));
        }
        if (tile.steppedAt && !tile.stopped && sent >= *tile.steppedAt + kFramesAfter) {
            tile.stopped = true;
            EXPECT_TRUE(call(*tile.control, kStopRecord));
        }
    }
    std::string recordedFile(const Tile& tile)
    {
        const std::vector<Heard> recorded = journal.of(pavexa::kOnMediaRecorded, tile.controlId);
        return recorded.empty() ? std::string()
                                : std::string(recorded[0].text.begin(), recorded[0].text.end());
    }

    AlsaTestConfig alsa{folder.root()};
    simcam::Server server{
        {.senderReportIntervalUs = kReportIntervalUs, .firstReportDelayUs = kFirstReportUs}};
};

TEST_F(PavexaClockStep, TheRecordedPicturesKeepToTheTimeTheyCameWithoutAHoleAndEndWithTheSound)
{
    alsa.use(AlsaTestConfig::defaultPlayback("/dev/null"));
    std::vector<std::unique_ptr<Tile>> tiles;
    std::string error;
    int controlId = 40;
    for (const StepCase& row : kCases) {
        auto tile = std::make_unique<Tile>();
        tile->row = &row;
        tile->controlId = controlId++;
        tile->path = "cam" + std::to_string(tile->controlId);
        ASSERT_TRUE(server.addCamera(cameraWithSound(tile->path), error)) << error;
        tiles.push_back(std::move(tile));
    }
    ASSERT_TRUE(server.start(error)) << error;
    for (const auto& tile : tiles) {
        tile->control = createControl(tile->controlId);
        ASSERT_TRUE(tile->control);
        recordMp4Into(*tile->control, folder.path(tile->path));
        ASSERT_TRUE(play(*tile->control, server.url(tile->path)));
    }
    ASSERT_TRUE(processEventsUntil([&] { return allHaveStatus(tiles, 3); })) << journal.describe();
    for (const auto& tile : tiles) {
        tile->framesAtStart = server.videoFramesSent(tile->path);
        ASSERT_TRUE(startRecord(*tile->control));
    }
    ASSERT_TRUE(processEventsUntil([&] { return allHaveStatus(tiles, 11); })) << journal.describe();

    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const auto& tile : tiles)
                advance(*tile);
            return std::all_of(tiles.begin(), tiles.end(),
                               [&](const auto& tile) { return !recordedFile(*tile).empty(); });
        },
        std::chrono::seconds(30)))
        << journal.describe();

    std::printf("%-32s %12s %16s\n", "step", "longest (s)", "video - sound (s)");
    for (const auto& tile : tiles) {
        SCOPED_TRACE(tile->row->name);
        const std::string file = recordedFile(*tile);
        const StreamTimes video = streamTimes(file, "v:0");
        const StreamTimes sound = streamTimes(file, "a:0");
        ASSERT_GE(video.starts.size(), kFramesBefore + kFramesAfter / 2) << file;
        ASSERT_FALSE(sound.starts.empty()) << file;
        const double longest = longestStep(video.starts);
        std::printf("%-32s %12.3f %16.3f\n", tile->row->name, longest, video.end - sound.end);
        EXPECT_LE(longest, 2 * kFrameSeconds + 0.001) << "a hole in the pictures";
        EXPECT_LE(std::abs(video.end - sound.end), 0.2) << "the pictures end away from the sound";
    }
}

} // namespace
