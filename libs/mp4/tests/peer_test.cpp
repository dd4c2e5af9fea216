#include <gtest/gtest.h>

#include <sstream>

#include "libs/mp4/optimize.h"
#include "libs/mp4/tests/encoded_video.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "libs/mp4/writer.h"

namespace mp4 {
namespace {

// The large-file layout (co64, 64-bit "mdat" and version 1 headers), reached by lowering the
// 32-bit limit, and the same file with its movie moved to the front, both play elsewhere.
TEST(PeerCheck, LargeFileLayoutPlaysElsewhere)
{
    testing::EncoderSettings settings;
    settings.encoder = "mpeg4";
    settings.frames = 30;
    const auto frames = testing::encodeVideo(settings);
    ASSERT_EQ(frames.size(), 30u);

    TempFolder folder;
    const std::string file = folder.path("large.mp4");
    Writer writer(16 * 1024);
    ASSERT_TRUE(writer.create(file));
    const TrackFormat format{.sampleEntry = fourcc("mp4v"),
                             .objectType = 0x20,
                             .timeScale = 90000,
                             .width = uint16_t(settings.width),
                             .height = uint16_t(settings.height)};
    const uint32_t track = writer.addTrack(format);
    const TrackFormat events{.kind = MediaKind::Systems,
                             .handler = fourcc("EVET"),
                             .sampleEntry = fourcc("mp4s"),
                             .objectType = 0xFF};
    const uint32_t eventTrack = writer.addTrack(events);
    const std::vector<uint8_t> record(336, 0x54);
    // Event samples between the frames start new chunks, so chunks lie beyond the limit.
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(writer.writeSample(track, frames[i].data, 3600, frames[i].key));
        if (i % 5 == 4) {
            ASSERT_TRUE(writer.writeSample(eventTrack, record, 0, true));
        }
    }
    ASSERT_TRUE(writer.close());
    ASSERT_TRUE(testing::boxAt(testing::fileBytes(file), {"moov", "trak", "mdia", "minf", "stbl", "co64"}));

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written" : "movie in front");
        if (pass == 1) {
            ASSERT_TRUE(moveMovieToFront(file));
        }
        EXPECT_EQ(::testsupport::runProgram({"ffprobe", "-v", "error", file}).output, "");
        const auto streams = testing::probeStreams(file);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].at("nb_read_packets"), "30");
        EXPECT_EQ(streams[0].at("duration"), "1.200000");
        EXPECT_EQ(streams[1].at("codec_type"), "data");
        EXPECT_EQ(streams[1].at("nb_read_packets"), "6");
        EXPECT_EQ(testing::decodedVideoFrames(file), 30);
    }
}

// Pictures sent out of their order (MPEG-4 B-VOPs) keep their decoding order and their
// presentation times: the samples lie in decoding order with composition offsets, and the track's
// presentation starts at time 0 like that of a track without them.
TEST(PeerCheck, ReorderedPicturesArePresentedAtTheirTimesFromTimeZero)
{
    constexpr uint64_t kTicks = 3600; // a picture at 25 a second, 90 kHz
    testing::EncoderSettings settings;
    settings.encoder = "mpeg4";
    settings.frames = 30;
    settings.bFrames = 2;
    const auto frames = testing::encodeVideo(settings);
    ASSERT_EQ(frames.size(), 30u);
    ASSERT_LT(frames[1].dts, frames[1].pts) << "the encoder sent its pictures in their order";

    TempFolder folder;
    const std::string file = folder.path("reordered.mp4");
    Writer writer;
    ASSERT_TRUE(writer.create(file));
    const uint32_t track = writer.addTrack({.sampleEntry = fourcc("mp4v"),
                                            .objectType = 0x20,
                                            .timeScale = 90000,
                                            .width = uint16_t(settings.width),
                                            .height = uint16_t(settings.height)});
    for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t next = i + 1 < frames.size() ? frames[i + 1].dts : frames[i].dts + 1;
        ASSERT_TRUE(writer.writeSample(track, frames[i].data, uint64_t(next - frames[i].dts) * kTicks,
                                       frames[i].key, uint64_t(frames[i].pts - frames[i].dts) * kTicks));
    }
    ASSERT_TRUE(writer.close());

    EXPECT_EQ(::testsupport::runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}).output, "");
    const auto probe = ::testsupport::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file});
    std::vector<double> shown;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);)
        shown.push_back(std::stod(line));
    ASSERT_EQ(shown.size(), frames.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i], 0.04 * double(i), 0.0005) << "picture " << i;
}

// A picture that lasts longer than 32 bits of 90 kHz ticks (a camera silent for 14 hours within one
// file) keeps its whole duration, and the pictures after it their times.
TEST(PeerCheck, APictureLongerThan32BitsOfTicksKeepsItsDuration)
{
    testing::EncoderSettings settings;
    settings.encoder = "mjpeg";
    settings.frames = 3;
    const auto frames = testing::encodeVideo(settings);
    ASSERT_EQ(frames.size(), 3u);
    constexpr uint64_t kFourteenHours = uint64_t{14} * 3600 * 90000;
    const uint64_t durations[] = {3600, kFourteenHours, 3600};

    TempFolder folder;
    const std::string file = folder.path("long.mp4");
    Writer writer;
    ASSERT_TRUE(writer.create(file));
    const uint32_t track = writer.addTrack(
        {.sampleEntry = fourcc("mp4v"), .objectType = 0x6C, .timeScale = 90000, .width = 320, .height = 240});
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(writer.writeSample(track, frames[i].data, durations[i], true));
    ASSERT_TRUE(writer.close());

    EXPECT_EQ(::testsupport::runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}).output, "");
    const auto probe = ::testsupport::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file});
    std::vector<double> starts;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);)
        starts.push_back(std::stod(line));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[1], 0.04, 0.001);
    EXPECT_NEAR(starts[2], 0.04 + 14 * 3600, 0.001);
    EXPECT_NEAR(std::stod(testing::probeStreams(file).at(0).at("duration")), 0.08 + 14 * 3600, 0.001);
}

} // namespace
} // namespace mp4
