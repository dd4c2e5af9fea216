/*
 * Checks parseCommandLine, which turns argument words plus a separately passed password into
 * server settings, camera configurations and finder settings, or returns empty and fills the error
 * string. Each test splits one string into argument words, parses them, and compares the result
 * field by field, including the defaults of options left out. The last test feeds a long table of
 * malformed arguments and expects every one to be refused with a message. The finder test also
 * hands the parsed finder settings to FinderResponder to see how addresses, names and MACs are
 * handed out.
 */
#include "tools/simcam/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

namespace simcam {
namespace {

// Splits on any run of whitespace with stream extraction, so an empty or all-blank string gives an
// empty vector and a leading space adds no empty word.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

// The password comes from parseCommandLine's second argument, not from the --auth word, which
// names only the mode and the user; options a camera leaves out are checked against their defaults
// on the first two cameras.
TEST(SimcamCommandLineTest, ReadsCamerasAuthenticationAndFaults)
{
    std::string error;
    // A camera is path:video codec, then an optional audio codec and options separated by colons;
    // the audio codec may also follow the options, as cam3's L16 does.
    const auto line = parseCommandLine(
        words("--port 8554 --http-port 8080 --camera cam1:H264:PCMU:events:slices=8:size=1280x720:sdp-sets "
              "--camera "
              "cam2:jpeg:G722:g722=56000:marks:fps=1/3:bframes=0:sound-ppm=-1000 --camera "
              "cam3:MP4V-ES:bframes=3:"
              "sound-ppm=+250:L16 "
              "--auth cam2:digest:admin --fault cam1:stop-sending@2-4 --fault cam2:refuse-play "
              "--fault cam2:lose-audio@4.5-5 --fault cam2:lose-video@6-14"),
        "pw", error);
    // ASSERT stops the test here, so an empty result is never dereferenced below.
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(line->server.port, 8554);
    EXPECT_EQ(line->httpPort, 8080);
    ASSERT_EQ(line->cameras.size(), 3u);
    const CameraConfig& first = line->cameras[0];
    EXPECT_EQ(first.path, "cam1");
    EXPECT_EQ(first.video, VideoCodec::H264);
    EXPECT_EQ(first.audio, AudioCodec::Pcmu);
    EXPECT_TRUE(first.events);
    EXPECT_EQ(first.slices, 8);
    EXPECT_EQ(first.width, 1280);
    EXPECT_EQ(first.height, 720);
    EXPECT_TRUE(first.parameterSetsInSdpOnly);
    // Defaults for the options cam1 leaves out: 25 fps, no B-frames, no sound clock drift, no sync
    // marks and no authentication.
    EXPECT_EQ(first.fps, 25);
    EXPECT_EQ(first.bFrames, 0);
    EXPECT_EQ(first.soundClockPpm, 0);
    // Turning on events is expected to give the camera a non-empty event script.
    EXPECT_FALSE(first.eventScript.empty());
    EXPECT_FALSE(first.syncMarks);
    EXPECT_EQ(first.auth, AuthMode::None);
    ASSERT_EQ(first.faultScript.size(), 1u);
    EXPECT_EQ(first.faultScript[0].fault, Fault::StopSending);
    // Fault times are written in seconds and stored in milliseconds: "@2-4" becomes atMs 2000 and
    // offMs 4000.
    EXPECT_EQ(first.faultScript[0].atMs, 2000);
    EXPECT_EQ(first.faultScript[0].offMs, 4000);

    const CameraConfig& second = line->cameras[1];
    EXPECT_EQ(second.video, VideoCodec::Jpeg);
    EXPECT_EQ(second.audio, AudioCodec::G722);
    EXPECT_EQ(second.g722Bitrate, 56000);
    EXPECT_TRUE(second.syncMarks);
    // "fps=1/3" is read as a fraction; EXPECT_DOUBLE_EQ allows for the rounding of one third.
    EXPECT_DOUBLE_EQ(second.fps, 1.0 / 3);
    EXPECT_EQ(second.slices, 1);
    // A camera without size= gets 640x480, and without slices= gets one slice.
    EXPECT_EQ(second.width, 640);
    EXPECT_EQ(second.height, 480);
    EXPECT_FALSE(second.events);
    EXPECT_FALSE(second.parameterSetsInSdpOnly);
    EXPECT_EQ(second.auth, AuthMode::Digest);
    EXPECT_EQ(second.user, "admin");
    EXPECT_EQ(second.password, "pw");
    ASSERT_EQ(second.faultScript.size(), 3u);
    // "refuse-play" has no "@", so it starts at 0 and has no end, leaving offMs empty.
    EXPECT_EQ(second.faultScript[0].atMs, 0);
    EXPECT_FALSE(second.faultScript[0].offMs.has_value());
    EXPECT_EQ(second.faultScript[1].fault, Fault::LoseAudio);
    // Fractional seconds are kept: "@4.5-5" gives 4500 and 5000 ms.
    EXPECT_EQ(second.faultScript[1].atMs, 4500);
    EXPECT_EQ(second.faultScript[1].offMs, 5000);
    EXPECT_EQ(second.faultScript[2].fault, Fault::LoseVideo);
    EXPECT_EQ(second.faultScript[2].atMs, 6000);
    EXPECT_EQ(second.faultScript[2].offMs, 14000);
    EXPECT_EQ(second.bFrames, 0);
    // sound-ppm takes a signed whole number, "-1000" here and "+250" on cam3.
    EXPECT_EQ(second.soundClockPpm, -1000);

    const CameraConfig& third = line->cameras[2];
    // The name "MP4V-ES" selects VideoCodec::Mpeg4.
    EXPECT_EQ(third.video, VideoCodec::Mpeg4);
    EXPECT_EQ(third.audio, AudioCodec::L16);
    EXPECT_EQ(third.bFrames, 3);
    EXPECT_EQ(third.soundClockPpm, 250);
}

TEST(SimcamCommandLineTest, ReadsTheSenderReportInterval)
{
    // The interval is written in seconds and stored in microseconds: no option gives 1 s =
    // 1000000, "0.5" gives 500000, and "+0.001" gives 1000, showing that a leading plus is
    // accepted.
    const std::pair<const char*, int64_t> cases[] = {
        {"", 1000000},
        {"--rtcp-interval 5", 5000000},
        {"--rtcp-interval 0.5", 500000},
        {"--rtcp-interval +0.001", 1000},
    };
    for (const auto& [arguments, intervalUs] : cases) {
        std::string error;
        // Every case adds a camera, because an argument list with neither a camera nor a finder is
        // refused.
        const auto line = parseCommandLine(words(std::string(arguments) + " --camera cam1:H264"), "", error);
        ASSERT_TRUE(line.has_value()) << arguments << ": " << error;
        EXPECT_EQ(line->server.senderReportIntervalUs, intervalUs) << arguments;
    }
}

TEST(SimcamCommandLineTest, ReadsClockSteps)
{
    std::string error;
    // Clock steps are written as --fault but land in clockStepScript, never in faultScript; the
    // name is matched without regard to case, the step is in seconds stored as microseconds (-1.5
    // gives -1500000), and "@2" gives atMs 2000 while a step without "@" starts at 0.
    const auto line = parseCommandLine(words("--camera cam1:H264 --fault cam1:rtp-step=-1.5@2 "
                                             "--fault cam1:CLOCK-STEP=+0.3 --fault cam1:rtp-step=10"),
                                       "", error);
    ASSERT_TRUE(line.has_value()) << error;
    const auto& steps = line->cameras[0].clockStepScript;
    ASSERT_EQ(steps.size(), 3u);
    const std::tuple<ClockStep, int64_t, int64_t> expected[] = {
        {ClockStep::RtpTimestamps, -1500000, 2000},
        {ClockStep::WholeClock, 300000, 0},
        {ClockStep::RtpTimestamps, 10000000, 0},
    };
    // std::tie compares kind, step and start of each step at once, and the index is printed on a
    // mismatch.
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(std::tie(steps[i].kind, steps[i].stepUs, steps[i].atMs), expected[i]) << i;
    EXPECT_TRUE(line->cameras[0].faultScript.empty());
}

TEST(SimcamCommandLineTest, ReadsVideoDamage)
{
    std::string error;
    // Damage names ignore case; "@a-b" gives start and end in ms and "/n" a repeat period in ms,
    // so "Lose-Key-Frame@5-12/1" is 5000 to 12000 every 1000, "garbage/30" starts at 0 and repeats
    // every 30000, and an entry without "/" has everyMs 0.
    const auto line = parseCommandLine(words("--camera cam1:H264 --damage cam1:flip-bytes@3 "
                                             "--damage cam1:Lose-Key-Frame@5-12/1 --damage cam1:garbage/30 "
                                             "--damage cam1:truncate@2-4"),
                                       "", error);
    ASSERT_TRUE(line.has_value()) << error;
    const auto& script = line->cameras[0].damageScript;
    ASSERT_EQ(script.size(), 4u);
    const std::tuple<VideoDamage, int64_t, std::optional<int64_t>, int64_t> expected[] = {
        {VideoDamage::FlipBytes, 3000, std::nullopt, 0},
        {VideoDamage::LoseKeyFrame, 5000, 12000, 1000},
        {VideoDamage::Garbage, 0, std::nullopt, 30000},
        {VideoDamage::Truncate, 2000, 4000, 0},
    };
    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ(std::tie(script[i].kind, script[i].atMs, script[i].offMs, script[i].everyMs), expected[i])
            << i;
}

TEST(SimcamCommandLineTest, ReadsTheIpFinderCamerasAlone)
{
    std::string error;
    // A finder-only command line is accepted without any camera; "spread:400" gives the Spread
    // fault with a 400 ms delay.
    const auto line = parseCommandLine(
        words("--finder 3 --finder-address 10.0.0.9,10.0.0.255 --finder-name Gate --finder-fault spread:400"),
        "", error);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_TRUE(line->cameras.empty());
    EXPECT_EQ(line->finder.cameras, 3);
    EXPECT_EQ(line->finder.namePrefix, "Gate");
    EXPECT_EQ(line->finder.fault, FinderFault::Spread);
    EXPECT_EQ(line->finder.delayMs, 400);

    // Later cameras count up from the last address given, across octets.
    FinderResponder responder(line->finder);
    const auto cameras = responder.cameras();
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].address, (std::array<uint8_t, 4>{10, 0, 0, 9}));
    EXPECT_EQ(cameras[1].address, (std::array<uint8_t, 4>{10, 0, 0, 255}));
    EXPECT_EQ(cameras[2].address, (std::array<uint8_t, 4>{10, 0, 1, 0}));
    EXPECT_EQ(cameras[2].name, "Gate3");
    EXPECT_NE(cameras[1].mac, cameras[2].mac);
}

