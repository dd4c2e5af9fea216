// The recorders with synthetic MPEG-4 frames, an injected local time and free space: names,
// splits, timed recordings, folder and picture-size changes and the free-space guard, for AVI and
// MP4 files alike.
#include "apps/ActiveX/control/recording/mp4_recorder.h"
#include "apps/ActiveX/control/recording/recorder.h"
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/recording_events.h"
#include "libs/mp4/fourcc.h"
#include "libs/mp4/reader.h"
#include "libs/mp4/tests/encoded_video.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "platform/base/files.h"
#include "platform/base/tests/small_disk.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

using recording_test::readEvents;
using recording_test::readVideo;

constexpr int32_t kMpeg4 = 1;
constexpr int64_t kFrameUs = 40000; // 25 frames per second
constexpr uint64_t kPlenty = uint64_t{1} << 40;

// A VOP carrying its frame number: an I-VOP when key, else a P-VOP.
std::vector<uint8_t> vop(int32_t number, bool key, size_t size = 64)
{
    std::vector<uint8_t> data(std::max<size_t>(size, 10), 0x5A);
    const uint8_t head[] = {0,
                            0,
                            1,
                            0xB6,
                            uint8_t(key ? 0x10 : 0x50),
                            uint8_t(number >> 24),
                            uint8_t(number >> 16),
                            uint8_t(number >> 8),
                            uint8_t(number)};
    std::copy(std::begin(head), std::end(head), data.begin());
    return data;
}

int32_t numberOf(const std::vector<uint8_t>& frame)
{
    return frame.size() < 9 ? -1 : frame[5] << 24 | frame[6] << 16 | frame[7] << 8 | frame[8];
}

class RecorderTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { recorder = make({}, folder.path("video")); }

    std::unique_ptr<Recorder> make(RecorderEnvironment environment, const std::string& videoFolder)
    {
        auto made = make(std::move(environment));
        made->setFolder(platform::utf8::toWide(videoFolder));
        made->setVideoCodec(kMpeg4);
        made->setFrameRate(25);
        made->setPictureSize(176, 144, 24);
        return made;
    }
    // By default the free space is the test's.
    std::unique_ptr<Recorder> make(RecorderEnvironment environment = {})
    {
        environment.localNow = [this] { return now; };
        environment.monotonicUs = [this] { return monotonicUs.load(); };
        if (!environment.availableBytes)
            environment.availableBytes = [this](const std::string&) {
                return std::optional<uint64_t>(free.load());
            };
        if (GetParam() == Recorder::kKindMp4)
            return std::make_unique<MP4Recorder>(environment);
        return std::make_unique<Recorder>(environment);
    }
    std::string extension() const { return GetParam() == Recorder::kKindMp4 ? "mp4" : "avi"; }

    // Frames first..last at 25 per second, a key frame every gop frames.
    void feed(int32_t first, int32_t last, int32_t gop = 5, size_t size = 64)
    {
        for (int32_t n = first; n <= last; ++n) {
            const auto frame = vop(n, n % gop == 0, size);
            const int64_t us = 1'000'000'000 + n * kFrameUs;
            monotonicUs = us; // written as it arrives
            recorder->writeVideo(frame.data(), int32_t(frame.size()), n % gop == 0 ? 1 : 2,
                                 int32_t(us / 1000000), int32_t(us % 1000000), us);
        }
    }
    std::vector<std::string> finished()
    {
        std::vector<std::string> files;
        for (std::wstring path = recorder->popFinishedFile(); !path.empty();
             path = recorder->popFinishedFile())
            files.push_back(platform::utf8::fromWide(path));
        return files;
    }
    // The frame numbers of a file; every file starts with a key frame.
    std::vector<int32_t> numbers(const std::string& path)
    {
        const auto video = readVideo(path);
        EXPECT_EQ(video.error, "") << path;
        std::vector<int32_t> found;
        for (const auto& frame : video.frames)
            found.push_back(numberOf(frame));
        EXPECT_TRUE(!video.keys.empty() && video.keys.front()) << path << " starts with a key frame";
        return found;
    }
    static std::vector<int32_t> range(int32_t first, int32_t last)
    {
        std::vector<int32_t> all;
        for (int32_t n = first; n <= last; ++n)
            all.push_back(n);
        return all;
    }
    EventRecord manual() const
    {
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        record.SWInputSource = 4;
        record.Timestamp = 1234;
        return record;
    }

    TempFolder folder;
    LocalTimeMs now{[] {
                        std::tm fields{};
                        fields.tm_year = 109;
                        fields.tm_mon = 2;
                        fields.tm_mday = 15;
                        fields.tm_hour = 14;
                        fields.tm_min = 5;
                        fields.tm_sec = 9;
                        return fields;
                    }(),
                    42};
    std::atomic<uint64_t> free{kPlenty};
    std::atomic<int64_t> monotonicUs{0};
    std::unique_ptr<Recorder> recorder;
};

TEST_P(RecorderTest, NamesFollowTheRequestAndNeverReuseAFile)
{
    const std::string ext = extension();
    recorder->setPrefix(L"ch1_");
    EXPECT_EQ(recorder->makeFileName(ext, now),
              folder.path("video") + "/ch1_2009.03.15_14-05-09_042ms." + ext);

    struct Case {
        std::string requested;
        std::string expected;
    };
    const std::string other = ext == "mp4" ? "avi" : "mp4";
    const Case cases[] = {
        {"cam_%H%M%S", "cam_140509." + ext}, {"x." + ext, "x." + ext},
        {"x." + other, "x." + ext},          {ext, ext + "." + ext},
        {"a.d/cam", "a.d/cam." + ext},       {"100%%", "100%." + ext},
    };
    for (const Case& c : cases) {
        recorder->setRequestedName(platform::utf8::toWide(folder.path(c.requested)));
        EXPECT_EQ(recorder->makeFileName(ext, now), folder.path(c.expected)) << c.requested;
    }
    recorder->setRequestedName(platform::utf8::toWide(std::string(5000, 'n')));
    EXPECT_EQ(recorder->makeFileName(ext, now), std::nullopt) << "an expansion past 4095 bytes";

    // The same requested name twice: two complete files, the second with "_1".
    recorder->setRequestedName(platform::utf8::toWide(folder.path("same")));
    for (int take = 0; take < 2; ++take) {
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        feed(0, 9);
        ASSERT_TRUE(recorder->closeFile(true));
    }
    const auto files = finished();
    ASSERT_EQ(files, (std::vector<std::string>{folder.path("same." + ext), folder.path("same_1." + ext)}));
    for (const std::string& file : files)
        EXPECT_EQ(numbers(file), range(0, 9));
    EXPECT_TRUE(recorder->closeFile(true));
    EXPECT_TRUE(finished().empty()) << "a close without a file queues nothing";
}

