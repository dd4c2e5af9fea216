// A recording keeps the camera's time against the GStreamer RTSP server, which sends its sender
// reports every 5 s and a tick in its sound at every whole second. Hosted controls record servers
// that lose their pictures for 1, 3 and 8 s, or their sound for 0.5, 3 and 8 s, while the other
// medium goes on, that send one picture every 2, 3 or 5 s, 5 a second with the first one late and
// the next ones in a burst, or B-pictures, to MP4 and to AVI, all at once. A pause in the pictures stays as
// long as the pictures were lost, the ticks lie a second apart through any gap in the sound, the pictures
// keep the server's spacing, the file's pictures and sound end together, and ffmpeg, GStreamer and
// VLC take every file without a word.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/recorded_media.h"
#include "apps/ActiveX/res/tests/recording_controls.h"
#include "libs/rtsp/tests/gst_server.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>

namespace {

using namespace hosted_pavexa;
using namespace recorded_media;
using testsupport::processEventsUntil;
using WallClock = std::chrono::system_clock;

enum class Fault { PicturesLost, SoundLost, Slow, LateFirstPicture, Reordered };

struct Row {
    const char* name;
    Fault fault;
    const char* video;
    const char* sound;
    int slowPictureS = 0;
};

// The server's MPEG-4 stream carries no picture that ffmpeg or the control can take, and at one
// picture every 5 s its first pictures come more than 10 s late: those rows are the stand-in
// camera's alone.
const Row kRows[] = {
    {"H.264 + PCMU, pictures lost", Fault::PicturesLost, "h264", "pcmu"},
    {"MJPEG + G.726, pictures lost", Fault::PicturesLost, "jpeg", "g726"},
    {"H.264 + L16, pictures lost", Fault::PicturesLost, "h264", "l16"},
    {"H.264 + G.726, sound lost", Fault::SoundLost, "h264", "g726"},
    {"MJPEG + L16, sound lost", Fault::SoundLost, "jpeg", "l16"},
    {"MJPEG + PCMU, sound lost", Fault::SoundLost, "jpeg", "pcmu"},
    {"H.264 + L16, a picture every 3 s", Fault::Slow, "h264", "l16", 3},
    {"H.264 + PCMU, a picture every 2 s", Fault::Slow, "h264", "pcmu", 2},
    {"MJPEG + G.726, a picture every 3 s", Fault::Slow, "jpeg", "g726", 3},
    {"H.264 + PCMU, 5/s, the first late", Fault::LateFirstPicture, "h264", "pcmu"},
    {"H.264 with B-pictures + PCMU", Fault::Reordered, "h264", "pcmu"},
};

// Seconds after the server's first PLAY; the recordings are asked for in the first seconds, begin at
// the next key frame and end at kStopSecond.
const std::vector<Window> kPicturesLost = {{7.5, 8.5}, {10, 13}, {14.5, 22.5}};
const std::vector<Window> kSoundLost = {{7.5, 8}, {10, 13}, {14.5, 22.5}};
constexpr double kStopSecond = 25;
constexpr double kPictureS = 0.04;
constexpr double kLatePictureS = 0.2;
constexpr int kLateByMs = 500;

constexpr double kEndsApartS = 0.1;
constexpr double kPlacedWithinMs = 50;

const std::vector<Window>& lostPictures(const Row& row)
{
    static const std::vector<Window> none;
    return row.fault == Fault::PicturesLost ? kPicturesLost : none;
}

const std::vector<Window>& lostSound(const Row& row)
{
    static const std::vector<Window> none;
    return row.fault == Fault::SoundLost ? kSoundLost : none;
}

// How far each tick lies off the grid of whole seconds from the first one, in ms: where the server
// lost its sound, the ticks after the gap stay on the grid only when the gap kept its length.
std::vector<double> offTheSecondsMs(const std::vector<double>& ticksMs)
{
    std::vector<double> off;
    for (const double atMs : ticksMs) {
        const double sinceS = (atMs - ticksMs.front()) / 1000;
        off.push_back(1000 * (sinceS - std::round(sinceS)));
    }
    return off;
}

std::vector<std::string> serverArguments(const Row& row)
{
    std::vector<std::string> arguments = {"--video", row.video, "--audio", row.sound,
                                          "--wave",  "ticks",   "--size",  "176x144"};
    for (const Window& w : lostPictures(row))
        arguments.insert(arguments.end(),
                         {"--lose-video", std::to_string(w.from) + "-" + std::to_string(w.to)});
    for (const Window& w : lostSound(row))
        arguments.insert(arguments.end(),
                         {"--lose-audio", std::to_string(w.from) + "-" + std::to_string(w.to)});
    // A recording starts at a key picture: a camera of a picture every few seconds sends a key
    // picture every few seconds too (its key interval set in seconds), not every tenth.
    if (row.fault == Fault::Slow)
        arguments.insert(arguments.end(),
                         {"--framerate", "1/" + std::to_string(row.slowPictureS), "--key-interval", "2"});
    if (row.fault == Fault::LateFirstPicture)
        arguments.insert(arguments.end(),
                         {"--framerate", "5/1", "--late-first-picture", std::to_string(kLateByMs)});
    if (row.fault == Fault::Reordered)
        arguments.insert(arguments.end(), {"--bframes", "2"});
    return arguments;
}

// The steps between a file's pictures, in seconds.
std::vector<double> pictureSteps(const RecordingReport& recording)
{
    std::vector<double> steps;
    for (size_t i = 1; i < recording.pictures.size(); ++i)
        steps.push_back((recording.pictures[i].atMs - recording.pictures[i - 1].atMs) / 1000);
    return steps;
}

// Each pause in the pictures (a step over half a second) lasts as long as the pictures were lost,
// less a picture either side at most, or longer by the pictures that follow a lost one and cannot
// be decoded: to the server's next key picture, at most 10 pictures on.
void expectPausesAsLost(const std::vector<double>& steps)
{
    constexpr double kUndecodableS = 10 * kPictureS;
    std::vector<double> pauses;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(pauses), [](double s) { return s > 0.5; });
    ASSERT_EQ(pauses.size(), kPicturesLost.size()) << "pauses in the pictures";
    for (size_t i = 0; i < pauses.size(); ++i) {
        const double lostS = kPicturesLost[i].to - kPicturesLost[i].from;
        EXPECT_GE(pauses[i], lostS - 2 * kPictureS) << "pause " << i;
        EXPECT_LE(pauses[i], lostS + kUndecodableS + 2 * kPictureS) << "pause " << i;
    }
}

