// Pictures before a stream's first sender report are recorded: they are held and written once the
// report came. Hosted controls record stand-in cameras that send their reports every second or,
// as real cameras do, every five seconds with the first one up to five seconds after PLAY; each
// file is named by the local time its first picture arrived. A resumed file is judged by the
// camera's own count of the pictures it sent, which a loaded machine does not change.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "apps/ActiveX/res/tests/recorded_media.h"
#include "tools/simcam/tests/camera_outage.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

using namespace hosted_pavexa;
using recorded_media::DecodedPicture;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;
using WallClock = std::chrono::system_clock;

struct ReportRow {
    const char* name;
    int64_t intervalUs;
};

const ReportRow kRows[] = {
    {"reports every 1 s", 1'000'000},
    {"reports every 5 s", 5'000'000},
};

constexpr int kCamerasPerRow = 4;
constexpr int64_t kPictureUs = 100'000; // the small camera sends 10 pictures a second
constexpr auto kAway = 5s;
// The median time from PLAY to the first picture of a recording started then: the first key frame,
// or the next one (a second on) when the stream's first one came before the recording was asked for.
constexpr int64_t kFirstPictureWithinMs = 1200;
// A camera back from a restart starts its new stream with a key frame and sends one every 10
// pictures. The resumed file holds the stream from that first picture: of the pictures the camera
// sent before the recording was stopped, only those still on their way may be missing from it. A
// recording that began at the first sender report, or at the second key frame because the first
// one came before the recording went on, would miss 10 pictures or more.
constexpr int kKeyFrameInterval = 10;
constexpr int kResumedMissingBelow = kKeyFrameInterval / 2;
// A resumed file's time line is the camera's: its marked pictures lie whole seconds apart, to
// within this. Held pictures placed by when they were written would be off by the time they were held.
constexpr int64_t kTimeLineErrorMs = 20;
// A resumed file is named by when its first picture arrived: later than the camera sent it by the
// delivery, which a busy machine stretches alike for every camera. A file named when its held
// pictures were written, at the first sender report, would be named later by the report's wait,
// seconds more in the five-second row than in the one-second row. So the rows' median delays may
// differ by this much at most, and no delay may reach a second, which no delivery here takes.
constexpr int64_t kNameDelayRowsApartMs = 100;
constexpr int64_t kNameDelayBelowMs = 1000;