struct SplitCase {
    const char* name;
    int32_t rule;
    int32_t limit;
    size_t frameBytes;
    int32_t lastFrame;
    std::vector<std::pair<int32_t, int32_t>> files; // frame ranges
};

TEST_P(RecorderTest, TheControlsOwnRecordTakesTheTimeInTheFileName)
{
    if (GetParam() != Recorder::kKindMp4)
        GTEST_SKIP() << "AVI files hold no events";
    EventRecord scheduled = manual();
    scheduled.SWInputSource = 0;
    scheduled.Type = kEventTypeScheduled;
    EventRecord motion = manual();
    motion.SWInputSource = static_cast<int32_t>(EventSource::Motion);
    const std::pair<EventRecord, int64_t> cases[] = {
        {manual(), epochSecondsOf(now)}, {scheduled, epochSecondsOf(now)}, {motion, 1234}};
    for (const auto& [record, timestamp] : cases) {
        ASSERT_TRUE(recorder->startRecording({record}));
        feed(0, 4);
        recorder->closeFile(true);
        const auto files = finished();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].find("2009.03.15_14-05-09_042ms"), std::string::npos);
        const auto events = readEvents(files[0]);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Timestamp, timestamp) << "source " << record.SWInputSource;
        std::filesystem::remove(files[0]);
    }
}

TEST_P(RecorderTest, AFileStartedAtAKeyFrameWrittenLateIsNamedAndStampedByTheFramesArrival)
{
    struct Case {
        int64_t lateUs; // from the key frame's arrival to its writing
        const char* name;
        int64_t secondsBack; // of the file's first event from now
    };
    const Case cases[] = {
        {0, "2009.03.15_14-05-09_042ms", 0},
        {3'500'000, "2009.03.15_14-05-05_542ms", 4},
        {9'100'000, "2009.03.15_14-04-59_942ms", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(recorder->startRecording({manual(), 0, 0, true}));
        monotonicUs = 50'000'000;
        const auto frame = vop(0, true);
        recorder->writeVideo(frame.data(), int32_t(frame.size()), 1, 1000, 0, monotonicUs - c.lateUs);
        recorder->closeFile(true);
        const auto files = finished();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].find(c.name), std::string::npos) << files[0];
        if (GetParam() == Recorder::kKindMp4) {
            const auto events = readEvents(files[0]);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].Timestamp, epochSecondsOf(now) - c.secondsBack);
        }
        std::filesystem::remove(files[0]);
    }
}

TEST_P(RecorderTest, AFileSplitAfterAJumpOfTheCamerasClockGoesOnAlongTheTimeLine)
{
    if (GetParam() != Recorder::kKindMp4)
        GTEST_SKIP() << "AVI files keep no frame times";
    recorder->setSplitRule(Recorder::kSplitByFrames, true);
    recorder->setSplitLimit(Recorder::kSplitByFrames, 10);
    ASSERT_TRUE(recorder->openFile(true, 0, 0));
    for (int32_t n = 0; n < 20; ++n) {
        const auto frame = vop(n, n % 5 == 0);
        // The camera's clock goes back 10 s at the sixth frame.
        const int64_t us = 1'000'000'000 + n * kFrameUs - (n >= 5 ? 10'000'000 : 0);
        recorder->writeVideo(frame.data(), int32_t(frame.size()), n % 5 == 0 ? 1 : 2, int32_t(us / 1000000),
                             int32_t(us % 1000000), n * kFrameUs);
    }
    recorder->closeFile(true);
    const auto files = finished();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        const auto video = readVideo(file);
        ASSERT_EQ(video.startTimes.size(), 10u) << file;
        for (size_t i = 1; i < video.startTimes.size(); ++i)
            EXPECT_EQ(video.startTimes[i] - video.startTimes[i - 1], 3600u) << file << " frame " << i;
    }
}

