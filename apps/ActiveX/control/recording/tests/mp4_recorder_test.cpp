// What the MP4 recorder hands its writer: sample durations from the time between frames, the last
// frame and audio payload written at the close, and audio durations from the bytes of linear PCM.
#include "apps/ActiveX/control/recording/mp4_recorder.h"
#include "libs/mp4/fourcc.h"
#include "libs/mp4/reader.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The audio test's largest payload is this size: 4096 bytes of 16-bit stereo at 16 kHz is 1024
// samples, or 64 ms.
constexpr size_t kMaxAudioPayload = 4096; // the audio sink's buffer

std::vector<uint8_t> jpegFrame(uint8_t fill)
{
    return std::vector<uint8_t>(200, fill);
}

class Mp4RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder.setFolder(platform::utf8::toWide(folder.path("v")));
        recorder.setVideoCodec(2);
        // Ten frames a second gives a 100 ms interval, which is 9000 ticks at the video track's 90
        // kHz.
        recorder.setFrameRate(10);
    }
    void video(int64_t us, uint8_t fill = 1)
    {
        const auto frame = jpegFrame(fill);
        // The time is passed both as whole seconds plus microseconds and as microseconds in all;
        // 1'040'000 is 1 s and 40'000 µs.
        recorder.writeVideo(frame.data(), int32_t(frame.size()), 1, int32_t(us / 1000000),
                            int32_t(us % 1000000), us);
    }
    // Records, closes and reads the finished file back.
    const mp4::Track* close(mp4::Reader& reader, const char* handler)
    {
        recorder.closeFile(true);
        // The closed file's path is read from the recorder, and the file is then opened with the
        // MP4 reader.
        path = platform::utf8::fromWide(recorder.popFinishedFile());
        EXPECT_TRUE(reader.open(path));
        return reader.findTrack(mp4::fourcc(handler));
    }
    std::vector<uint32_t> durations(const mp4::Track& track)
    {
        // Each sample lasts until the next one starts; the last until the track ends.
        std::vector<uint32_t> found;
        mp4::SampleInfo info, next;
        // A sample's duration is the next sample's decode time less its own; for the last sample,
        // the track's duration is used instead.
        for (uint32_t i = 0; track.samples.sample(i, info); ++i)
            found.push_back(uint32_t((track.samples.sample(i + 1, next) ? next.decodeTime : track.duration) -
                                     info.decodeTime));
        return found;
    }

    TempFolder folder;
    MP4Recorder recorder;
    std::string path;
};

TEST_F(Mp4RecorderTest, VideoDurationsComeFromTheTimeBetweenFramesAndTheLastFrameIsKept)
{
    struct Case {
        const char* name;
        std::vector<int64_t> times;
        std::vector<uint32_t> durations;
    };
    // At 90 kHz, 40 ms is 3600 ticks. A lone frame, or one followed by a time that goes back, gets
    // the 100 ms interval of 9000 ticks. Equal times are decoded 9 ticks apart, and 9 + 3591 still
    // makes 3600.
    const Case cases[] = {
        {"40 ms apart", {1'000'000, 1'040'000, 1'080'000}, {3600, 3600, 3600}},
        {"time going back: a step of at least the frame rate's interval",
         {2'000'000, 1'960'000, 2'000'000},
         {9000, 3600, 3600}},
        {"one frame lasts the frame rate's interval", {5'000'000}, {9000}},
        {"equal times: decoded 0.1 ms apart", {3'000'000, 3'000'000, 3'040'000}, {9, 3591, 3600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same recorder is used for every case; each case opens and closes its own file.
        ASSERT_TRUE(recorder.openFile(true, 0, 0));
        for (int64_t us : c.times)
            video(us);
        mp4::Reader reader;
        const mp4::Track* track = close(reader, "vide");
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->timeScale, 90000u);
        EXPECT_EQ(durations(*track), c.durations);
    }
}

TEST_F(Mp4RecorderTest, LinearPcmDurationsCountTheBytesOfEveryChannel)
{
    // Audio type 1 is the one whose track name is "X-RN-LE16", which is stored as a "sowt" sample
    // entry.
    recorder.setAudioType(1);
    recorder.setSampleRate(16000);
    recorder.setChannels(2);
    ASSERT_TRUE(recorder.openFile(true, 0, 0));
    const std::vector<uint8_t> before(640, 1);
    // The audio times follow the video's pattern. This piece ends before the first frame at 1 s
    // and is left out of the file.
    recorder.writeAudio(before.data(), int32_t(before.size()), 0, 980000, 980000);
    video(1'000'000);
    // The largest payload the audio sink delivers, 64 ms, then a short one: both whole in the file.
    const std::vector<uint8_t> large(kMaxAudioPayload, 2), small(100, 3);
    recorder.writeAudio(large.data(), int32_t(large.size()), 1, 0, 1'000'000);
    // At 2 channels of 2 bytes each, the 100 bytes hold 25 samples, which is the second duration
    // expected below.
    recorder.writeAudio(small.data(), int32_t(small.size()), 1, 64000, 1'064'000);
    video(1'040'000);
    mp4::Reader reader;
    const mp4::Track* audio = close(reader, "soun");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sampleEntry, mp4::fourcc("sowt")) << "X-RN-LE16";
    EXPECT_EQ(audio->timeScale, 16000u);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(durations(*audio), (std::vector<uint32_t>{1024, 25}))
        << "audio before the first frame is dropped";
    mp4::SampleInfo info;
    ASSERT_TRUE(audio->samples.sample(0, info));
    // The 4096-byte payload stays one sample in the file; it is not split.
    EXPECT_EQ(info.size, kMaxAudioPayload);
}

