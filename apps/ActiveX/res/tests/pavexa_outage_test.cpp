// A recording that runs when its camera goes away resumes after the next PLAY, however long the
// camera was away and however many reconnects failed meanwhile; only the host's StopRecord or Stop,
// or the end of a timed recording's time, ends it. A camera back from a restart of any length is
// recorded again within a second and a half. Hosted controls record stand-in cameras through
// scripted outages, all at once, with the control's own one-second worker doing the health checks
// and the reconnects.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "shared/event_record.h"
#include "tools/simcam/tests/camera_outage.h"
#include "tools/testsupport/event_loop.h"
#include "tools/testsupport/timeline.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using simcam_test::Outage;
using testsupport::processEventsUntil;

// Ten seconds without a picture stop the stream; a stream that is not playing is tried again every
// sixth second (sooner while it holds a recording, unless the camera answered that it is not there
// or refused the login).
constexpr auto kHealthPeriod = 10s;
constexpr auto kRetryPeriod = 6s;
// A camera that is away is probed every half second while a recording waits for it: from its return
// to the first picture of the resumed file, the median of the cameras away as long takes no more
// than this (a probe, the connect and the first key frame, which the camera sends at PLAY).
constexpr int64_t kRecordedAgainWithinMs = 1500;
// Cameras lock an account after a handful of failed logins: a minute of them refused sees no more
// logins than this.
constexpr uint64_t kLoginsAMinute = 15;
// Between two outages of the same camera.
constexpr auto kBackBetween = 8s;
// When the host acts during an outage: after the health check stopped the stream and a reconnect
// failed.
constexpr auto kHostActsAt = 14s;
// Generous room on a loaded machine for a connect and the worker's own cycles.
constexpr auto kSlack = 10s;

enum class HostStep { None, StopRecord, StopThenPlayWhenBack };

struct OutageCase {
    const char* name;
    Outage outage;
    std::chrono::seconds lasts;
    int outages;
    // 0: a manual recording; otherwise a camera event's recording of this many seconds.
    int32_t timedSeconds;
    HostStep host;
    bool resumes;
    int cameras = 1; // each recorded by a control of its own, all away at once
};

constexpr OutageCase kCases[] = {
    {"no picture for 5 s", Outage::StopSending, 5s, 1, 0, HostStep::None, true},
    {"no picture for 25 s", Outage::StopSending, 25s, 1, 0, HostStep::None, true},
    {"camera gone for 5 s", Outage::CameraGone, 5s, 1, 0, HostStep::None, true},
    {"camera gone for 10 s", Outage::CameraGone, 10s, 1, 0, HostStep::None, true, 3},
    {"camera gone for 30 s", Outage::CameraGone, 30s, 1, 0, HostStep::None, true, 3},
    {"camera gone for 90 s", Outage::CameraGone, 90s, 1, 0, HostStep::None, true, 3},
    {"404 for 25 s", Outage::PathMissing, 25s, 1, 0, HostStep::None, true},
    {"PLAY refused for 25 s", Outage::RefusePlay, 25s, 1, 0, HostStep::None, true},
    {"404 for 20 s, twice", Outage::PathMissing, 20s, 2, 0, HostStep::None, true},
    {"StopRecord while away", Outage::PathMissing, 25s, 1, 0, HostStep::StopRecord, false},
    {"Stop while away, Play once back", Outage::PathMissing, 25s, 1, 0, HostStep::StopThenPlayWhenBack,
     false},
    {"timed 150 s, time left", Outage::RefusePlay, 25s, 1, 150, HostStep::None, true},
    {"timed 15 s, ran out while away", Outage::CameraGone, 25s, 1, 15, HostStep::None, false},
    {"login refused for 60 s", Outage::LoginRefused, 60s, 1, 0, HostStep::None, true},
};

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// One control recording one camera through the outages of its row.
struct Tile {
    const OutageCase* row;
    int controlId;
    std::string path;
    std::string folder;
    std::unique_ptr<simcam_test::CameraOutage> camera;
    std::unique_ptr<HostedControl> control;
    // When the camera came back from its last outage.
    std::chrono::system_clock::time_point backAt;
    Clock::time_point backAtSteady;
    // The camera's DESCRIBEs during its last outage.
    simcam::DescribeCount describesWhileAway;
};