TEST_P(RecorderTest, SplitsAtTheNextKeyFrameWithEveryFrameInExactlyOneFile)
{
    const SplitCase cases[] = {
        {"frames", Recorder::kSplitByFrames, 10, 64, 24, {{0, 9}, {10, 19}, {20, 24}}},
        {"duration", Recorder::kSplitByDuration, 1, 64, 39, {{0, 29}, {30, 39}}},
        {"size", Recorder::kSplitBySize, 1, 120000, 19, {{0, 9}, {10, 19}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->setSplitRule(0, false);
        recorder->setSplitRule(Recorder::kSplitBySize, false);
        recorder->setSplitRule(c.rule, true);
        recorder->setSplitLimit(c.rule, c.limit);
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        ASSERT_TRUE(recorder->writeEvent(manual(), sizeof(EventRecord), 1234, 0, true));
        feed(0, c.lastFrame, 5, c.frameBytes);
        recorder->closeFile(true);
        const auto files = finished();
        ASSERT_EQ(files.size(), c.files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(numbers(files[i]), range(c.files[i].first, c.files[i].second)) << files[i];
            if (GetParam() == Recorder::kKindMp4) {
                const auto events = readEvents(files[i]);
                ASSERT_EQ(events.size(), 1u) << "each file begins with the kept event";
                EXPECT_EQ(events[0].Timestamp, 1234);
            }
        }
    }
}

// Sound the recorder writes whole (G.726 here) counts towards the size limit as PCM does.
TEST_P(RecorderTest, TheSizeLimitCountsSoundWrittenWhole)
{
    if (GetParam() != Recorder::kKindMp4)
        GTEST_SKIP() << "AVI files hold PCM and G.711 only";
    constexpr size_t kSoundBytes = 120000; // after each picture: ten of them pass the 1 MB limit
    recorder->setAudioType(4);
    recorder->setSampleRate(8000);
    recorder->setChannels(1);
    recorder->setSplitRule(Recorder::kSplitBySize, true);
    recorder->setSplitLimit(Recorder::kSplitBySize, 1);
    ASSERT_TRUE(recorder->openFile(true, 0, 0));
    const std::vector<uint8_t> sound(kSoundBytes, 0x55);
    for (int32_t n = 0; n < 20; ++n) {
        feed(n, n);
        const int64_t us = 1'000'000'000 + n * kFrameUs + 1000;
        recorder->writeAudio(sound.data(), int32_t(sound.size()), int32_t(us / 1000000),
                             int32_t(us % 1000000), us);
    }
    recorder->closeFile(true);
    const auto files = finished();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(numbers(files[0]), range(0, 9));
    EXPECT_EQ(numbers(files[1]), range(10, 19));
}

// A camera that floods events: no MP4 file holds more than the station reads of one, a file ends
// for its events only at a key frame once it covers a whole second, and the events that come
// while it is full go into the next files. Every event is read back from a file the station keeps,
// except those of a flood beyond what the recorder holds, which it refuses.
TEST_P(RecorderTest, FloodedEventsAreKeptInFilesTheStationKeeps)
{
    struct Case {
        const char* name;
        int32_t lastFrame;      // frames from 0 at 25 per second, a key frame every fifth
        int32_t eventsPerFrame; // after each frame
        int32_t floodEvents;    // after the first frame, before the next one
        int32_t refused;        // the flood's last events, beyond those held
        // The frames of each MP4 file; an AVI file holds no events and takes every frame.
        std::vector<std::vector<int32_t>> files;
    };
    const int32_t bound = int32_t(kMaxRecordingEventSamples);
    const int32_t held = int32_t(Recorder::kMaxHeldEvents);
    const Case cases[] = {
        // The file's first event and 120 a frame reach kEventSplitSamples at frame 158: the next
        // key frame starts the next file.
        {"events among the pictures", 399, 120, 0, 0, {range(0, 159), range(160, 319), range(320, 399)}},
        // The first file is full at once and ends at the first key frame after a second; the
        // second takes 19,999 of the events held and ends a second later; the third the rest.
        {"a flood between two key frames",
         99,
         0,
         2 * bound + 5000,
         0,
         {range(0, 29), range(30, 59), range(60, 99)}},
        {"a flood beyond what is held",
         129,
         0,
         bound - 1 + held + 10,
         10,
         {range(0, 29), range(30, 59), range(60, 89), range(90, 129)}},
    };
    static_assert(Recorder::kEventSplitSamples == 19000, "the first case's splits follow from it");
    // The station's reader logs a file with more events into the user data folder: the test's own.
    TempHome home;
    struct LogClosed {
        ~LogClosed()
        {
            KLV::Logger::destroyInstance();
            KLV::LogDAO::destroyInstance();
        }
    } logClosed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        ASSERT_TRUE(recorder->writeEvent(manual(), sizeof(EventRecord), 1234, 0, true));
        int32_t sent = 0;
        std::vector<int32_t> accepted;
        const auto sendEvents = [&](int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                EventRecord motion = manual();
                motion.SWInputSource = static_cast<int32_t>(EventSource::Motion);
                motion.Timestamp = 2'000'000 + sent; // tells the events apart
                if (recorder->writeEvent(motion, sizeof motion, 0, 0, true))
                    accepted.push_back(sent);
                ++sent;
            }
        };
        for (int32_t n = 0; n <= c.lastFrame; ++n) {
            feed(n, n);
            sendEvents(n == 0 ? c.floodEvents : 0);
            sendEvents(c.eventsPerFrame);
        }
        recorder->closeFile(true);
        const auto files = finished();
        if (GetParam() != Recorder::kKindMp4) {
            ASSERT_EQ(files.size(), 1u) << "AVI files hold no events: no split";
            EXPECT_EQ(numbers(files[0]), range(0, c.lastFrame));
            std::filesystem::remove(files[0]);
            continue;
        }
        EXPECT_EQ(sent - int32_t(accepted.size()), c.refused);
        EXPECT_EQ(accepted, range(0, sent - c.refused - 1)) << "the flood's first events are held";
        EXPECT_EQ(files.size(), c.files.size());
        std::vector<int32_t> read;
        uint32_t most = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            if (i < c.files.size()) {
                EXPECT_EQ(numbers(files[i]), c.files[i]);
            }
            const std::optional<RecordingEvents> events = readRecordingEvents(files[i], 1);
            ASSERT_TRUE(events.has_value());
            EXPECT_TRUE(isKeptRecording(*events)) << events->durationSeconds << " s";
            EXPECT_LE(events->sampleCount, kMaxRecordingEventSamples);
            EXPECT_EQ(events->records.size(), events->sampleCount) << "the station reads every event";
            ASSERT_FALSE(events->records.empty());
            EXPECT_EQ(events->records[0].Timestamp, 1234) << "each file begins with the recording's event";
            for (size_t e = 1; e < events->records.size(); ++e)
                read.push_back(events->records[e].Timestamp - 2'000'000);
            most = std::max(most, events->sampleCount);
            std::filesystem::remove(files[i]);
        }
        EXPECT_EQ(read, accepted) << "every event in one of the files, in order";
        if (c.floodEvents > 0) {
            EXPECT_EQ(most, kMaxRecordingEventSamples) << "a file reached the bound";
        }
    }
}

TEST_P(RecorderTest, ATimedRecordingSplitsAndEndsOnTime)
{
    recorder->setSplitRule(Recorder::kSplitByDuration, true);
    recorder->setSplitLimit(Recorder::kSplitByDuration, 20);
    EventRecord motion = makeDefaultEventRecord(EventRecordOwner::Control);
    motion.SWInputSource = 3;
    ASSERT_TRUE(recorder->openFile(true, 30, 0));
    ASSERT_TRUE(recorder->writeEvent(motion, sizeof motion, 0, 0, true));
    feed(0, 1000, 1);
    EXPECT_FALSE(recorder->isRecording());
    const auto files = finished();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(numbers(files[0]), range(0, 500)) << "20 s";
    EXPECT_EQ(numbers(files[1]), range(501, 751)) << "10 s";
    if (GetParam() == Recorder::kKindMp4) {
        const int32_t expected[] = {30, 10};
        for (size_t i = 0; i < 2; ++i) {
            const auto events = readEvents(files[i]);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].IncludeBestEffort, 1);
            EXPECT_EQ(events[0].BestEffortDuration, expected[i]);
            EXPECT_EQ(events[0].SWInputSource, 3);
        }
    }
}