// A file that cannot be created is tried four more times, 100 ms apart, each time under the name
// of the moment. Dangling links stand for names the folder refuses: they exist to no one.
TEST(Mp4RecorderOpen, ARefusedFileIsTriedUnderNewNamesFiveTimesInAll)
{
    struct Case {
        const char* name;
        int refused;
        bool opens;
    };
    for (const Case c : {Case{"the fifth name is taken", 4, true}, Case{"no name is taken", 5, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        int32_t milliseconds = 0;
        std::vector<int32_t> waits;
        RecorderEnvironment environment;
        // The local time is fixed apart from its milliseconds, which only sleepMs moves. Each
        // retry therefore gets a name 100 ms after the one before.
        environment.localNow = [&] {
            LocalTimeMs now;
            now.fields.tm_year = 126;
            now.fields.tm_mon = 11;
            now.fields.tm_mday = 14;
            now.fields.tm_hour = 10;
            now.milliseconds = milliseconds;
            return now;
        };
        environment.sleepMs = [&](int32_t ms) {
            waits.push_back(ms);
            milliseconds += ms;
        };
        auto nameAt = [&](int32_t ms) {
            char name[64];
            std::snprintf(name, sizeof name, "cam2026.12.14_10-00-00_%03dms.mp4", ms);
            return folder.path(name);
        };
        // Links block the names at 0, 100, … ms, one for each refused attempt. With four of them,
        // the fifth name (400 ms) is the first one free.
        for (int attempt = 0; attempt < c.refused; ++attempt)
            std::filesystem::create_symlink(folder.path("gone") + std::to_string(attempt),
                                            nameAt(attempt * 100));
        MP4Recorder recorder(environment);
        recorder.setFolder(platform::utf8::toWide(folder.root()));
        recorder.setPrefix(L"cam");
        EXPECT_EQ(recorder.openFile(true, 0, 0), c.opens);
        EXPECT_EQ(recorder.isRecording(), c.opens);
        // Four waits happen in both cases: five attempts have four gaps between them, whether the
        // last attempt succeeds or not.
        EXPECT_EQ(waits, std::vector<int32_t>(4, 100));
        if (c.opens) {
            EXPECT_EQ(platform::utf8::fromWide(recorder.currentFilePath()), nameAt(400));
        }
        recorder.closeFile(true);
    }
}

TEST(Mp4RecorderNames, TrackNamesAndAudioDurations)
{
    EXPECT_STREQ(MP4Recorder::audioTrackName(1), "X-RN-LE16");
    EXPECT_STREQ(MP4Recorder::audioTrackName(6), "G722-64");
    EXPECT_STREQ(MP4Recorder::audioTrackName(9), "AMR");
    EXPECT_STREQ(MP4Recorder::audioTrackName(10), "");
    EXPECT_STREQ(MP4Recorder::videoTrackName(3), "H263-1998");
    EXPECT_STREQ(MP4Recorder::videoTrackName(4), "H264");
    EXPECT_STREQ(MP4Recorder::videoTrackName(0), "");
    // Type 1 at 320 bytes mono gives 160 samples, two bytes each. Type 3 gives one sample per
    // byte. Type 6 gives two samples per byte (160 bytes make 320).
    EXPECT_EQ(RecordedSoundFormat(1, 8000, 1).samplesIn(320), 160);
    EXPECT_EQ(RecordedSoundFormat(3, 8000, 1).samplesIn(160), 160);
    EXPECT_EQ(RecordedSoundFormat(4, 8000, 1).samplesIn(80), 160) << "G.726: 20 ms a payload";
    EXPECT_EQ(RecordedSoundFormat(6, 16000, 1).samplesIn(160), 320);
}

} // namespace
