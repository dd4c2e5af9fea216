#include <gtest/gtest.h>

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

} // namespace
} // namespace mp4