TEST_P(RecorderTest, FilesStartAtAKeyFrameAndMoveWithFolderAndPictureSize)
{
    ASSERT_TRUE(recorder->openFile(true, 0, 0));
    feed(1, 4);
    EXPECT_EQ(recorder->videoFramesWritten(), 0u) << "no non-key frame first";
    feed(5, 12);
    recorder->setFolder(platform::utf8::toWide(folder.path("moved")));
    feed(13, 17);
    recorder->setPictureSize(352, 288, 24);
    feed(18, 22);
    recorder->closeFile(true);
    const auto files = finished();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].rfind(folder.path("video/"), 0), 0u);
    EXPECT_EQ(files[1].rfind(folder.path("moved/"), 0), 0u);
    EXPECT_EQ(numbers(files[0]), range(5, 14));
    EXPECT_EQ(numbers(files[1]), range(15, 19));
    EXPECT_EQ(numbers(files[2]), range(20, 22));
    if (GetParam() == Recorder::kKindAvi) {
        const auto small = riff_test::parseAvi(recording_test::fileBytes(files[1]));
        const auto large = riff_test::parseAvi(recording_test::fileBytes(files[2]));
        EXPECT_EQ(small.width, 176u);
        EXPECT_EQ(large.width, 352u);
        EXPECT_EQ(large.height, 288u);
    } else {
        lib_dvr::MP4FileWriter reader;
        ASSERT_TRUE(reader.open(files[2].c_str()));
        EXPECT_EQ(reader.getVideoWidth(), 352);
    }
}

TEST_P(RecorderTest, TheReserveKeepsFilesFromBeingMadeAndStopsARecording)
{
    recorder->setReserve(100);
    free = (uint64_t{100} << 20) - 1;
    EXPECT_FALSE(recorder->openFile(true, 0, 0));
    EXPECT_TRUE(recorder->spaceShort());
    EXPECT_TRUE(platform::fs::list(folder.path("video"), "*").empty()) << "no file";

    free = uint64_t{150} << 20;
    ASSERT_TRUE(recorder->openFile(true, 0, 0));
    EXPECT_TRUE(recorder->spaceShort()) << "within 100 MB of the reserve";
    feed(0, 9);
    free = uint64_t{99} << 20;
    feed(10, 10);
    EXPECT_FALSE(recorder->isRecording());
    const auto files = finished();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(numbers(files[0]), range(0, 10));
}

