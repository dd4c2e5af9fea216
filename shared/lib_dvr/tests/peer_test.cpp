#include <gtest/gtest.h>
#include <map>

#include "libs/mp4/tests/encoded_video.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace lib_dvr {
namespace {

using mp4::testing::decodedVideoFrames;
using mp4::testing::probeStreams;
using mp4::testing::StreamFields;
using testsupport::runProgram;

constexpr int kFrames = 50;
constexpr uint32_t kFrameTicks = 3600; // 25 frames per second at 90 kHz

TEST(PeerCheck, EncodedStreamsWrittenThroughTheWriterPlayElsewhere)
{
    struct Case {
        const char* encoder;
        const char* encodingName;
        bool audio;
    };
    const Case cases[] = {
        {"mpeg4", "MP4V-ES", false}, {"mjpeg", "JPEG", false}, {"libx264", "H264", false},
        {"mpeg4", "MP4V-ES", true},  {"mjpeg", "JPEG", true},  {"libx264", "H264", true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + (c.audio ? " with audio" : ""));
        mp4::testing::EncoderSettings settings;
        settings.encoder = c.encoder;
        settings.frames = kFrames;
        const auto frames = mp4::testing::encodeVideo(settings);
        ASSERT_EQ(frames.size(), size_t(kFrames));

        const std::string file = folder.path(std::string(c.encoder) + (c.audio ? "-audio" : "") + ".mp4");
        MP4FileWriter writer;
        ASSERT_TRUE(writer.open(file.c_str()));
        const std::vector<uint8_t> record(336, 0x54);
        ASSERT_TRUE(writer.writeEvent("EVET", record.data(), uint32_t(record.size())));
        const std::vector<uint8_t> payload(160, 0xD5);
        for (const auto& frame : frames) {
            ASSERT_TRUE(writer.writeVideo(c.encodingName, 90000, uint16_t(settings.width),
                                          uint16_t(settings.height), frame.data.data(),
                                          uint32_t(frame.data.size()), kFrameTicks));
            for (int i = 0; c.audio && i < 2; ++i)
                ASSERT_TRUE(
                    writer.writeAudio("PCMU", 8000, payload.data(), uint32_t(payload.size()), 160, 1));
        }
        ASSERT_TRUE(writer.writeEvent("EVET", record.data(), uint32_t(record.size())));
        ASSERT_TRUE(writer.close(false));

        const auto streams = probeStreams(file);
        ASSERT_EQ(streams.size(), c.audio ? 3u : 2u);
        std::map<std::string, StreamFields> byType;
        for (const auto& stream : streams)
            byType[stream.at("codec_type")] = stream;
        EXPECT_EQ(byType["video"]["nb_read_packets"], std::to_string(kFrames));
        EXPECT_EQ(byType["video"]["duration"], "2.000000");
        EXPECT_EQ(byType["data"]["nb_read_packets"], "2");
        if (c.audio) {
            EXPECT_EQ(byType["audio"]["nb_read_packets"], std::to_string(kFrames * 2));
            EXPECT_EQ(byType["audio"]["duration"], "2.000000");
        }
        EXPECT_EQ(decodedVideoFrames(file), kFrames);
        // Other programs take the private audio object types for AAC and complain when they
        // decode them, so only recordings without audio must pass without a word.
        if (!c.audio) {
            EXPECT_EQ(runProgram({"ffprobe", "-v", "error", file}).output, "");
            const auto decoded = runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
            EXPECT_EQ(decoded.exitCode, 0);
            EXPECT_EQ(decoded.output, "");
        }
    }
}

} // namespace
} // namespace lib_dvr
