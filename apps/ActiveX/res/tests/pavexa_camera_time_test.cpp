// A recording keeps the camera's time through lost pictures, lost sound, slow cameras and cameras
// that send B-pictures. Hosted controls record stand-in cameras with marked pictures and clicking
// sound, all at once, to MP4 and to AVI: each camera loses its pictures for 1, 3 and 8 s, its key
// pictures for 5 s (the pictures after one cannot be decoded until the next), or its sound for
// 0.5, 3 and 8 s, while the other medium goes on, sends one picture every 2, 3 or 5 s, or sends
// its pictures out of their order. Every marked picture and every click must lie in the file where
// the camera's time puts it, the file's pictures must last as long as the time recorded, its
// pictures and sound must end together, and ffmpeg, GStreamer and VLC must take every file without
// a word.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/recorded_media.h"
#include "apps/ActiveX/res/tests/recording_controls.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>

namespace {

using namespace hosted_pavexa;
using namespace recorded_media;
using testsupport::processEventsUntil;

enum class Fault { PicturesLost, KeyPicturesLost, SoundLost, Slow, Reordered };

struct Row {
    const char* name;
    Fault fault;
    simcam::VideoCodec video;
    simcam::AudioCodec sound;
    int slowPictureS = 0;
    int bFrames = 0;
};

// Every video codec with every sound codec, and each fault with each of both.
const Row kRows[] = {
    {"H.264 + PCMU, pictures lost", Fault::PicturesLost, simcam::VideoCodec::H264, simcam::AudioCodec::Pcmu},
    {"MPEG-4 + G.726, pictures lost", Fault::PicturesLost, simcam::VideoCodec::Mpeg4,
     simcam::AudioCodec::G726_32},
    {"MJPEG + L16, pictures lost", Fault::PicturesLost, simcam::VideoCodec::Jpeg, simcam::AudioCodec::L16},
    {"H.264 + PCMU, key frames lost 5 s", Fault::KeyPicturesLost, simcam::VideoCodec::H264,
     simcam::AudioCodec::Pcmu},
    {"MPEG-4 + L16, key frames lost 5 s", Fault::KeyPicturesLost, simcam::VideoCodec::Mpeg4,
     simcam::AudioCodec::L16},
    {"H.264 + G.726, sound lost", Fault::SoundLost, simcam::VideoCodec::H264, simcam::AudioCodec::G726_32},
    {"MPEG-4 + L16, sound lost", Fault::SoundLost, simcam::VideoCodec::Mpeg4, simcam::AudioCodec::L16},
    {"MJPEG + PCMU, sound lost", Fault::SoundLost, simcam::VideoCodec::Jpeg, simcam::AudioCodec::Pcmu},
    {"H.264 + L16, a picture every 3 s", Fault::Slow, simcam::VideoCodec::H264, simcam::AudioCodec::L16, 3},
    {"MPEG-4 + PCMU, a picture every 5 s", Fault::Slow, simcam::VideoCodec::Mpeg4, simcam::AudioCodec::Pcmu,
     5},
    {"MJPEG + G.726, a picture every 2 s", Fault::Slow, simcam::VideoCodec::Jpeg, simcam::AudioCodec::G726_32,
     2},
    {"H.264 with B-pictures + PCMU", Fault::Reordered, simcam::VideoCodec::H264, simcam::AudioCodec::Pcmu, 0,
     2},
    {"MPEG-4 with B-VOPs + G.726", Fault::Reordered, simcam::VideoCodec::Mpeg4, simcam::AudioCodec::G726_32,
     0, 2},
};

// What the cameras lose, in seconds of their streams; the recordings are asked for in the first
// seconds, begin at the next key frame and end at kStopSecond.
const Window kPicturesLost[] = {{6, 7}, {8.5, 11.5}, {13, 21}};
const Window kSoundLost[] = {{6, 6.5}, {8.5, 11.5}, {13, 21}};
const Window kKeyPicturesLost = {8, 13};
// On a half second, well after the last mark the recordings are to hold and before the next.
constexpr double kStopSecond = 23.5;
constexpr int kFps = 25;
constexpr double kSecondGroupS = 1.5; // the stand-in camera sends a key picture every second
constexpr int64_t kReportIntervalUs = 5'000'000;

// How far a file's pictures and sound may end apart, and a marked picture or a click lie from
// where the camera's time puts it.
constexpr double kEndsApartS = 0.1;
constexpr double kPlacedWithinMs = 50;
constexpr double kLastsWithin = 0.02;

// What one file shows against the camera's time: its marked pictures and its clicks by the second
// they were made at.
struct FileReport {
    RecordingReport recording;
    std::map<double, double> marks;
    std::map<double, double> clicks;
};

FileReport examine(const std::string& path, const Row& row)
{
    FileReport report{examineRecording(path), {}, {}};
    std::vector<double> marksMs;
    for (const DecodedPicture& picture : report.recording.pictures)
        if (picture.marked)
            marksMs.push_back(picture.atMs);
    const std::vector<double>& clicksMs = report.recording.clicksMs;
    // The marks of the medium that was lost are told by the other's.
    switch (row.fault) {
    case Fault::PicturesLost:
    case Fault::KeyPicturesLost:
        report.clicks = marksBySecond(clicksMs, kStopSecond, 1);
        report.marks = marksByNearest(marksMs, report.clicks);
        break;
    case Fault::SoundLost:
        report.marks = marksBySecond(marksMs, kStopSecond, 1);
        report.clicks = marksByNearest(clicksMs, report.marks);
        break;
    case Fault::Reordered:
        report.marks = marksBySecond(marksMs, kStopSecond, 1);
        report.clicks = marksBySecond(clicksMs, kStopSecond, 1);
        break;
    case Fault::Slow:
        report.marks = marksBySecond(marksMs, kStopSecond, row.slowPictureS);
        report.clicks = marksBySecond(clicksMs, kStopSecond, 1);
        break;
    }
    return report;
}

class PavexaCameraTime : public RecordingControlsFixture {
protected:
    static simcam::CameraConfig cameraConfig(const Row& row, const std::string& path)
    {
        simcam::CameraConfig config = smallCamera(path);
        config.events = false;
        config.syncMarks = true;
        config.video = row.video;
        config.audio = row.sound;
        config.fps = row.fault == Fault::Slow ? 1.0 / row.slowPictureS : kFps;
        config.bFrames = row.bFrames;
        const auto script = [&](simcam::Fault fault, const Window(&windows)[3]) {
            for (const Window& w : windows)
                config.faultScript.push_back({fault, std::llround(w.from * 1000), std::llround(w.to * 1000)});
        };
        if (row.fault == Fault::PicturesLost)
            script(simcam::Fault::LoseVideo, kPicturesLost);
        if (row.fault == Fault::SoundLost)
            script(simcam::Fault::LoseAudio, kSoundLost);
        if (row.fault == Fault::KeyPicturesLost)
            config.damageScript.push_back({simcam::VideoDamage::LoseKeyFrame,
                                           std::llround(kKeyPicturesLost.from * 1000),
                                           std::llround(kKeyPicturesLost.to * 1000)});
        return config;
    }
    double streamSeconds() const { return double(simcam::wallClockUs() - server.startWallClockUs()) / 1e6; }