TEST_P(RecorderTest, AFullDiskEndsTheFileAtOnceAndTheFirstKeyFrameWithRoomStartsTheNext)
{
    struct Case {
        const char* name;
        uint64_t leftFree; // when the disk runs full under the open file
        int32_t frames;    // fed while the disk is full
        size_t frameBytes;
        bool keepsFrames; // else the file holds nothing and is deleted
    };
    const Case cases[] = {
        // Large frames: the frame cut off frees room for the index.
        {"room for a few frames", 1 << 20, 30, 256 << 10, true},
        {"no room for a frame", 0, 30, 256 << 10, false},
        // Small frames fill the disk to its last block: the last whole frames make the index's room.
        {"small frames up to the last byte", 192 << 10, 15000, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(folder.path(std::to_string(&c - cases)), 24 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << "this test may not mount a small file system";
        // The real free space of the small disk; every write hands the previous one to the kernel.
        int64_t ms = 0;
        RecorderEnvironment environment;
        environment.availableBytes = [](const std::string& path) -> std::optional<uint64_t> {
            const auto space = platform::fs::space(path);
            return space ? std::optional(space->availableBytes) : std::nullopt;
        };
        environment.flushClock = [&ms] { return ms += platform::fs::OutputFile::kFlushAfterMs; };
        recorder = make(environment, disk.path() + "/video");
        recorder->setReserve(0); // the disk runs full under the recorder's own guard
        const auto recordings = [&] {
            return platform::fs::list(disk.path() + "/video", "*." + extension()).size();
        };

        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        ASSERT_TRUE(disk.fill(c.leftFree));
        const int32_t lastFed = c.frames - 1;
        feed(0, lastFed, 5, c.frameBytes);
        const std::vector<std::string> ended = finished();
        EXPECT_TRUE(recorder->isRecording()) << "the recording waits for room";
        EXPECT_FALSE(recorder->openFile(true, 0, 0)) << "and is the one that runs";
        if (c.keepsFrames) {
            ASSERT_EQ(ended.size(), 1u);
            const std::vector<int32_t> kept = numbers(ended[0]);
            ASSERT_FALSE(kept.empty());
            EXPECT_LT(kept.size(), size_t(c.frames));
            EXPECT_GT(kept.size() * c.frameBytes, c.leftFree / 2) << "the room of the index only is given up";
            EXPECT_EQ(kept, range(0, int32_t(kept.size()) - 1)) << "the frames that reached the disk";
        } else {
            EXPECT_TRUE(ended.empty());
        }
        EXPECT_EQ(recordings(), ended.size()) << "no file is made while the disk is full";

        // Space returns while a group of pictures runs: its next key frame starts the next file.
        disk.empty();
        const int32_t nextKey = (lastFed + 2 + 4) / 5 * 5;
        feed(lastFed + 2, nextKey + 9, 5, c.frameBytes);
        recorder->closeFile(true);
        const std::vector<std::string> resumed = finished();
        ASSERT_EQ(resumed.size(), 1u);
        EXPECT_EQ(numbers(resumed[0]), range(nextKey, nextKey + 9));
        EXPECT_EQ(recordings(), ended.size() + 1);
        recorder.reset();
    }
}

// Pictures still buffered when a file is closed on a full disk, and room given back while the close
// makes room for the index: the file keeps only the pictures that reached the disk whole, never
// bytes it was lengthened with (they read as zeros), and plays.
TEST_P(RecorderTest, AFullDiskAtTheCloseKeepsOnlyThePicturesThatReachedIt)
{
    mp4::testing::EncoderSettings settings;
    settings.encoder = "mpeg4";
    settings.width = 128; // 60 KB of them are 17 pictures
    settings.height = 96;
    const std::vector<mp4::testing::EncodedFrame> pictures = mp4::testing::encodeVideo(settings);
    ASSERT_EQ(pictures.size(), size_t(settings.frames));
    struct Case {
        const char* name;
        uint64_t leftBytes; // when the disk runs full under the buffered pictures
        bool keepsPictures; // else no whole one reached the disk: the file is deleted
    };
    const Case cases[] = {
        {"room for a few pictures", 24 << 10, true},
        {"no room", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(folder.path(std::to_string(&c - cases)), 8 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << "this test may not mount a small file system";
        std::string path;
        uint64_t headerBytes = 0;
        bool closing = false;
        bool roomGiven = false;
        int64_t nowMs = 0;
        // The clock is asked at each write. Once the close has run into the full disk, which took
        // what it could of the buffered pictures, the disk gets its room back.
        RecorderEnvironment environment;
        environment.flushClock = [&] {
            std::error_code error;
            if (closing && !roomGiven && std::filesystem::file_size(path, error) > headerBytes) {
                disk.empty();
                roomGiven = true;
            }
            return nowMs;
        };
        recorder = make(environment, disk.path() + "/video");
        recorder->setPictureSize(settings.width, settings.height, 24);
        recorder->setAudioOff(true);
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        path = platform::utf8::fromWide(recorder->currentFilePath());
        // The header goes to the disk with the first picture; 60 KB of pictures stay buffered.
        nowMs = platform::fs::OutputFile::kFlushAfterMs;
        size_t fed = 0;
        for (uint64_t bytes = 0; bytes < (60 << 10); bytes += pictures[fed++].data.size()) {
            ASSERT_LT(fed, pictures.size());
            const std::vector<uint8_t>& data = pictures[fed].data;
            const int64_t us = 1'000'000'000 + int64_t(fed) * kFrameUs;
            monotonicUs = us;
            recorder->writeVideo(data.data(), int32_t(data.size()), pictures[fed].key ? 1 : 2,
                                 int32_t(us / 1000000), int32_t(us % 1000000), us);
        }
        headerBytes = std::filesystem::file_size(path);
        ASSERT_GT(headerBytes, 0u) << "the header reached the disk";
        ASSERT_LT(headerBytes, pictures[0].data.size()) << "the pictures did not";
        ASSERT_TRUE(disk.fill(c.leftBytes));

        closing = true;
        recorder->closeFile(true);
        EXPECT_EQ(roomGiven, c.keepsPictures) << "the room comes back while the close goes on";
        const std::vector<std::string> files = finished();
        if (!c.keepsPictures) {
            EXPECT_TRUE(files.empty());
            EXPECT_FALSE(std::filesystem::exists(path)) << "a file that holds nothing is deleted";
            recorder.reset();
            continue;
        }
        ASSERT_EQ(files, std::vector<std::string>{path});
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_GE(uint64_t(status.st_blocks) * 512, uint64_t(status.st_size))
            << "no hole: the file was never made longer than what was written";
        const auto video = readVideo(path);
        ASSERT_EQ(video.error, "");
        const size_t kept = video.frames.size();
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, fed) << "what did not reach the disk is not claimed";
        size_t zeroFilled = 0;
        for (size_t i = 0; i < kept; ++i) {
            const std::vector<uint8_t>& original = pictures[i].data;
            ASSERT_EQ(video.frames[i].size(), original.size()) << "picture " << i;
            for (size_t at = 0; at < original.size(); ++at)
                zeroFilled += video.frames[i][at] == 0 && original[at] != 0;
            EXPECT_TRUE(video.frames[i] == original) << "picture " << i;
        }
        EXPECT_EQ(zeroFilled, 0u) << "zero bytes among the " << kept << " pictures kept";
        const auto decoded =
            ::testsupport::runProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.output, "") << "ffmpeg decodes the file without a complaint";
        const auto streams = mp4::testing::probeStreams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(kept));
        recorder.reset();
    }
}

// A camera that sends B-pictures, recorded across splits: every file decodes without a word, its
// pictures shown in their order at their times from the file's start, and no picture the camera
// sent is lost but the B-pictures of a group that refers to the one before it at a file's start.
TEST_P(RecorderTest, PicturesSentOutOfTheirOrderAreShownInTheirOrderAtTheirTimes)
{
    struct Case {
        const char* name;
        const char* encoder;
        int32_t videoCodec;
        int bFrames;
        int32_t reorderDepth;
    };
    const Case cases[] = {
        {"H.264, two B-pictures", "libx264", 4, 2, 2},
        {"H.264, three B-pictures in a pyramid", "libx264", 4, 3, 2},
        {"MPEG-4, two B-VOPs", "mpeg4", 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mp4::testing::EncoderSettings settings;
        settings.encoder = c.encoder;
        settings.width = 128;
        settings.height = 96;
        settings.frames = 200;
        settings.bFrames = c.bFrames;
        const std::vector<mp4::testing::EncodedFrame> pictures = mp4::testing::encodeVideo(settings);
        ASSERT_EQ(pictures.size(), size_t(settings.frames));
        recorder = make({}, folder.path(std::string("reordered-") + c.encoder + std::to_string(c.bFrames)));
        recorder->setVideoCodec(c.videoCodec);
        recorder->setPictureSize(settings.width, settings.height, 24);
        recorder->setAudioOff(true);
        recorder->setSplitRule(Recorder::kSplitByDuration, true);
        recorder->setSplitLimit(Recorder::kSplitByDuration, 2);
        recorder->setReorderDepth(c.reorderDepth); // as the stream before the recording showed
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        int64_t latestReference = -1;
        for (size_t i = 0; i < pictures.size(); ++i) {
            // Sent as the encoder gave them: each reference picture when it is taken, and told as the
            // video sink tells them, the B-pictures by their slice or picture type.
            const int64_t shownUs = 1'000'000'000 + pictures[i].pts * kFrameUs;
            const int64_t sentUs = 1'000'000'000 + (pictures[i].dts + c.bFrames) * kFrameUs;
            const bool shownAhead = pictures[i].pts < latestReference;
            latestReference = std::max(latestReference, pictures[i].pts);
            monotonicUs = sentUs;
            recorder->writeVideo(pictures[i].data.data(), int32_t(pictures[i].data.size()),
                                 pictures[i].key ? 1
                                 : shownAhead    ? 3
                                                 : 2,
                                 int32_t(shownUs / 1000000), int32_t(shownUs % 1000000), sentUs);
        }
        recorder->closeFile(true);
        const std::vector<std::string> files = finished();
        ASSERT_EQ(files.size(), 3u);
        size_t shown = 0;
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            EXPECT_EQ(
                ::testsupport::runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}).output,
                "");
            const auto probe =
                ::testsupport::runProgram({"ffprobe", "-v", "error", "-show_entries",
                                           "frame=best_effort_timestamp_time", "-of", "csv=p=0", file});
            std::vector<double> times;
            std::istringstream lines(probe.output);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty())
                    times.push_back(line == "N/A" ? NAN : std::stod(line));
            ASSERT_GE(times.size(), 40u);
            // An AVI file's pictures are shown as its decoder gives them back, a slot of the grid
            // after it took its first ones; the last ones, which it gives back at the file's end,
            // have no time.
            const double firstS = GetParam() == Recorder::kKindAvi ? times.front() : 0;
            for (size_t i = 0; i < times.size(); ++i) {
                if (!std::isnan(times[i]) || GetParam() == Recorder::kKindMp4) {
                    EXPECT_NEAR(times[i] - firstS, 0.04 * double(i), 0.001) << "picture " << i;
                }
            }
            shown += times.size();
        }
        const size_t leading = std::string(c.encoder) == "mpeg4" ? size_t(2 * c.bFrames) : 0;
        EXPECT_EQ(shown + leading, pictures.size()) << "pictures lost";
        recorder.reset();
    }
}

