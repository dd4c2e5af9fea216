#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

#include "libs/mp4/tests/mp4_test_support.h"
#include "libs/mp4/tests/sparse_track_file.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace lib_dvr {
namespace {

using Bytes = std::vector<uint8_t>;

// A small recording with all three tracks.
Bytes validRecording(const std::string& path)
{
    MP4FileWriter writer;
    EXPECT_TRUE(writer.open(path.c_str()));
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    EXPECT_TRUE(writer.writeVideo("H264", 90000, 320, 240, sps.data(), uint32_t(sps.size()), 0));
    EXPECT_TRUE(writer.writeVideo("H264", 90000, 320, 240, pps.data(), uint32_t(pps.size()), 0));
    const Bytes event(336, 0x45);
    EXPECT_TRUE(writer.writeEvent("EVET", event.data(), uint32_t(event.size())));
    for (int i = 0; i < 12; ++i) {
        Bytes frame = {0, 0, 0, 1, uint8_t(i % 6 == 0 ? 0x65 : 0x41)};
        frame.resize(size_t(60 + i * 11), uint8_t(0x30 + i));
        EXPECT_TRUE(writer.writeVideo("H264", 90000, 320, 240, frame.data(), uint32_t(frame.size()), 3600));
        const Bytes audio(160, uint8_t(i));
        EXPECT_TRUE(writer.writeAudio("PCMA", 8000, audio.data(), uint32_t(audio.size()), 160, 1));
    }
    EXPECT_TRUE(writer.close(false));
    return mp4::testing::fileBytes(path);
}

// Opens the file and asks for everything a caller may ask for. True when it opened.
bool readEverything(const std::string& path)
{
    MP4FileWriter reader;
    if (!reader.open(path.c_str()))
        return false;
    reader.getVideoCodecName();
    reader.getVideoWidth();
    reader.getVideoHeight();
    reader.getVideoMaxSampleSize();
    reader.getVideoTimeScale();
    reader.getDuration();
    std::vector<Bytes> sequenceSets, pictureSets;
    reader.getH264ParameterSets(sequenceSets, pictureSets);
    const int32_t samples = int32_t(std::min<uint32_t>(reader.getVideoSampleCount(), 40)) + 2;
    for (int32_t id = 1; id <= samples; ++id) {
        uint8_t* data = nullptr;
        uint32_t size = 0, start = 0;
        bool sync = false;
        if (reader.readVideoSample(id, &data, &size, &start, &sync))
            std::free(data);
        data = nullptr;
        if (reader.readAudioSample(id, &data, &size, &sync))
            std::free(data);
        uint8_t record[336];
        data = record;
        size = sizeof record;
        reader.readEventSample(id, &data, &size, &sync);
    }
    reader.getEventSampleCount();
    return reader.close(false);
}

// Truncations, bit flips and overwritten words, many of them in the movie box where every size
// and count of the file lives.
TEST(HostileFiles, MutatedRecordingsAreReadOrRefusedCleanly)
{
    TempFolder folder;
    const Bytes valid = validRecording(folder.path("valid.mp4"));
    const char moovType[] = "moov";
    const size_t moov =
        size_t(std::search(valid.begin(), valid.end(), moovType, moovType + 4) - valid.begin()) - 4;
    ASSERT_LT(moov, valid.size());
    const std::string path = folder.path("mutated.mp4");
    const uint32_t interesting[] = {
        0,      1,       2,          7,          8,          0x7F,       0xFF,
        0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF, uint32_t(valid.size())};

    std::mt19937 random(20261214);
    int opened = 0, refused = 0;
    constexpr int kVariants = 4000;
    for (int variant = 0; variant < kVariants; ++variant) {
        Bytes bytes = valid;
        auto anywhere = [&]() { return size_t(random() % bytes.size()); };
        auto inMovie = [&]() { return moov + size_t(random() % (valid.size() - moov)); };
        switch (variant % 4) {
        case 0:
            bytes.resize(random() % 3 == 0 ? anywhere() : inMovie());
            break;
        case 1:
            for (uint32_t flips = 1 + random() % 8; flips > 0; --flips)
                bytes[inMovie()] ^= uint8_t(1u << (random() % 8));
            break;
        case 2: {
            const size_t at = std::min(inMovie(), bytes.size() - 4);
            const uint32_t value = interesting[random() % std::size(interesting)];
            for (int i = 0; i < 4; ++i)
                bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
            break;
        }
        default:
            for (uint32_t flips = 1 + random() % 4; flips > 0; --flips)
                bytes[anywhere()] ^= uint8_t(1u << (random() % 8));
            break;
        }
        ::writeFile(path, std::string(bytes.begin(), bytes.end()));
        (readEverything(path) ? opened : refused)++;
    }
    // Both outcomes occur, so the loop reaches deep into the parser as well as its refusals.
    EXPECT_GT(opened, kVariants / 10);
    EXPECT_GT(refused, kVariants / 10);
    EXPECT_TRUE(readEverything(folder.path("valid.mp4")));
}

// Event samples that the sample table puts anywhere in the file: only those inside a media data
// box are read.
TEST(HostileFiles, EventSamplesAreReadOnlyFromTheMediaData)
{
    using mp4::testing::SparsePlacement;
    struct Case {
        const char* name;
        SparsePlacement placement;
        bool opens;
        bool firstRead; // from the file's start on when not from the media data
        bool lastRead;
    };
    const Case cases[] = {
        {"in the media data", SparsePlacement::InMediaData, true, true, true},
        {"over the other boxes", SparsePlacement::BeforeMediaData, true, false, true},
        {"in free space", SparsePlacement::InFreeSpace, false, false, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(std::string(c.name) + ".mp4");
        ASSERT_TRUE(mp4::testing::writeSparseTrackFile(path, "EVET", 1000, 336, c.placement));
        MP4FileWriter reader;
        ASSERT_EQ(reader.openForReading(path.c_str()), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(reader.getEventSampleCount(), 1000u);
        for (const auto& [sample, read] : {std::pair{1, c.firstRead}, std::pair{1000, c.lastRead}}) {
            uint8_t record[336];
            uint8_t* data = record;
            uint32_t size = sizeof record;
            EXPECT_EQ(reader.readEventSample(sample, &data, &size, nullptr), read) << sample;
        }
        EXPECT_TRUE(reader.close(false));
    }
}

} // namespace
} // namespace lib_dvr