    AlsaTestConfig alsa{folder.root()};
    simcam::Server server{{.senderReportIntervalUs = kReportIntervalUs}};
};

TEST_F(PavexaCameraTime, PicturesAndSoundLieAtTheCamerasTimeThroughLossesAndSlowPictures)
{
    alsa.use(AlsaTestConfig::defaultPlayback("/dev/null"));
    std::string error;
    for (size_t i = 0; i < std::size(kRows); ++i)
        ASSERT_TRUE(server.addCamera(cameraConfig(kRows[i], "cam" + std::to_string(i)), error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    for (size_t i = 0; i < std::size(kRows); ++i)
        ASSERT_NO_FATAL_FAILURE(playInBothFormats(i, server.url("cam" + std::to_string(i))));
    // A recording begun in a camera's first group of pictures cannot know yet how far it reorders
    // them, which an AVI file's grid needs from its first picture: cameras with B-pictures are
    // recorded from their second group on.
    ASSERT_NO_FATAL_FAILURE(recordOnceEachPlays([&](const Recording& r) {
        return kRows[r.stream].bFrames == 0 || streamSeconds() >= kSecondGroupS;
    }));
    ASSERT_LT(streamSeconds(), kPicturesLost[0].from - 2) << "the recordings began late";
    ASSERT_TRUE(processEventsUntil([&] { return streamSeconds() >= kStopSecond; }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(stopAndWaitForFiles());

    std::vector<std::future<FileReport>> examined;
    for (const Recording& recording : recordings)
        examined.push_back(std::async(std::launch::async, examine, recordedFile(recording),
                                      std::cref(kRows[recording.stream])));
    std::printf("%-36s %-4s %9s %9s %8s %10s %11s %9s\n", "camera", "file", "video (s)", "sound (s)",
                "pictures", "marks (ms)", "clicks (ms)", "A/V (ms)");
    for (size_t i = 0; i < recordings.size(); ++i) {
        const FileReport report = examined[i].get();
        const RecordingReport& recording = report.recording;
        const Row& row = kRows[recordings[i].stream];
        SCOPED_TRACE(std::string(row.name) + ": " + recording.path + "\nmarks:" + listed(report.marks) +
                     "\nclicks:" + listed(report.clicks));
        const std::vector<double> apart = apartMs(report.marks, report.clicks);
        std::printf("%-36s %-4s %9.3f %9.3f %8zu %10.0f %11.0f %9.0f\n", row.name,
                    recording_test::isMp4(recording.path) ? "MP4" : "AVI", recording.videoEnd,
                    recording.soundEnd, recording.pictures.size(), worst(placementErrorsMs(report.marks)),
                    worst(placementErrorsMs(report.clicks)), worst(apart));
        expectPlayedAndEndingTogether(recording, kEndsApartS);
        EXPECT_GE(report.marks.size(), 3u) << "marked pictures";
        EXPECT_GE(report.clicks.size(), 3u) << "clicks";
        // The file begins where its first mark told by its second puts it, and ends at the stop.
        const bool picturesLost = row.fault == Fault::PicturesLost || row.fault == Fault::KeyPicturesLost;
        const std::map<double, double>& bySecond = picturesLost ? report.clicks : report.marks;
        if (!bySecond.empty()) {
            const double recordedS =
                kStopSecond - (bySecond.begin()->first - bySecond.begin()->second / 1000);
            EXPECT_NEAR(recording.videoEnd, recordedS, kLastsWithin * recordedS)
                << "the pictures last as long as the time recorded";
        }
        EXPECT_LE(worst(placementErrorsMs(report.marks)), kPlacedWithinMs)
            << "a marked picture away from its time";
        EXPECT_LE(worst(placementErrorsMs(report.clicks)), kPlacedWithinMs) << "a click away from its time";
        EXPECT_FALSE(apart.empty());
        EXPECT_LE(worst(apart), kPlacedWithinMs) << "the sound lies away from the pictures";
    }
}

// A camera set to save storage takes a picture every third second of its stream and sends a key
// picture every 75 s, and one at PLAY: its first picture. A recording asked for two pictures after
// that key picture begins with it: every picture the camera sent from it on lies in the file at its
// time, with its sound.
TEST_F(PavexaCameraTime, ARecordingAskedForAfterAKeyPictureBeginsWithIt)
{
    constexpr double kPictureS = 3;
    constexpr double kAskedAtS = 7.5;
    constexpr double kStopAtS = 19.5;
    alsa.use(AlsaTestConfig::defaultPlayback("/dev/null"));
    simcam::CameraConfig config = smallCamera("slow");
    config.events = false;
    config.syncMarks = true;
    config.video = simcam::VideoCodec::H264;
    config.audio = simcam::AudioCodec::Pcmu;
    config.fps = 1 / kPictureS;
    config.keyIntervalS = 75;
    std::string error;
    ASSERT_TRUE(server.addCamera(config, error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_NO_FATAL_FAILURE(playInBothFormats(0, server.url("slow")));
    ASSERT_TRUE(processEventsUntil([&] { return streamSeconds() >= kAskedAtS; }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(recordOnceEachPlays());
    ASSERT_TRUE(processEventsUntil([&] { return streamSeconds() >= kStopAtS; }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(stopAndWaitForFiles());

    for (const Recording& recording : recordings) {
        const std::string path = recordedFile(recording);
        SCOPED_TRACE(path);
        const RecordingReport report = examineRecording(path);
        expectPlayedAndEndingTogether(report, kEndsApartS);
        // Every picture is marked: it was taken on a whole second.
        std::vector<double> marksMs;
        for (const DecodedPicture& picture : report.pictures)
            marksMs.push_back(picture.atMs);
        const std::map<double, double> marks = marksBySecond(marksMs, kStopAtS, kPictureS);
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.begin()->first, kPictureS) << "the file begins with the key picture sent at PLAY";
        EXPECT_EQ(report.pictures.size(), size_t(std::floor(kStopAtS / kPictureS))) << "pictures";
        EXPECT_LE(worst(placementErrorsMs(marks)), kPlacedWithinMs) << "a picture away from its time";
        const std::map<double, double> clicks = marksBySecond(report.clicksMs, kStopAtS, 1);
        EXPECT_LE(worst(apartMs(marks, clicks)), kPlacedWithinMs) << "the sound lies away from the pictures";
    }
}

} // namespace