class PavexaOutage : public PavexaHostFixture {
protected:
    static void setOutage(Tile& tile, bool on)
    {
        std::string error;
        if (!on)
            tile.describesWhileAway = tile.camera->server().describeCount(tile.path);
        EXPECT_TRUE(tile.camera->set(on, error)) << error;
    }
    static std::string statuses(const std::vector<std::unique_ptr<Tile>>& tiles)
    {
        std::string text;
        for (const auto& tile : tiles)
            text += std::string(tile->row->name) + ": " + std::to_string(status(*tile->control)) + "; ";
        return text;
    }
    void startRecording(Tile& tile)
    {
        if (tile.row->timedSeconds == 0) {
            EXPECT_TRUE(startRecord(*tile.control));
            return;
        }
        IDispatch* control = tile.control->dispatch();
        Variant result;
        ASSERT_EQ(callMethod(control, kConfigEventSWInput, &result, Variant(0), Variant(3), Variant(0),
                             Variant(int32_t('1'))),
                  S_OK);
        ASSERT_EQ(callMethod(control, kConfigEventBestEffort, &result, Variant(0),
                             Variant(tile.row->timedSeconds), Variant(0)),
                  S_OK);
        EventRecord motion = makeDefaultEventRecord(EventRecordOwner::Control);
        motion.SWInputSource = 3;
        motion.SWInputChannel = 0;
        motion.SWInputStatus = '1';
        ASSERT_TRUE(tile.camera->server().sendEvent(tile.path, motion));
    }
    // When the status changed away from recording since a moment.
    std::vector<Clock::time_point> recordingEnds(const Tile& tile, Clock::time_point since)
    {
        std::vector<Clock::time_point> ends;
        for (const Heard& heard : journal.of(pavexa::kOnStatusChange, tile.controlId))
            if (heard.at >= since && (heard.second & 8) != 0 && (heard.first & 8) == 0)
                ends.push_back(heard.at);
        return ends;
    }
    size_t reconnectsBetween(const Tile& tile, Clock::time_point from, Clock::time_point to)
    {
        const std::vector<Heard> reconnects = journal.of(pavexa::kOnReconnect, tile.controlId);
        return size_t(std::count_if(reconnects.begin(), reconnects.end(),
                                    [&](const Heard& heard) { return heard.at >= from && heard.at < to; }));
    }
    // A held recording's camera that is gone is probed, not tried, until it is back; one that
    // answers but refuses PLAY is tried again every second; one that answers that the stream is not
    // there, every sixth second. Each try is one OnReconnect. (A camera that plays without pictures
    // is reconnected by the health check alone.)
    void checkRetries(const Tile& tile, Clock::time_point outageStart)
    {
        const OutageCase& row = *tile.row;
        if (row.outage == Outage::StopSending)
            return;
        const bool connectionsClose = row.outage == Outage::CameraGone || row.outage == Outage::LoginRefused;
        const auto noticed = connectionsClose ? 0s : kHealthPeriod;
        auto from = outageStart;
        for (int k = 0; k < row.outages; ++k) {
            SCOPED_TRACE("outage " + std::to_string(k));
            const auto retrying = row.lasts - noticed;
            const size_t tries = reconnectsBetween(tile, from + noticed, from + row.lasts);
            if (row.outage == Outage::CameraGone) {
                EXPECT_EQ(tries, 0u) << "tried while it was away";
            } else if (row.outage == Outage::RefusePlay) {
                EXPECT_GE(tries, size_t(retrying / 2s)) << "about every second";
                EXPECT_LE(tries, size_t(retrying / 1s) + 1);
            } else {
                const size_t periods = size_t(retrying / kRetryPeriod);
                EXPECT_GE(tries, periods - 1);
                EXPECT_LE(tries, periods + 1);
            }
            from += row.lasts + kBackBetween;
        }
    }
    // When the status changed to recording since a moment.
    std::vector<Clock::time_point> recordingStarts(const Tile& tile, Clock::time_point since)
    {
        std::vector<Clock::time_point> starts;
        for (const Heard& heard : journal.of(pavexa::kOnStatusChange, tile.controlId))
            if (heard.at >= since && (heard.first & 8) != 0 && (heard.second & 8) == 0)
                starts.push_back(heard.at);
        return starts;
    }
    // From the camera's return to the first picture of the resumed file, which is named by when
    // that picture arrived.
    int64_t recordedAgainAfterMs(const Tile& tile)
    {
        const std::vector<std::string> files = recordedFiles(tile);
        const int64_t backMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(tile.backAt.time_since_epoch()).count();
        return files.size() < 2 ? INT64_MAX : recording_test::nameTimeMs(files[1]) - backMs;
    }
    // The median over the row's cameras, at most kRecordedAgainWithinMs.
    void checkRecordedAgain(const std::vector<std::unique_ptr<Tile>>& tiles, const OutageCase& row)
    {
        std::vector<int64_t> afterMs;
        for (const auto& tile : tiles)
            if (tile->row == &row)
                afterMs.push_back(recordedAgainAfterMs(*tile));
        std::sort(afterMs.begin(), afterMs.end());
        std::string listed;
        for (const int64_t ms : afterMs)
            listed += " " + std::to_string(ms);
        const int64_t median = afterMs[afterMs.size() / 2];
        std::fprintf(
            stderr, "%s: camera back -> first resumed picture, median %lld ms, at most %lld ms (ms:%s)\n",
            row.name, static_cast<long long>(median), static_cast<long long>(afterMs.back()), listed.c_str());
        EXPECT_LE(median, kRecordedAgainWithinMs) << row.name << ": recorded again late";
    }
    std::vector<std::string> recordedFiles(const Tile& tile, Clock::time_point since = {})
    {
        std::vector<std::string> files;
        for (const Heard& heard : journal.of(pavexa::kOnMediaRecorded, tile.controlId))
            if (heard.at >= since)
                files.push_back(narrow(heard.text));
        return files;
    }