TEST_P(RecorderTest, SettingsCopyAcrossIncludingReserveAndRecycling)
{
    recorder->setReserve(321);
    recorder->setRecyclePermission(true);
    recorder->setSplitRule(0, false);
    recorder->setSplitRule(Recorder::kSplitByDuration, true);
    recorder->setSplitLimit(Recorder::kSplitByDuration, 600);
    recorder->setPrefix(L"p");
    Recorder other;
    other.copySettings(recorder->settings());
    EXPECT_EQ(other.reserve(), 321);
    EXPECT_TRUE(other.recyclePermission());
    EXPECT_EQ(other.splitLimit(Recorder::kSplitByDuration), 600);
    EXPECT_EQ(other.settings().splitRules, Recorder::kSplitBySize | Recorder::kSplitByDuration);
    EXPECT_EQ(other.prefix(), L"p");
    EXPECT_EQ(other.folder(), recorder->folder());
}

// A file's pictures and sound lie where the recording's time line puts them, which keeps the
// camera's times: a picture lasts until the next one however long the pause, a gap in the sound is
// silence of its length, sound that overlaps what the file holds already or comes before its
// first picture is left out, and at the close the shorter track is brought to the longer's end.
TEST_P(RecorderTest, PicturesAndSoundLieWhereTheTimeLinePutsThem)
{
    constexpr int64_t kStartUs = 1'000'000'000;
    constexpr int32_t kSamplesPerMs = 8;
    // Pictures every 40 ms with 400 ms lost; sound in pieces of 20 ms, each of a value of its own
    // and written after the picture before it, with 200 ms lost, one piece sent twice, one half over
    // the piece before, and the first two from before the first picture.
    const std::vector<int64_t> picturesMs = {0, 40, 80, 120, 160, 200, 600, 640, 680, 720, 760, 800};
    const std::vector<int64_t> soundMs = {-30, -10, 10,  30,  50,  70,  90,  110, 130, 150, 170, 190,
                                          390, 410, 430, 430, 450, 460, 480, 500, 520, 540, 560, 580,
                                          600, 620, 640, 660, 680, 700, 720, 740, 760, 780, 800};
    recorder->setAudioType(1);
    recorder->setSampleRate(8000);
    recorder->setChannels(1);
    ASSERT_TRUE(recorder->openFile(true, 0, 0));
    size_t sound = 0;
    for (size_t picture = 0; picture < picturesMs.size(); ++picture) {
        const auto frame = vop(int32_t(picture), picture % 6 == 0);
        const int64_t us = kStartUs + picturesMs[picture] * 1000;
        recorder->writeVideo(frame.data(), int32_t(frame.size()), picture % 6 == 0 ? 1 : 2,
                             int32_t(us / 1000000), int32_t(us % 1000000), us);
        const int64_t untilMs = picture + 1 < picturesMs.size() ? picturesMs[picture + 1] : INT64_MAX;
        for (; sound < soundMs.size() && soundMs[sound] < untilMs; ++sound) {
            const std::vector<int16_t> piece(20 * kSamplesPerMs, int16_t(sound + 1));
            const int64_t soundUs = kStartUs + soundMs[sound] * 1000;
            recorder->writeAudio(reinterpret_cast<const uint8_t*>(piece.data()), int32_t(piece.size() * 2),
                                 int32_t(soundUs / 1000000), int32_t(soundUs % 1000000), soundUs);
        }
    }
    recorder->closeFile(true);
    const std::vector<std::string> files = finished();
    ASSERT_EQ(files.size(), 1u);

    // What the file's sound should hold: the piece sent first at every moment from the first
    // picture to the end of the last piece, silence where none was.
    constexpr int64_t kEndMs = 820; // of the last piece of sound
    std::vector<int16_t> expected(kEndMs * kSamplesPerMs, 0);
    std::vector<bool> taken(expected.size(), false);
    for (size_t i = 0; i < soundMs.size(); ++i)
        for (int64_t k = std::max<int64_t>(soundMs[i] * kSamplesPerMs, 0);
             k < (soundMs[i] + 20) * kSamplesPerMs; ++k)
            if (!taken[size_t(k)]) {
                expected[size_t(k)] = int16_t(i + 1);
                taken[size_t(k)] = true;
            }
    const std::vector<uint8_t> soundBytes = recording_test::readSound(files[0]);
    std::vector<int64_t> pictureStartsMs;
    if (GetParam() == Recorder::kKindMp4) {
        mp4::Reader reader;
        ASSERT_TRUE(reader.open(files[0])) << reader.error();
        const mp4::Track* vide = reader.findTrack(mp4::fourcc("vide"));
        ASSERT_TRUE(vide);
        mp4::SampleInfo info;
        for (uint32_t i = 0; vide->samples.sample(i, info); ++i)
            pictureStartsMs.push_back(int64_t(info.decodeTime) * 1000 / vide->timeScale);
        EXPECT_EQ(int64_t(vide->duration) * 1000 / vide->timeScale, kEndMs)
            << "the pictures end with the sound";
    } else {
        const auto avi = riff_test::parseAvi(recording_test::fileBytes(files[0]));
        ASSERT_EQ(avi.error, "");
        int64_t slot = 0;
        for (const riff_test::Chunk& chunk : avi.chunks) {
            if (chunk.id == "00dc") {
                if (chunk.size > 0) // an empty chunk repeats the picture before
                    pictureStartsMs.push_back(slot * avi.microsecondsPerFrame / 1000);
                ++slot;
            }
        }
        EXPECT_NEAR(double(slot * avi.microsecondsPerFrame) / 1000, kEndMs, avi.microsecondsPerFrame / 2000.0)
            << "the pictures end with the sound, to half a slot";
    }
    std::vector<int16_t> samples(soundBytes.size() / 2);
    std::memcpy(samples.data(), soundBytes.data(), samples.size() * 2);
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(pictureStartsMs, picturesMs);
}

