#include <gtest/gtest.h>
#include <map>

#include "libs/mp4/tests/encoded_video.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "libs/mp4/tests/sound_players.h"

#include "shared/lib_dvr/mp4_file_writer.h"
#include <cmath>
#include <numbers>

namespace lib_dvr {
namespace {

using mp4::testing::decodedVideoFrames;
using mp4::testing::probeStreams;
using mp4::testing::StreamFields;
using testsupport::runProgram;

constexpr int kFrames = 50;
constexpr uint32_t kFrameTicks = 3600; // 25 frames per second at 90 kHz
constexpr uint32_t kPayloadSamples = 160;

// A 440 Hz tone at 8 kHz in little-endian 16-bit payloads, as the recorder writes linear PCM.
std::vector<int16_t> tone(size_t samples)
{
    std::vector<int16_t> signal(samples);
    for (size_t i = 0; i < samples; ++i)
        signal[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 8000));
    return signal;
}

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
        const std::vector<int16_t> sound = tone(c.audio ? kFrames * 2 * kPayloadSamples : 0);
        const int16_t* next = sound.data();
        for (const auto& frame : frames) {
            ASSERT_TRUE(writer.writeVideo(c.encodingName, 90000, uint16_t(settings.width),
                                          uint16_t(settings.height), frame.data.data(),
                                          uint32_t(frame.data.size()), kFrameTicks));
            for (int i = 0; c.audio && i < 2; ++i, next += kPayloadSamples)
                ASSERT_TRUE(writer.writeAudio("X-RN-LE16", 8000, reinterpret_cast<const uint8_t*>(next),
                                              kPayloadSamples * 2, kPayloadSamples, 1));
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
        EXPECT_EQ(runProgram({"ffprobe", "-v", "error", file}).output, "");
        const auto decoded = runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.output, "");
        if (c.audio) {
            // Linear PCM plays as it was written in every player that is installed.
            EXPECT_EQ(mp4::testing::soundByFfmpeg(file).samples, sound);
            for (const auto& played :
                 {mp4::testing::soundByGStreamer(file), mp4::testing::soundByVlc(file, 1)}) {
                if (!played)
                    continue;
                EXPECT_EQ(played->complaints, "");
                EXPECT_EQ(played->samples, sound);
            }
        }
    }
}

} // namespace
} // namespace lib_dvr