    // What the row's recording did through its outages, up to the host's last StopRecord.
    void checkRecordings(const Tile& tile, Clock::time_point outageStart, Clock::time_point stoppedAt)
    {
        const OutageCase& row = *tile.row;
        const std::vector<std::string> files = recordedFiles(tile);
        const bool interrupted = row.lasts >= kHealthPeriod || row.outage == Outage::CameraGone ||
                                 row.outage == Outage::LoginRefused;
        EXPECT_EQ(heldMessages(tile.controlId), size_t(interrupted ? row.outages : 0))
            << "told once per outage";
        EXPECT_EQ(status(*tile.control), 3);
        const std::vector<Clock::time_point> ends = recordingEnds(tile, outageStart);
        if (row.outage == Outage::CameraGone) {
            ASSERT_FALSE(ends.empty());
            EXPECT_LT(ends.front() - outageStart, kHealthPeriod / 2)
                << "a closed connection is a lost stream at once, not after ten seconds without pictures";
        }
        if (!row.resumes) {
            EXPECT_EQ(files.size(), 1u) << "nothing recorded after the outage";
            EXPECT_EQ(ends.size(), 1u);
            return;
        }
        if (!interrupted) {
            EXPECT_EQ(files.size(), 1u) << "one file through the outage";
            EXPECT_EQ(ends.size(), 1u) << "ended by the StopRecord only";
            return;
        }
        checkRetries(tile, outageStart);
        if (row.outage == Outage::LoginRefused) {
            const simcam::DescribeCount& describes = tile.describesWhileAway;
            std::fprintf(stderr, "%s: %llu DESCRIBEs while the login was refused, %llu with credentials\n",
                         row.name, static_cast<unsigned long long>(describes.total),
                         static_cast<unsigned long long>(describes.withCredentials));
            EXPECT_GE(describes.withCredentials, 1u) << "the control logs in";
            EXPECT_LE(describes.withCredentials, kLoginsAMinute * uint64_t(row.lasts / 60s));
            // Each try asks without credentials first; the one at the loss itself is not announced.
            const uint64_t tries = describes.total - describes.withCredentials;
            const size_t announced = reconnectsBetween(tile, outageStart, outageStart + row.lasts);
            EXPECT_LE(announced, tries) << "one OnReconnect a try at most";
            EXPECT_GE(announced + 1, tries);
        }
        if (row.outage == Outage::CameraGone) {
            ASSERT_FALSE(recordingStarts(tile, tile.backAtSteady).empty());
        }
        ASSERT_EQ(recordingEnds(tile, stoppedAt).size(), 1u) << "recording again after the outage";
        ASSERT_GE(files.size(), 2u);
        for (const std::string& file : files)
            EXPECT_FALSE(recording_test::readVideo(file).frames.empty())
                << file << ": no file without pictures";
        const std::string& last = files.back();
        // Named when its first picture came, not at a PLAY the camera sent nothing after.
        EXPECT_GE(recording_test::nameTimeMs(last) / 1000,
                  std::chrono::system_clock::to_time_t(tile.backAt) - 1)
            << last;
        const recording_test::RecordedVideo video = recording_test::readVideo(last);
        EXPECT_EQ(video.error, "") << last;
        EXPECT_GE(video.frames.size(), 10u) << "pictures after the outage reach the resumed file";
        const std::vector<EventRecord> events = recording_test::readEvents(last);
        ASSERT_FALSE(events.empty()) << last;
        if (row.timedSeconds == 0) {
            EXPECT_EQ(events.front().SWInputSource, 4) << "a manual recording again";
            EXPECT_EQ(events.front().IncludeBestEffort, 0);
        } else {
            EXPECT_EQ(events.front().SWInputSource, 3) << "the camera event's recording again";
            EXPECT_EQ(events.front().IncludeBestEffort, 1);
            // It had run a while when the camera went away, then the time away was counted too.
            EXPECT_GT(events.front().BestEffortDuration, 10);
            EXPECT_LT(events.front().BestEffortDuration, row.timedSeconds - int32_t(row.lasts.count()));
        }
    }