// A recording split every 2 s while its sound reaches the recorder late against its pictures, as a
// camera's sound may: every piece of sound the camera sent lies in exactly one file, none is lost
// at a split, and no file holds silence where sound came.
TEST_P(RecorderTest, NoSoundIsLostOrDoubledAtASplitHoweverLateItComes)
{
    struct Case {
        const char* name;
        int32_t audioType;
        int32_t bytesPerPiece; // of 20 ms at 8 kHz
        int64_t lateUs;
    };
    const Case cases[] = {
        {"linear PCM, on time", 1, 320, 0},           {"linear PCM, 200 ms late", 1, 320, 200'000},
        {"linear PCM, 500 ms late", 1, 320, 500'000}, {"u-law, 200 ms late", 3, 160, 200'000},
        {"u-law, 500 ms late", 3, 160, 500'000},      {"G.726, written whole, 500 ms late", 4, 80, 500'000},
    };
    for (const Case& c : cases) {
        if (GetParam() == Recorder::kKindAvi && c.audioType == 4)
            continue; // AVI files hold PCM and G.711 only
        SCOPED_TRACE(c.name);
        recorder = make({}, folder.path(std::string("split-") + std::to_string(&c - cases)));
        recorder->setAudioType(c.audioType);
        recorder->setSampleRate(8000);
        recorder->setChannels(1);
        recorder->setSplitRule(Recorder::kSplitByDuration, true);
        recorder->setSplitLimit(Recorder::kSplitByDuration, 2);
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        // Every byte of the sound tells its place in the camera's sound: bytes 0, 1, 2, ... (mod 251).
        std::vector<uint8_t> sent;
        constexpr int64_t kStartUs = 1'000'000'000;
        constexpr int64_t kPieceUs = 20'000;
        int64_t soundUs = kStartUs;
        for (int32_t n = 0; n <= 250; ++n) {
            const int64_t us = kStartUs + n * kFrameUs;
            const auto frame = vop(n, n % 25 == 0);
            monotonicUs = us;
            recorder->writeVideo(frame.data(), int32_t(frame.size()), n % 25 == 0 ? 1 : 2,
                                 int32_t(us / 1000000), int32_t(us % 1000000), us);
            // The sound of its time comes with the pictures lateUs later.
            for (; soundUs + kPieceUs + c.lateUs <= us + kFrameUs; soundUs += kPieceUs) {
                std::vector<uint8_t> piece(size_t(c.bytesPerPiece));
                for (uint8_t& byte : piece) {
                    byte = uint8_t(sent.size() % 251);
                    sent.push_back(byte);
                }
                recorder->writeAudio(piece.data(), int32_t(piece.size()), int32_t(soundUs / 1000000),
                                     int32_t(soundUs % 1000000), soundUs + c.lateUs);
            }
        }
        recorder->closeFile(true);
        const std::vector<std::string> files = finished();
        ASSERT_GE(files.size(), 3u);
        std::vector<uint8_t> recorded;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::vector<uint8_t> sound = recording_test::readSound(files[i]);
            ASSERT_FALSE(sound.empty()) << files[i];
            // A file's sound begins where the one before ended.
            if (i > 0) {
                EXPECT_EQ(sound.front(), uint8_t((recorded.back() + 1) % 251)) << files[i];
            }
            recorded.insert(recorded.end(), sound.begin(), sound.end());
        }
        // The sound from the first picture on, but for what came after the last one was written: the
        // last file's sound ends with its pictures, in silence for as long as the sound was late.
        const uint8_t silence = c.audioType == 3 ? 0xFF : 0;
        while (!recorded.empty() && recorded.back() == silence)
            recorded.pop_back();
        const auto begins = std::search(sent.begin(), sent.end(), recorded.begin(), recorded.begin() + 4);
        ASSERT_NE(begins, sent.end());
        const std::vector<uint8_t> expected(
            begins, begins + std::min<ptrdiff_t>(sent.end() - begins, ptrdiff_t(recorded.size())));
        const auto mismatch =
            std::mismatch(recorded.begin(), recorded.end(), expected.begin(), expected.end());
        EXPECT_EQ(mismatch.first, recorded.end())
            << "sound lost, doubled or silenced at a split, " << (mismatch.first - recorded.begin())
            << " bytes into " << recorded.size() << ": " << int(*mismatch.first) << " for "
            << int(*mismatch.second);
        EXPECT_GT(recorded.size(), sent.size() * 9 / 10);
        recorder.reset();
    }
}

