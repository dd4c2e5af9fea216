/*
 * Writes small AVI files through AviWriter and reads them back with riff_test::parseAvi to check
 * chunk ids, key flags, payloads and header fields. Two payload sizes are odd (101 and 161), so
 * chunks that need padding to an even length are covered. Payload bytes step by 7, so a shifted or
 * truncated chunk does not compare equal. A second test checks that an existing file is left alone
 * and that a video-only file has one stream.
 */
#include "platform/media/avi_writer.h"

#include "platform/base/files.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/riff_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::media::AviAudioFormat;
using platform::media::AviVideoFormat;
using platform::media::AviWriter;

// Returns the whole file as bytes, or an empty vector when it cannot be read.
std::vector<uint8_t> bytesOf(const std::string& path)
{
    const std::optional<std::string> text = readFile(path);
    return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>();
}

std::vector<uint8_t> payload(size_t size, uint8_t first)
{
    std::vector<uint8_t> data(size);
    // Byte i is first + 7i modulo 256, so a first byte of 1 gives 1, 8, 15, and so on.
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(first + i * 7);
    return data;
}

TEST(AviWriterTest, ChunksPaddingIndexAndHeadersReadBack)
{
    TempFolder folder;
    const std::string path = folder.path("clip.avi");
    const AviVideoFormat video{
        .fourcc = 0x34363248 /* H264 */, .framesPerSecond = 25, .width = 320, .height = 240};
    const AviAudioFormat alaw{.formatTag = 6,
                              .channels = 1,
                              .samplesPerSecond = 8000,
                              .averageBytesPerSecond = 8000,
                              .blockAlign = 1,
                              .bitsPerSample = 8};
    AviWriter writer;
    ASSERT_TRUE(writer.create(path, video, alaw));
    EXPECT_TRUE(platform::fs::isBeingWritten(path));
    ASSERT_TRUE(writer.writeVideo(payload(101, 1), true));
    ASSERT_TRUE(writer.writeAudio(payload(160, 2)));
    ASSERT_TRUE(writer.writeVideo(payload(50, 3), false));
    ASSERT_TRUE(writer.writeAudio(payload(161, 4)));
    // The timing given at close ends up in the header as 40000 microseconds per frame, scale
    // 1000000 and rate 25000000. The 640 x 480 given here replaces the 320 x 240 given to create.
    ASSERT_TRUE(writer.close(platform::media::AviFrameTiming{40000, 1000000, 25000000}, 640, 480));
    EXPECT_FALSE(platform::fs::isBeingWritten(path));

    const riff_test::AviFile avi = riff_test::parseAvi(bytesOf(path));
    ASSERT_EQ(avi.error, "");
    EXPECT_EQ(avi.microsecondsPerFrame, 40000u);
    EXPECT_EQ(avi.videoScale, 1000000u);
    EXPECT_EQ(avi.videoRate, 25000000u);
    EXPECT_EQ(avi.totalFrames, 2u);
    EXPECT_EQ(avi.videoLength, 2u);
    EXPECT_EQ(avi.streams, 2u);
    EXPECT_EQ(avi.width, 640u) << "the size known at the close wins";
    EXPECT_EQ(avi.videoHandler, "H264");
    EXPECT_EQ(avi.compression, "H264");
    ASSERT_TRUE(avi.hasAudio);
    EXPECT_EQ(avi.formatTag, 6);
    EXPECT_EQ(avi.audioScale, 1u);
    EXPECT_EQ(avi.audioRate, 8000u);
    // Audio length counts samples. With block align 1, 160 + 161 bytes of 8-bit mono make 321.
    EXPECT_EQ(avi.audioLength, 321u);
    ASSERT_EQ(avi.chunks.size(), 4u);
    const char* ids[] = {"00dc", "01wb", "00dc", "01wb"};
    // Every audio chunk is flagged as key; video chunks carry the flag passed to writeVideo.
    const bool keys[] = {true, true, false, true};
    const size_t sizes[] = {101, 160, 50, 161};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(avi.chunks[i].id, ids[i]) << i;
        EXPECT_EQ(avi.chunks[i].key, keys[i]) << i;
        // payload(size, i + 1) rebuilds what was written, since the writes used first bytes 1 to 4
        // in this order.
        EXPECT_EQ(avi.data(avi.chunks[i]), payload(sizes[i], uint8_t(i + 1))) << i;
    }
}

TEST(AviWriterTest, AFileIsOnlyEverCreatedNew)
{
    TempFolder folder;
    const std::string path = folder.path("taken.avi");
    writeFile(path, "older");
    AviWriter writer;
    // create fails on an existing file. The writer then refuses writes and leaves the file's
    // content untouched.
    EXPECT_FALSE(writer.create(path, {}, std::nullopt));
    EXPECT_FALSE(writer.writeVideo(payload(10, 1), true));
    EXPECT_EQ(readFile(path), "older");

    const std::string fresh = folder.path("video-only.avi");
    // The same writer object can create again after the failure.
    ASSERT_TRUE(
        writer.create(fresh, AviVideoFormat{.fourcc = 0x47504A4D, .framesPerSecond = 10}, std::nullopt));
    EXPECT_FALSE(writer.writeAudio(payload(10, 1))) << "no audio stream";
    ASSERT_TRUE(writer.writeVideo(payload(10, 1), true));
    ASSERT_TRUE(writer.close());
    const riff_test::AviFile avi = riff_test::parseAvi(bytesOf(fresh));
    ASSERT_EQ(avi.error, "");
    EXPECT_EQ(avi.streams, 1u);
    EXPECT_FALSE(avi.hasAudio);
    // With no timing given at close, 10 frames per second becomes 100000 microseconds per frame
    // and a rate of 10.
    EXPECT_EQ(avi.microsecondsPerFrame, 100000u);
    EXPECT_EQ(avi.videoRate, 10u);
}

} // namespace