    simcam::Server server;
};

TEST_F(PavexaOutage, ARecordingResumesAfterTheNextPlayHoweverLongTheCameraWasAway)
{
    std::vector<std::unique_ptr<Tile>> tiles;
    std::string error;
    int controlId = 20;
    for (const OutageCase& row : kCases)
        for (int camera = 0; camera < row.cameras; ++camera) {
            auto tile = std::make_unique<Tile>();
            tile->row = &row;
            tile->controlId = controlId++;
            tile->path = "cam" + std::to_string(tile->controlId);
            tile->folder = folder.path(tile->path);
            tile->camera =
                std::make_unique<simcam_test::CameraOutage>(server, smallCamera(tile->path), row.outage);
            ASSERT_TRUE(tile->camera->add(error)) << error;
            tiles.push_back(std::move(tile));
        }
    ASSERT_TRUE(server.start(error)) << error;

    for (const auto& tile : tiles) {
        tile->control = createControl(tile->controlId);
        ASSERT_TRUE(tile->control);
        recordMp4Into(*tile->control, tile->folder);
        if (tile->row->outage == Outage::LoginRefused) {
            putProperty(tile->control->dispatch(), kMediaUsername, wide("admin"));
            putProperty(tile->control->dispatch(), kMediaPassword, wide("before the restart"));
        }
        ASSERT_TRUE(play(*tile->control, tile->camera->url()));
    }
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](const auto& tile) { return status(*tile->control) == 3; });
    })) << journal.describe();
    for (const auto& tile : tiles)
        startRecording(*tile);
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](const auto& tile) { return status(*tile->control) == 11; });
    })) << journal.describe();
    recording_test::RecordingsOnDisk onDisk;
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [&](const auto& tile) { return onDisk.picturesIn(tile->folder, 1); });
    })) << "pictures reach every file";

    // The outages and the host's steps, all on one time line.
    const auto outageStart = Clock::now();
    testsupport::Timeline timeline;
    for (const auto& tile : tiles) {
        Tile* t = tile.get();
        auto from = outageStart;
        for (int k = 0; k < t->row->outages; ++k) {
            timeline.at(from, [t] { setOutage(*t, true); });
            timeline.at(from + t->row->lasts, [t] {
                setOutage(*t, false);
                t->backAt = std::chrono::system_clock::now();
                t->backAtSteady = Clock::now();
            });
            from += t->row->lasts + kBackBetween;
        }
        if (t->row->host == HostStep::StopRecord)
            timeline.at(outageStart + kHostActsAt, [t] { EXPECT_TRUE(call(*t->control, kStopRecord)); });
        if (t->row->host == HostStep::StopThenPlayWhenBack) {
            timeline.at(outageStart + kHostActsAt, [t] { EXPECT_TRUE(call(*t->control, kStop)); });
            timeline.at(outageStart + t->row->lasts + 1s, [t] { EXPECT_TRUE(call(*t->control, kPlay)); });
        }
    }
    ASSERT_TRUE(processEventsUntil(
        [&] { return timeline.runDue(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(timeline.last() - outageStart) + 5s));

    // Every camera plays again; the held recordings go on (each row tells below what it missed).
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) {
                return status(*tile->control) == (tile->row->resumes ? 11 : 3);
            });
        },
        kRetryPeriod + kSlack))
        << statuses(tiles);
    // More than a second of pictures reaches each resumed file. (A recording not held would have
    // resumed long before: its camera came back well before the last one.)
    recording_test::RecordingsOnDisk resumedOnDisk;
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [&](const auto& tile) {
            return !tile->row->resumes || resumedOnDisk.newestHoldsASecond(tile->folder);
        });
    })) << "pictures reach the resumed files";
    const auto stoppedAt = Clock::now();
    std::vector<const Tile*> recording;
    for (const auto& tile : tiles) {
        if (status(*tile->control) == 11)
            recording.push_back(tile.get());
        EXPECT_TRUE(call(*tile->control, kStopRecord));
    }
    // The last file of each recording is reported once the StopRecord closed it.
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(recording.begin(), recording.end(),
                           [&](const Tile* tile) { return !recordedFiles(*tile, stoppedAt).empty(); });
    }));

    for (const auto& tile : tiles) {
        SCOPED_TRACE(tile->row->name);
        checkRecordings(*tile, outageStart, stoppedAt);
    }
    for (const OutageCase& row : kCases)
        if (row.outage == Outage::CameraGone && row.resumes)
            checkRecordedAgain(tiles, row);
}

} // namespace