// A step of the camera's clock is taken out as well in a recording's first second as later: the file
// lasts as long as the camera was recorded, holds no silence for the step and stays small.
TEST_P(RecorderTest, AStepOfTheCamerasClockInTheFirstSecondLeavesNoSilence)
{
    constexpr int64_t kYearUs = int64_t{365} * 24 * 3600 * 1'000'000;
    struct Case {
        const char* name;
        int64_t pictureStepUs;    // from half a second on
        int64_t soundStepUs;      // from half a second on
        int64_t laterSoundStepUs; // from three seconds on
    };
    const Case cases[] = {
        {"+600 s", 600'000'000, 600'000'000, 0},
        {"+1 year", kYearUs, kYearUs, 0},
        {"the pictures +8 s, the sound +5 s later on", 8'000'000, 0, 5'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = make({}, folder.path(std::string("step-") + std::to_string(&c - cases)));
        recorder->setAudioType(1);
        recorder->setSampleRate(8000);
        recorder->setChannels(1);
        ASSERT_TRUE(recorder->openFile(true, 0, 0));
        constexpr int64_t kStartUs = 1'000'000'000;
        const std::vector<int16_t> piece(160, 1000);
        int64_t soundUs = 0;
        for (int32_t n = 0; n < 125; ++n) {
            const int64_t sinceUs = n * kFrameUs;
            const int64_t pictureUs = kStartUs + sinceUs + (sinceUs >= 500'000 ? c.pictureStepUs : 0);
            const auto frame = vop(n, n % 25 == 0);
            monotonicUs = kStartUs + sinceUs;
            recorder->writeVideo(frame.data(), int32_t(frame.size()), n % 25 == 0 ? 1 : 2,
                                 int32_t(pictureUs / 1000000), int32_t(pictureUs % 1000000),
                                 kStartUs + sinceUs);
            for (; soundUs < sinceUs + kFrameUs; soundUs += 20'000) {
                const int64_t us = kStartUs + soundUs + (soundUs >= 500'000 ? c.soundStepUs : 0) +
                                   (soundUs >= 3'000'000 ? c.laterSoundStepUs : 0);
                recorder->writeAudio(reinterpret_cast<const uint8_t*>(piece.data()),
                                     int32_t(piece.size() * 2), int32_t(us / 1000000), int32_t(us % 1000000),
                                     kStartUs + soundUs);
            }
        }
        recorder->closeFile(true);
        const std::vector<std::string> files = finished();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_LT(std::filesystem::file_size(files[0]), 400'000u) << "the file stays small";
        const std::vector<uint8_t> sound = recording_test::readSound(files[0]);
        size_t longestSilence = 0;
        for (size_t at = 0, run = 0; at + 1 < sound.size(); at += 2) {
            run = sound[at] == 0 && sound[at + 1] == 0 ? run + 1 : 0;
            longestSilence = std::max(longestSilence, run);
        }
        EXPECT_LT(longestSilence, 800u) << "silence of 0.1 s or more";
        EXPECT_NEAR(double(sound.size()) / 2 / 8000, 5.0, 0.2) << "seconds of sound";
        recorder.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RecorderTest, ::testing::Values(Recorder::kKindAvi, Recorder::kKindMp4),
                         [](const auto& info) { return info.param == Recorder::kKindMp4 ? "Mp4" : "Avi"; });

// An AVI file has one rate: its pictures lie within a slot of their time on its grid whatever the
// file's first intervals, a pause, or a camera that doubles its rate.
TEST(AviRecorderTest, PicturesLieWithinASlotOfTheirTimeWhateverTheRate)
{
    const auto every = [](int64_t fromMs, int64_t toMs, int64_t stepMs) {
        std::vector<int64_t> times;
        for (int64_t ms = fromMs; ms < toMs; ms += stepMs)
            times.push_back(ms);
        return times;
    };
    const auto joined = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<int64_t> picturesMs;
    };
    const Case cases[] = {
        {"the second picture lost, then a pause of 2 s",
         joined({0}, joined(every(80, 3000, 40), every(5000, 8000, 40)))},
        {"12.5 pictures a second, then 25", joined(every(0, 4000, 80), every(4000, 8000, 40))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Recorder recorder;
        recorder.setFolder(platform::utf8::toWide(folder.path("v")));
        recorder.setVideoCodec(2);
        recorder.setAudioOff(true);
        ASSERT_TRUE(recorder.openFile(true, 0, 0));
        for (size_t i = 0; i < c.picturesMs.size(); ++i) {
            const auto frame = vop(int32_t(i), true);
            const int64_t us = 1'000'000'000 + c.picturesMs[i] * 1000;
            recorder.writeVideo(frame.data(), int32_t(frame.size()), 1, int32_t(us / 1000000),
                                int32_t(us % 1000000), us);
        }
        recorder.closeFile(true);
        const std::wstring path = recorder.popFinishedFile();
        EXPECT_EQ(recorder.popFinishedFile(), L"") << "one file";
        const auto avi = riff_test::parseAvi(recording_test::fileBytes(platform::utf8::fromWide(path)));
        ASSERT_EQ(avi.error, "");
        int64_t slot = 0;
        size_t picture = 0;
        for (const riff_test::Chunk& chunk : avi.chunks) {
            if (chunk.id != "00dc")
                continue;
            if (chunk.size > 0 && picture < c.picturesMs.size()) {
                EXPECT_NEAR(double(slot * avi.microsecondsPerFrame) / 1000, double(c.picturesMs[picture]),
                            avi.microsecondsPerFrame / 1000.0)
                    << "picture " << picture;
                ++picture;
            }
            ++slot;
        }
        EXPECT_EQ(picture, c.picturesMs.size());
    }
}

TEST(AviRecorderTest, TheHeaderTakesTheMeasuredRateAtTheClose)
{
    TempFolder folder;
    Recorder recorder;
    recorder.setFolder(platform::utf8::toWide(folder.path("v")));
    recorder.setVideoCodec(2); // the rate correction holds for every codec
    recorder.setAudioOff(true);
    ASSERT_TRUE(recorder.openFile(true, 0, 0)); // before any rate was measured: 15 at the open
    for (int32_t n = 0; n < 26; ++n) {
        const auto frame = vop(n, true);
        const int64_t us = n * kFrameUs;
        recorder.writeVideo(frame.data(), int32_t(frame.size()), 1, int32_t(us / 1000000),
                            int32_t(us % 1000000), us);
    }
    recorder.closeFile(true);
    const auto avi =
        riff_test::parseAvi(recording_test::fileBytes(platform::utf8::fromWide(recorder.popFinishedFile())));
    ASSERT_EQ(avi.error, "");
    EXPECT_EQ(avi.compression, "MJPG");
    EXPECT_EQ(avi.bitCount, 24);
    // 26 frames span 25 intervals of 40 ms, two slots each, and the last lasts its interval too.
    EXPECT_EQ(avi.microsecondsPerFrame, 20000u);
    EXPECT_EQ(avi.videoScale, 1000000u);
    EXPECT_EQ(avi.videoRate, 50000000u);
    EXPECT_EQ(avi.totalFrames, 52u);
}

} // namespace