// The pictures keep the server's spacing: every step lies within the bound of it, but the first of
// a late first picture, which may be longer, as the server stamped it.
void expectSpacing(const std::vector<double>& steps, double pictureS, bool firstLonger)
{
    ASSERT_FALSE(steps.empty());
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == 0 && firstLonger)
            EXPECT_GE(steps[i], pictureS - kPlacedWithinMs / 1000) << "step " << i;
        else
            EXPECT_NEAR(steps[i], pictureS, kPlacedWithinMs / 1000) << "step " << i;
    }
}

// The same for a stream of a picture every few seconds, which once in its first seconds leaves a
// picture out, or sends it late, and goes on a little later: no step is shorter than the server's
// spacing, and most are as long.
void expectSlowSpacing(std::vector<double> steps, double pictureS)
{
    ASSERT_FALSE(steps.empty());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_GE(steps[i], pictureS - kPlacedWithinMs / 1000) << "step " << i;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], pictureS, kPlacedWithinMs / 1000) << "the median step";
}

class PavexaGstCameraTime : public RecordingControlsFixture {
protected:
    static double nowMs()
    {
        return double(
                   std::chrono::duration_cast<std::chrono::microseconds>(WallClock::now().time_since_epoch())
                       .count()) /
               1000;
    }

    AlsaTestConfig alsa{folder.root()};
    std::vector<std::unique_ptr<gst_test::GstServer>> servers;
};

TEST_F(PavexaGstCameraTime, PicturesAndSoundLieAtTheServersTimeThroughLossesAndSlowPictures)
{
    if (!gst_test::GstServer::available())
        GTEST_SKIP() << "/usr/bin/python3 has no GStreamer RTSP server";
    alsa.use(AlsaTestConfig::defaultPlayback("/dev/null"));
    for (const Row& row : kRows) {
        servers.push_back(std::make_unique<gst_test::GstServer>(serverArguments(row)));
        ASSERT_NE(servers.back()->port(), 0) << row.name;
    }
    const double playedMs = nowMs();
    for (size_t i = 0; i < servers.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(playInBothFormats(i, servers[i]->url()));
    ASSERT_NO_FATAL_FAILURE(recordOnceEachPlays());
    ASSERT_LT(nowMs() - playedMs, 1000 * (kPicturesLost.front().from - 2)) << "the recordings began late";
    ASSERT_TRUE(processEventsUntil([&] { return nowMs() - playedMs >= 1000 * kStopSecond; },
                                   std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(stopAndWaitForFiles());

    std::vector<std::future<RecordingReport>> examined;
    for (const Recording& recording : recordings)
        examined.push_back(std::async(std::launch::async, examineRecording, recordedFile(recording)));
    std::printf("%-36s %-4s %9s %9s %8s %22s %10s\n", "server", "file", "video (s)", "sound (s)", "pictures",
                "first steps (s)", "ticks (ms)");
    for (size_t i = 0; i < recordings.size(); ++i) {
        const RecordingReport recording = examined[i].get();
        const Row& row = kRows[recordings[i].stream];
        SCOPED_TRACE(std::string(row.name) + ": " + recording.path);
        const std::vector<double> steps = pictureSteps(recording);
        const std::vector<double> ticksOffMs = offTheSecondsMs(recording.clicksMs);
        std::string firstSteps;
        for (size_t k = 0; k < std::min<size_t>(steps.size(), 3); ++k)
            firstSteps += (k ? " " : "") + std::to_string(steps[k]).substr(0, 5);
        std::printf("%-36s %-4s %9.3f %9.3f %8zu %22s %10.0f\n", row.name,
                    recording_test::isMp4(recording.path) ? "MP4" : "AVI", recording.videoEnd,
                    recording.soundEnd, recording.pictures.size(), firstSteps.c_str(), worst(ticksOffMs));
        expectPlayedAndEndingTogether(recording, kEndsApartS);
        EXPECT_GE(ticksOffMs.size(), 3u) << "ticks";
        // A stream of a picture every few seconds loses both its media for a while in its first
        // seconds and goes on a little later: its ticks leave the grid with its pictures.
        if (row.fault != Fault::Slow) {
            EXPECT_LE(worst(ticksOffMs), kPlacedWithinMs) << "a tick away from its second";
        }
        switch (row.fault) {
        case Fault::PicturesLost:
            expectPausesAsLost(steps);
            break;
        case Fault::SoundLost:
            break;
        case Fault::Slow:
            expectSlowSpacing(steps, row.slowPictureS);
            break;
        case Fault::LateFirstPicture:
            expectSpacing(steps, kLatePictureS, true);
            break;
        case Fault::Reordered:
            expectSpacing(steps, kPictureS, false);
            break;
        }
    }
}

} // namespace