TEST(SimcamCommandLineTest, RefusesBadArguments)
{
    struct Case {
        const char* arguments;
        const char* password;
    };
    // Every entry must fail with a non-empty error. Among them: digest auth with an empty
    // password, a sign other than "+" before fault times even though sound-ppm and rtcp-interval
    // accept "+", fps 0.1 although 1/3 passes, slices or bframes on JPEG, sound-ppm on a camera
    // without audio, a clock step with a time range, a repeat period of 0, and an interval of
    // 0.0001 s although 0.001 s passes.
    const Case cases[] = {
        {"", "pw"},
        {"--camera cam1:VP8", "pw"},
        {"--camera cam1", "pw"},
        {"--camera cam1:H264:PCMU:PCMA", "pw"},
        {"--camera cam1:H264:G722:g722=32000", "pw"},
        {"--camera cam1:H264:slices=0", "pw"},
        {"--camera cam1:H264:slices=33", "pw"},
        {"--camera cam1:JPEG:slices=4", "pw"},
        {"--camera cam1:H264:size=1282x720", "pw"},
        {"--camera cam1:H264:size=640x722", "pw"},
        {"--camera cam1:H264:size=63x48", "pw"},
        {"--camera cam1:H264:size=640", "pw"},
        {"--camera cam1:H264:size=640x480x2", "pw"},
        {"--camera cam1:H264:fps=0.1", "pw"},
        {"--camera cam1:H264:fps=61", "pw"},
        {"--camera cam1:H264:fps=1/0", "pw"},
        {"--camera cam1:H264:fps=x", "pw"},
        {"--camera cam1:H264:fps=", "pw"},
        {"--camera cam1:H264:fps=nan", "pw"},
        {"--camera cam1:H264:bframes=4", "pw"},
        {"--camera cam1:H264:bframes=-1", "pw"},
        {"--camera cam1:H264:bframes=", "pw"},
        {"--camera cam1:JPEG:bframes=1", "pw"},
        {"--camera cam1:H263-1998:bframes=2", "pw"},
        {"--camera cam1:H264:sound-ppm=100", "pw"},
        {"--camera cam1:H264:PCMU:sound-ppm=100001", "pw"},
        {"--camera cam1:H264:PCMU:sound-ppm=-100001", "pw"},
        {"--camera cam1:H264:PCMU:sound-ppm=+-5", "pw"},
        {"--camera cam1:H264:PCMU:sound-ppm=1.5", "pw"},
        {"--camera cam1:H264:PCMU:sound-ppm=", "pw"},
        {"--port 70000 --camera cam1:H264", "pw"},
        {"--camera cam1:H264 --auth cam1:digest:admin", ""},
        {"--camera cam1:H264 --auth cam1:plain:admin", "pw"},
        {"--camera cam1:H264 --fault cam9:refuse-play", "pw"},
        {"--camera cam1:H264 --fault cam1:explode", "pw"},
        {"--camera cam1:H264 --fault cam1:stop-sending@5-3", "pw"},
        {"--camera cam1:H264 --fault cam1:lose-video@-1-3", "pw"},
        {"--camera cam1:H264 --fault cam1:lose-video@+1-3", "pw"},
        {"--camera cam1:H264 --fault cam1:lose-video@1-1", "pw"},
        {"--camera cam1:H264 --fault cam1:lose-video@1-x", "pw"},
        {"--camera cam1:H264 --port", "pw"},
        {"--camera cam1:H264 --http-port x", "pw"},
        {"--camera cam1:H264 --fault cam1:rtp-step", "pw"},
        {"--camera cam1:H264 --fault cam1:rtp-step=", "pw"},
        {"--camera cam1:H264 --fault cam1:rtp-step=x", "pw"},
        {"--camera cam1:H264 --fault cam1:rtp-step=0", "pw"},
        {"--camera cam1:H264 --fault cam1:clock-step=1.5s", "pw"},
        {"--camera cam1:H264 --fault cam1:clock-step=86401", "pw"},
        {"--camera cam1:H264 --fault cam1:clock-step=-inf", "pw"},
        {"--camera cam1:H264 --fault cam1:rtp-step=1@2-4", "pw"},
        {"--camera cam1:H264 --damage cam1:melt", "pw"},
        {"--camera cam1:H264 --damage cam9:truncate", "pw"},
        {"--camera cam1:H264 --damage cam1:truncate/0", "pw"},
        {"--camera cam1:H264 --damage cam1:truncate@9-5/1", "pw"},
        {"--camera cam1:H264 --rtcp-interval 0", "pw"},
        {"--camera cam1:H264 --rtcp-interval -5", "pw"},
        {"--camera cam1:H264 --rtcp-interval 0.0001", "pw"},
        {"--camera cam1:H264 --rtcp-interval 3601", "pw"},
        {"--camera cam1:H264 --rtcp-interval 5s", "pw"},
        {"--camera cam1:H264 --rtcp-interval +-5", "pw"},
        {"--camera cam1:H264 --rtcp-interval nan", "pw"},
        {"--camera cam1:H264 --rtcp-interval inf", "pw"},
        {"--camera cam1:H264 --rtcp-interval", "pw"},
        {"--finder 0", "pw"},
        {"--finder 1001", "pw"},
        {"--finder 3 --finder-address 10.0.0.256", "pw"},
        {"--finder 3 --finder-address 10.0.0", "pw"},
        {"--finder 3 --finder-fault late", "pw"},
        {"--finder 3 --finder-fault spread:x", "pw"},
        {"--finder 3 --finder-fault twice:2", "pw"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseCommandLine(words(c.arguments), c.password, error).has_value()) << c.arguments;
        EXPECT_FALSE(error.empty()) << c.arguments;
    }
    // "--help" alone parses successfully without cameras or a password, and only sets the help
    // flag.
    std::string error;
    const auto help = parseCommandLine({"--help"}, "", error);
    ASSERT_TRUE(help.has_value());
    EXPECT_TRUE(help->help);
}

} // namespace
} // namespace simcam