int64_t msSince1970(WallClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The pictures of a recording as ffmpeg decodes them: where each lies, in ms from the first, and
// whether it shows simcam's sync mark.
std::vector<DecodedPicture> decodedPictures(const std::string& file)
{
    std::vector<DecodedPicture> pictures = recorded_media::decodedPictures(file);
    const double firstMs = pictures.empty() ? 0 : pictures.front().atMs;
    for (DecodedPicture& picture : pictures)
        picture.atMs -= firstMs;
    return pictures;
}

// When a recording's pictures were sent, told by its marked pictures. The camera sends the picture
// of every whole second of its stream marked, at that second: at its start plus whole seconds, on
// this machine's wall clock, which names the file too. Which second a marked picture is comes from
// when the recording was stopped (its last picture came less than a picture period, plus the
// delivery, before) less the file's time from the mark to its last picture; that is good to well
// under the half second that tells two marks apart.
struct SentTimes {
    // Per marked picture: the file name's time plus its place in the file, less when it was sent.
    std::vector<double> markErrorsMs;
    // When the file's first picture was sent, in ms since 1970 (0 without a marked picture).
    double firstPictureMs = 0;
};

SentTimes sentTimes(const std::string& file, const std::vector<DecodedPicture>& pictures,
                    int64_t cameraStartUs, WallClock::time_point stoppedAt)
{
    SentTimes times;
    if (pictures.empty())
        return times;
    const double startMs = double(cameraStartUs) / 1000;
    for (const DecodedPicture& picture : pictures) {
        if (!picture.marked)
            continue;
        const double roughlyMs = double(msSince1970(stoppedAt)) - (pictures.back().atMs - picture.atMs);
        const double sentMs = startMs + 1000 * std::round((roughlyMs - startMs) / 1000);
        times.markErrorsMs.push_back(double(recording_test::nameTimeMs(file)) + picture.atMs - sentMs);
        if (times.firstPictureMs == 0)
            times.firstPictureMs = sentMs - picture.atMs;
    }
    return times;
}

struct Spread {
    int64_t median = 0;
    int64_t max = 0;
};

Spread spreadOf(std::vector<int64_t> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? Spread{} : Spread{values[values.size() / 2], values.back()};
}

// One control recording one camera that goes away entirely and comes back.
struct Tile {
    const ReportRow* row;
    int controlId;
    std::string path;
    std::unique_ptr<simcam_test::CameraOutage> camera;
    std::unique_ptr<HostedControl> control;
    bool recordAsked = false;
    WallClock::time_point recordAskedAt;
    WallClock::time_point backAt;
    WallClock::time_point stoppedAt;
    uint64_t sentBeforeStop = 0; // the camera's count of the pictures it sent, just before the stop
    int64_t cameraStartUs = 0;   // the wall-clock start of the camera's stream, again at its return
};

class PavexaResume : public PavexaHostFixture {
protected:
    // Cameras of every row with marked pictures, each recorded by a control of its own as soon as
    // it plays.
    void recordFromPlay()
    {
        std::string error;
        for (const ReportRow& row : kRows)
            for (int k = 0; k < kCamerasPerRow; ++k) {
                auto tile = std::make_unique<Tile>();
                tile->row = &row;
                tile->controlId = 40 + int(tiles.size());
                tile->path = "cam" + std::to_string(tile->controlId);
                simcam::CameraConfig config = smallCamera(tile->path);
                config.syncMarks = true;
                tile->camera = std::make_unique<simcam_test::CameraOutage>(
                    server, config, simcam_test::Outage::CameraGone,
                    simcam::ServerOptions{.senderReportIntervalUs = row.intervalUs});
                ASSERT_TRUE(tile->camera->add(error)) << error;
                tile->cameraStartUs = tile->camera->server().startWallClockUs();
                tiles.push_back(std::move(tile));
            }
        for (const auto& tile : tiles) {
            tile->control = createControl(tile->controlId);
            ASSERT_TRUE(tile->control);
            recordMp4Into(*tile->control, folder.path(tile->path));
            ASSERT_TRUE(play(*tile->control, tile->camera->url()));
        }
        ASSERT_TRUE(processEventsUntil([&] {
            for (const auto& tile : tiles)
                if (!tile->recordAsked && status(*tile->control) == 3) {
                    Variant result;
                    EXPECT_EQ(
                        callMethod(tile->control->dispatch(), kStartRecord, &result, Variant(std::wstring())),
                        S_OK);
                    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
                    tile->recordAsked = true;
                    tile->recordAskedAt = WallClock::now();
                }
            return std::all_of(tiles.begin(), tiles.end(),
                               [](const auto& tile) { return tile->recordAsked; });
        })) << journal.describe();
    }

    // Waits until every camera has sent a second of pictures more than it sends before its first
    // sender report, then ends the recordings; the files in the order they were made.
    void stopRecordingAfterFirstReport(size_t files)
    {
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) {
                    const int64_t sentUs =
                        int64_t(tile->camera->server().videoFramesSent(tile->path)) * kPictureUs;
                    return sentUs >= tile->row->intervalUs + 1'000'000;
                });
            },
            20s))
            << journal.describe();
        for (const auto& tile : tiles) {
            tile->sentBeforeStop = tile->camera->server().videoFramesSent(tile->path);
            tile->stoppedAt = WallClock::now();
            EXPECT_TRUE(call(*tile->control, kStopRecord));
        }
        ASSERT_TRUE(processEventsUntil([&] {
            return std::all_of(tiles.begin(), tiles.end(),
                               [&](const auto& tile) { return recordedFiles(*tile).size() >= files; });
        })) << journal.describe();
    }

    std::vector<std::string> recordedFiles(const Tile& tile)
    {
        std::vector<std::string> files;
        for (const Heard& heard : journal.of(pavexa::kOnMediaRecorded, tile.controlId))
            files.emplace_back(heard.text.begin(), heard.text.end());
        return files;
    }
    // Checks the first (0) or resumed (1) file of every control: it starts with a key frame. A first
    // file's first picture was sent within the bound after the recording was asked for (the median
    // of a row). A resumed file is named by its first picture's arrival: its marked pictures lie at
    // the times they were sent, and it holds the camera's new stream from its first picture on.
    void checkFiles(size_t file)
    {
        const bool resumed = file == 1;
        std::vector<int64_t> rowNameDelaysMs;
        for (const ReportRow& row : kRows) {
            SCOPED_TRACE(row.name);
            std::vector<int64_t> afterMs;
            std::vector<int64_t> nameDelaysMs;
            for (const auto& tile : tiles) {
                if (tile->row != &row)
                    continue;
                SCOPED_TRACE(tile->path);
                const std::string path = recordedFiles(*tile).at(file);
                const recording_test::RecordedVideo video = recording_test::readVideo(path);
                EXPECT_EQ(video.error, "") << path;
                ASSERT_FALSE(video.keys.empty()) << path;
                EXPECT_TRUE(video.keys.front()) << path << " starts with a key frame";
                const std::vector<DecodedPicture> pictures = decodedPictures(path);
                const SentTimes sent = sentTimes(path, pictures, tile->cameraStartUs, tile->stoppedAt);
                ASSERT_FALSE(sent.markErrorsMs.empty()) << path << " shows no marked picture";
                const WallClock::time_point since = resumed ? tile->backAt : tile->recordAskedAt;
                afterMs.push_back(std::llround(sent.firstPictureMs) - msSince1970(since));
                std::string listed;
                if (resumed) {
                    // The camera came back as a new one: all it sent went to the resumed stream.
                    const int64_t missing = int64_t(tile->sentBeforeStop) - int64_t(pictures.size());
                    EXPECT_LT(missing, kResumedMissingBelow)
                        << path << " misses the start of the camera's stream";
                    listed = " " + std::to_string(missing) + " of the camera's pictures not in it;";
                }
                listed += " marks off by (ms):";
                for (const double error : sent.markErrorsMs)
                    listed += " " + std::to_string(std::lround(error));
                const auto [earliest, latest] =
                    std::minmax_element(sent.markErrorsMs.begin(), sent.markErrorsMs.end());
                nameDelaysMs.push_back(std::llround(*earliest));
                if (resumed) {
                    EXPECT_LE(*latest - *earliest, double(kTimeLineErrorMs)) << path << ": the time line";
                    EXPECT_GT(*earliest, -double(kTimeLineErrorMs)) << path << " is named before it began";
                    EXPECT_LT(*latest, double(kNameDelayBelowMs)) << path << " is named late";
                }
                std::fprintf(stderr, "%s: first picture sent %lld ms on (by its name %lld ms);%s\n",
                             path.c_str(), static_cast<long long>(afterMs.back()),
                             static_cast<long long>(recording_test::nameTimeMs(path) - msSince1970(since)),
                             listed.c_str());
            }
            const Spread after = spreadOf(afterMs);
            std::fprintf(stderr, "%s: first picture sent median %lld ms on, at most %lld ms\n", row.name,
                         static_cast<long long>(after.median), static_cast<long long>(after.max));
            if (!resumed) {
                EXPECT_LE(after.median, kFirstPictureWithinMs);
            }
            rowNameDelaysMs.push_back(spreadOf(nameDelaysMs).median);
        }
        if (resumed) {
            EXPECT_LE(std::abs(rowNameDelaysMs.back() - rowNameDelaysMs.front()), kNameDelayRowsApartMs)
                << "the rows' files are named " << rowNameDelaysMs.front() << " and "
                << rowNameDelaysMs.back() << " ms after their first pictures were sent";
        }
    }

    simcam::Server server;
    std::vector<std::unique_ptr<Tile>> tiles;
};

TEST_F(PavexaResume, ARecordingStartedAtPlayBeginsAtTheFirstKeyFrame)
{
    ASSERT_NO_FATAL_FAILURE(recordFromPlay());
    ASSERT_NO_FATAL_FAILURE(stopRecordingAfterFirstReport(1));
    checkFiles(0);
}

TEST_F(PavexaResume, ARestartedCameraIsRecordedAgainFromItsFirstKeyFrame)
{
    std::string error;
    ASSERT_NO_FATAL_FAILURE(recordFromPlay());
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [&](const auto& tile) { return status(*tile->control) == 11; });
    })) << journal.describe();

    for (const auto& tile : tiles)
        ASSERT_TRUE(tile->camera->set(true, error)) << error;
    testsupport::processEventsFor(kAway);
    for (const auto& tile : tiles) {
        ASSERT_TRUE(tile->camera->set(false, error)) << error;
        tile->backAt = WallClock::now();
        tile->cameraStartUs = tile->camera->server().startWallClockUs();
    }
    ASSERT_NO_FATAL_FAILURE(stopRecordingAfterFirstReport(2));
    checkFiles(1);
}

} // namespace
