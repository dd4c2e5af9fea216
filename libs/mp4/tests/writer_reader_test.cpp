/*
 * Tests that files written by Writer, or built byte by byte with BoxBuilder, open with Reader and
 * hold together box by box and sample by sample, with some checks made through ffprobe.
 * writeRecording, interleavedSamples and expectSamples form the common path: a fixed interleaving
 * of video, audio and event samples is written, and every sample must come back with its bytes,
 * decode time and sync flag. Other tests spoil a valid file's tables, fill a small disk, move the
 * movie box, or end an opening through the stop callback.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "libs/mp4/optimize.h"
#include "libs/mp4/reader.h"
#include "libs/mp4/tests/many_tracks_file.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "libs/mp4/tests/track_file.h"
#include "libs/mp4/writer.h"
#include "platform/base/files.h"
#include "platform/base/tests/small_disk.h"

namespace mp4 {
namespace {

using testing::boxAt;
using testing::fileBytes;

// Track 1 in writeRecording uses 90 kHz ticks, so a 3600-tick sample lasts 40 ms.
const TrackFormat kVideo{.kind = MediaKind::Video,
                         .handler = fourcc("vide"),
                         .sampleEntry = fourcc("mp4v"),
                         .objectType = 0x20,
                         .timeScale = 90000,
                         .width = 352,
                         .height = 288};
// Track 2 uses 8000 ticks a second, so a 160-tick sample lasts 20 ms.
const TrackFormat kAudio{.kind = MediaKind::Audio,
                         .handler = fourcc("soun"),
                         .sampleEntry = fourcc("mp4a"),
                         .objectType = 0xE6,
                         .timeScale = 8000};
// Track 3 uses millisecond ticks; interleavedSamples gives its samples zero duration, so the
// track's duration reads back as 0.
const TrackFormat kEvents{.kind = MediaKind::Systems,
                          .handler = fourcc("EVET"),
                          .sampleEntry = fourcc("mp4s"),
                          .objectType = 0xFF,
                          .timeScale = 1000};

// Bytes step by 7 from first and wrap at 256: pattern(3, 250) is 250, 1, 8. Different first bytes
// make payloads differ, so a sample read from the wrong place fails the comparison.
std::vector<uint8_t> pattern(size_t size, uint8_t first)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(first + i * 7);
    return data;
}

// One sample as handed to Writer::writeSample; duration is in ticks of its track's time scale.
struct WrittenSample {
    uint32_t track;
    std::vector<uint8_t> data;
    uint32_t duration;
    bool sync;
};

// Writes the samples in order to tracks video (1), audio (2) and events (3).
bool writeRecording(Writer& writer, const std::string& path, const std::vector<WrittenSample>& samples)
{
    if (!writer.create(path))
        return false;
    // Ids come out as 1, 2 and 3 in the order of addTrack, and the samples' track numbers rely on
    // that.
    EXPECT_EQ(writer.addTrack(kVideo), 1u);
    EXPECT_EQ(writer.addTrack(kAudio), 2u);
    // Track 2 is given one channel; TracksAndSamplesReadBackAsWritten reads channels 1 back.
    EXPECT_TRUE(writer.setAudioChannels(2, 1));
    EXPECT_EQ(writer.addTrack(kEvents), 3u);
    // A refused sample is recorded as a failure, but the recording goes on, and the return value
    // comes from close.
    for (const WrittenSample& sample : samples)
        EXPECT_TRUE(writer.writeSample(sample.track, sample.data, sample.duration, sample.sync));
    return writer.close();
}

std::vector<WrittenSample> interleavedSamples(int frames)
{
    std::vector<WrittenSample> samples;
    for (int i = 0; i < frames; ++i) {
        // Frame i gives a video sample of 900 + 37 i bytes lasting 3600 ticks (40 ms), which is a
        // sync sample on every fifth frame from 0. Two 160-tick audio samples (20 ms each) follow
        // it, so both tracks cover the same time.
        samples.push_back({1, pattern(size_t(900 + 37 * i), uint8_t(i)), 3600, i % 5 == 0});
        samples.push_back({2, pattern(160, uint8_t(100 + i)), 160, true});
        samples.push_back({2, pattern(160, uint8_t(150 + i)), 160, true});
        // An event of zero duration goes on frames 1, 5, 9 and so on, which makes 10 events in 40
        // frames.
        if (i % 4 == 1)
            samples.push_back({3, pattern(336, uint8_t(200 + i)), 0, true});
    }
    return samples;
}

// Every sample of every track reads back with its bytes, time and sync flag.
void expectSamples(const Reader& reader, const std::vector<WrittenSample>& samples)
{
    // Each track is checked by id against the samples written to it, taken in write order.
    for (uint32_t trackId = 1; trackId <= 3; ++trackId) {
        const Track* track = reader.trackById(trackId);
        ASSERT_NE(track, nullptr);
        uint32_t index = 0;
        uint64_t time = 0;
        for (const WrittenSample& written : samples) {
            if (written.track != trackId)
                continue;
            SampleInfo info;
            ASSERT_TRUE(track->samples.sample(index, info)) << trackId << ":" << index;
            std::vector<uint8_t> data(info.size);
            ASSERT_TRUE(reader.readSampleData(info, data.data()));
            EXPECT_EQ(data, written.data) << trackId << ":" << index;
            // The decode time is the sum of the durations written before it on the same track.
            EXPECT_EQ(info.decodeTime, time);
            EXPECT_EQ(info.sync, written.sync);
            time += written.duration;
            ++index;
        }
        // No sample lies beyond those written: the count matches, and asking for the next index
        // fails.
        EXPECT_EQ(track->samples.count(), index);
        SampleInfo beyond;
        EXPECT_FALSE(track->samples.sample(index, beyond));
    }
}

// Each test gets its own temporary folder. folder_ is declared before path_, so it exists when
// path_ is built from it.
class Mp4FileTest : public ::testing::Test {
protected:
    TempFolder folder_;
    std::string path_ = folder_.path("recording.mp4");
};

TEST_F(Mp4FileTest, TracksAndSamplesReadBackAsWritten)
{
    Writer writer;
    const auto samples = interleavedSamples(40);
    ASSERT_TRUE(writeRecording(writer, path_, samples));

    Reader reader;
    ASSERT_TRUE(reader.open(path_));
    expectSamples(reader, samples);
    EXPECT_EQ(reader.timeScale(), 1000u);
    // The movie's duration is in its 1000-tick scale: 40 frames of 40 ms end at 1600 ms, as do 80
    // audio samples of 20 ms.
    EXPECT_EQ(reader.duration(), 1600u); // 40 frames of 40 ms; 80 payloads of 20 ms

    const Track* video = reader.findTrack(fourcc("vide"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->sampleEntry, fourcc("mp4v"));
    EXPECT_EQ(video->objectType, 0x20);
    EXPECT_EQ(video->timeScale, 90000u);
    EXPECT_EQ(video->duration, 40u * 3600);
    EXPECT_EQ(video->width, 352);
    EXPECT_EQ(video->height, 288);
    // The largest video sample is the last: 900 + 37 × 39 = 2343 bytes.
    EXPECT_EQ(video->samples.maxSize(), 900u + 37 * 39);
    const Track* audio = reader.findTrack(fourcc("soun"));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->objectType, 0xE6);
    EXPECT_EQ(audio->channels, 1);
    const Track* events = reader.findTrack(fourcc("EVET"));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->sampleEntry, fourcc("mp4s"));
    EXPECT_EQ(events->timeScale, 1000u);
    EXPECT_EQ(events->duration, 0u);

    // A sync-sample table only where some sample is not a sync sample.
    const auto file = fileBytes(path_);
    // nth counts only boxes of the last type, so this is the first trak's table; the video track
    // has non-sync frames.
    EXPECT_TRUE(boxAt(file, {"moov", "trak", "mdia", "minf", "stbl", "stss"}, 0));
    EXPECT_TRUE(boxAt(file, {"moov", "trak", "mdia", "minf", "vmhd"}));
    // The second trak is the audio track; all its samples are sync samples, so it has no stss.
    const auto audioTrack = boxAt(file, {"moov", "trak"}, 1);
    ASSERT_TRUE(audioTrack);
    EXPECT_FALSE(boxAt(*audioTrack, {"mdia", "minf", "stbl", "stss"}));
    EXPECT_TRUE(boxAt(*audioTrack, {"mdia", "minf", "smhd"}));
    const auto eventTrack = boxAt(file, {"moov", "trak"}, 2);
    ASSERT_TRUE(eventTrack);
    EXPECT_TRUE(boxAt(*eventTrack, {"mdia", "minf", "nmhd"}));
    EXPECT_TRUE(boxAt(*eventTrack, {"mdia", "minf", "stbl", "stco"}));
}

TEST_F(Mp4FileTest, AFileBeingWrittenIsLockedUntilClosedAndNoSecondWriterTouchesIt)
{
    EXPECT_FALSE(platform::fs::isBeingWritten(path_));
    Writer writer;
    ASSERT_TRUE(writer.create(path_));
    ASSERT_TRUE(writer.writeSample(writer.addTrack(kEvents), pattern(336, 3), 1000, true));
    EXPECT_TRUE(platform::fs::isBeingWritten(path_));

    const auto before = fileBytes(path_);
    Writer second;
    // A second writer on the same path is refused, and the file's bytes stay as they were.
    EXPECT_FALSE(second.create(path_));
    EXPECT_EQ(fileBytes(path_), before);

    ASSERT_TRUE(writer.close());
    // Closing clears the mark, and a file that does not exist is not reported as being written
    // either.
    EXPECT_FALSE(platform::fs::isBeingWritten(path_));
    EXPECT_FALSE(platform::fs::isBeingWritten(folder_.path("absent.mp4")));
}

TEST_F(Mp4FileTest, InitialObjectDescriptorCarriesProfileLevels)
{
    Writer writer;
    ASSERT_TRUE(writer.create(path_));
    writer.setVisualProfileLevel(0x7F);
    writer.setAudioProfileLevel(0xFE);
    ASSERT_TRUE(writer.close());

    // The payload is compared byte for byte, so any change to the descriptor's layout or to where
    // the two levels go must update expected.
    const auto iods = boxAt(fileBytes(path_), {"moov", "iods"});
    ASSERT_TRUE(iods);
    const std::vector<uint8_t> expected = {0, 0,    0,    0,    0x10, 0x80, 0x80, 0x80,
                                           7, 0x00, 0x4F, 0xFF, 0xFF, 0xFE, 0x7F, 0xFF};
    EXPECT_EQ(*iods, expected);
}

TEST_F(Mp4FileTest, AvcConfigurationHoldsEachParameterSetOnce)
{
    Writer writer;
    ASSERT_TRUE(writer.create(path_));
    auto format = kVideo;
    format.sampleEntry = fourcc("avc1");
    const uint32_t track = writer.addTrack(format);
    const std::vector<uint8_t> sps = {0x67, 0x4D, 0x40, 0x1F, 0xAA},
                               otherSps = {0x67, 0x64, 0x00, 0x28, 0xBB};
    const std::vector<uint8_t> pps = {0x68, 0xEE, 0x3C, 0x80};
    // A three-byte set is refused, while the five-byte sets are taken; the configuration copies
    // bytes 1 to 3 of the first set, as head shows below.
    EXPECT_FALSE(writer.addSequenceParameterSet(track, std::vector<uint8_t>{0x67, 0x4D, 0x40}));
    EXPECT_TRUE(writer.addSequenceParameterSet(track, sps));
    EXPECT_TRUE(writer.addPictureParameterSet(track, pps));
    // Repeating sps or pps adds nothing; only otherSps is new.
    EXPECT_TRUE(writer.addSequenceParameterSet(track, sps));
    EXPECT_TRUE(writer.addSequenceParameterSet(track, otherSps));
    EXPECT_TRUE(writer.addPictureParameterSet(track, pps));
    EXPECT_TRUE(writer.writeSample(track, pattern(100, 1), 3000, true));
    ASSERT_TRUE(writer.close());

    Reader reader;
    ASSERT_TRUE(reader.open(path_));
    const Track* video = reader.findTrack(fourcc("vide"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->sampleEntry, fourcc("avc1"));
    std::vector<std::vector<uint8_t>> sequenceSets, pictureSets;
    readAvcParameterSets(*video, sequenceSets, pictureSets);
    EXPECT_EQ(sequenceSets, (std::vector<std::vector<uint8_t>>{sps, otherSps}));
    EXPECT_EQ(pictureSets, (std::vector<std::vector<uint8_t>>{pps}));
    // The avcC box lies inside the avc1 entry, so it is searched for within the whole stsd
    // payload.
    const auto avcC = boxAt(fileBytes(path_), {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    ASSERT_TRUE(avcC);
    // The first sequence set decides profile, compatibility and level; NAL lengths take four bytes.
    const std::vector<uint8_t> head = {1, 0x4D, 0x40, 0x1F, 0xFF, 0xE2};
    // head is configuration version 1, then bytes 1 to 3 of sps, then 0xFF for four-byte lengths,
    // then 0xE0 | 2 for two sequence sets, the same form writeManyTracksFile builds.
    const auto at = std::search(avcC->begin(), avcC->end(), head.begin(), head.end());
    EXPECT_NE(at, avcC->end());
}

TEST_F(Mp4FileTest, OffsetsBeyond32BitsUseWideFields)
{
    // Values above 4 KiB count as too large for 32 bits, so a small file takes the large-file layout.
    Writer writer(4096);
    // Twelve frames carry far more than 4096 bytes of media and last 43200 ticks, so both the
    // offsets and the media duration pass the limit.
    const auto samples = interleavedSamples(12);
    ASSERT_TRUE(writeRecording(writer, path_, samples));

    const auto file = fileBytes(path_);
    EXPECT_TRUE(boxAt(file, {"moov", "trak", "mdia", "minf", "stbl", "co64"}));
    EXPECT_FALSE(boxAt(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"}));
    const auto mdhd = boxAt(file, {"moov", "trak", "mdia", "mdhd"});
    ASSERT_TRUE(mdhd);
    EXPECT_EQ((*mdhd)[0], 1) << "a duration above the limit needs a version 1 header";
    // "wide" gave its room to the 16-byte header of the media data.
    const auto ftyp = boxAt(file, {"ftyp"});
    ASSERT_TRUE(ftyp);
    // The media data starts right after ftyp, whose box is its payload plus an 8-byte header.
    const size_t mdat = ftyp->size() + 8;
    ByteReader header({file.data() + mdat, 16});
    // A size of 1 means the real size follows as 64 bits, counted from the box's first byte, so
    // mdat plus that size is where the movie box must start.
    EXPECT_EQ(header.u32(), 1u);
    EXPECT_EQ(header.u32(), fourcc("mdat"));
    const uint64_t mediaEnd = mdat + header.u64();
    EXPECT_TRUE(boxAt(std::vector<uint8_t>(file.begin() + long(mediaEnd), file.end()), {"moov"}));

    Reader reader;
    ASSERT_TRUE(reader.open(path_));
    expectSamples(reader, samples);
}

TEST_F(Mp4FileTest, SmallFilesKeep32BitFields)
{
    Writer writer;
    ASSERT_TRUE(writeRecording(writer, path_, interleavedSamples(3)));
    const auto file = fileBytes(path_);
    EXPECT_TRUE(boxAt(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"}));
    // Below the limit, the 8-byte wide box stays in front of mdat.
    EXPECT_TRUE(boxAt(file, {"wide"}));
    EXPECT_TRUE(boxAt(file, {"mdat"}));
}

TEST_F(Mp4FileTest, ZeroDurationsAndRepeatedTimesFinishCleanly)
{
    Writer writer;
    ASSERT_TRUE(writer.create(path_));
    const uint32_t track = writer.addTrack(kVideo);
    // These give decode times 0, 0, 0, 3600, 3600 and 7200. Each time is the sum of the durations
    // before it, so repeated times are kept, and the track lasts the whole sum, 7200.
    const uint32_t durations[] = {0, 0, 3600, 0, 3600, 0};
    for (uint32_t duration : durations)
        ASSERT_TRUE(writer.writeSample(track, pattern(500, 3), duration, true));
    ASSERT_TRUE(writer.close());

    Reader reader;
    ASSERT_TRUE(reader.open(path_));
    const Track* video = reader.findTrack(fourcc("vide"));
    ASSERT_NE(video, nullptr);
    const uint64_t times[] = {0, 0, 0, 3600, 3600, 7200};
    for (uint32_t i = 0; i < 6; ++i) {
        SampleInfo info;
        ASSERT_TRUE(video->samples.sample(i, info));
        EXPECT_EQ(info.decodeTime, times[i]);
    }
    EXPECT_EQ(video->duration, 7200u);
}

TEST_F(Mp4FileTest, CloseReportsFilesThatCouldNotBeWritten)
{
    Writer writer;
    // create fails in a missing folder, and close after that reports false as well.
    EXPECT_FALSE(writer.create(folder_.path("missing/recording.mp4")));
    EXPECT_FALSE(writer.close());
    // /dev/full opens, but writes to it fail for lack of space. The result of writeSample is not
    // checked, because the failure may only show when buffered bytes reach the file; close must
    // report it.
    ASSERT_TRUE(writer.create("/dev/full"));
    const uint32_t track = writer.addTrack(kVideo);
    writer.writeSample(track, pattern(100, 1), 3600, true);
    EXPECT_FALSE(writer.close());
}

// One disk-full case: the size of each video sample and the room left when the recording starts.
// PrintTo names the case in the test output.
struct FullDiskCase {
    const char* name;
    size_t pictureBytes;
    // Room left on the disk when the recording starts.
    uint64_t leftBytes;
    friend void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }
};

class Mp4FullDiskTest : public Mp4FileTest, public ::testing::WithParamInterface<FullDiskCase> {};

// Large pictures: the cut-off picture frees room for the movie box. Small ones: the disk holds
// them up to its last byte, and only the last whole samples can make that room.
INSTANTIATE_TEST_SUITE_P(PictureSizes, Mp4FullDiskTest,
                         ::testing::Values(FullDiskCase{"LargePictures", 200 << 10, 2500 << 10},
                                           FullDiskCase{"SmallPictures", 1500, 300 << 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Mp4FullDiskTest, AFullDiskKeepsTheSamplesThatReachedItWhole)
{
    // An 8 MiB file system; the test is skipped where one cannot be mounted.
    SmallDisk disk(folder_.path("small"), 8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "this test may not mount a small file system";
    const std::string path = disk.path() + "/recording.mp4";
    // More than the writer buffers, so that its buffer goes to the disk within the recording.
    const int frames = int((6 << 20) / GetParam().pictureBytes);
    // frames is 6 MiB / 200 KiB = 30 for LargePictures and 6 MiB / 1500 = 4194 for SmallPictures.
    // Video payloads are resized but keep their first byte, so samples still differ.
    std::vector<WrittenSample> samples = interleavedSamples(frames);
    for (WrittenSample& sample : samples) {
        if (sample.track == 1)
            sample.data = pattern(GetParam().pictureBytes, sample.data[0]);
    }
    Writer writer;
    ASSERT_TRUE(writer.create(path));
    // The disk is filled only after create, so the file already exists. Tracks and samples then
    // meet only leftBytes of room.
    ASSERT_TRUE(disk.fill(GetParam().leftBytes));
    ASSERT_EQ(writer.addTrack(kVideo), 1u);
    ASSERT_EQ(writer.addTrack(kAudio), 2u);
    ASSERT_EQ(writer.addTrack(kEvents), 3u);
    size_t accepted = 0;
    // Samples are written until the first refusal; accepted counts those taken.
    while (accepted < samples.size() &&
           writer.writeSample(samples[accepted].track, samples[accepted].data, samples[accepted].duration,
                              samples[accepted].sync))
        ++accepted;
    ASSERT_LT(accepted, samples.size()) << "the disk ran full";

    // close must still succeed on the full disk and find room for the movie box.
    ASSERT_TRUE(writer.close());

    Reader reader;
    ASSERT_TRUE(reader.open(path));
    size_t kept = 0;
    for (uint32_t trackId = 1; trackId <= 3; ++trackId)
        kept += reader.trackById(trackId)->samples.count();
    EXPECT_GT(std::filesystem::file_size(path), GetParam().leftBytes / 2)
        << "only the movie box's room is given up";
    EXPECT_LT(kept, accepted) << "what was still buffered is not claimed";
    // The kept samples are a prefix of the write order across all tracks, with nothing skipped.
    expectSamples(reader, {samples.begin(), samples.begin() + ptrdiff_t(kept)});
    const auto streams = testing::probeStreams(path);
    ASSERT_FALSE(streams.empty());
    // ffprobe counts as many video packets as the reader does.
    EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(reader.trackById(1)->samples.count()));
}

TEST_F(Mp4FileTest, MovieMovesInFrontOfTheMediaData)
{
    Writer writer;
    const auto samples = interleavedSamples(30);
    ASSERT_TRUE(writeRecording(writer, path_, samples));
    ASSERT_TRUE(moveMovieToFront(path_));
    // A second move on a file whose movie is already in front still succeeds.
    ASSERT_TRUE(moveMovieToFront(path_)) << "already in front";

    const auto file = fileBytes(path_);
    BoxCursor cursor(file);
    Box box;
    std::vector<uint32_t> order;
    while (cursor.next(box))
        order.push_back(box.type);
    // Only the movie box moves, and wide and mdat keep their order. expectSamples then shows the
    // chunk offsets still find every sample.
    EXPECT_EQ(order, (std::vector<uint32_t>{fourcc("ftyp"), fourcc("moov"), fourcc("wide"), fourcc("mdat")}));
    Reader reader;
    ASSERT_TRUE(reader.open(path_));
    expectSamples(reader, samples);

    const std::string notMp4 = folder_.path("text.mp4");
    ::writeFile(notMp4, "plain text that is no box");
    // A file that is not made of boxes is refused and left as it was.
    EXPECT_FALSE(moveMovieToFront(notMp4));
    EXPECT_EQ(readFile(notMp4), "plain text that is no box");
}

TEST_F(Mp4FileTest, MovingTheMovieKeepsTheModeAndFollowsNoPlantedLink)
{
    const std::string victim = folder_.path("victim.txt");
    ::writeFile(victim, "not to be touched");
    for (const mode_t mode : {0600, 0640, 0644}) {
        SCOPED_TRACE(mode);
        Writer writer;
        ASSERT_TRUE(writeRecording(writer, path_, interleavedSamples(10)));
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
        // Removes the previous mode's link, since create_symlink fails when the name exists.
        std::filesystem::remove(path_ + ".optimizing");
        // Plants a link at the .optimizing name that points at victim.
        std::filesystem::create_symlink(victim, path_ + ".optimizing");

        ASSERT_TRUE(moveMovieToFront(path_));
        struct stat status {};
        ASSERT_EQ(::stat(path_.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_TRUE(readFile(victim) == "not to be touched") << "the planted link was followed";
        EXPECT_TRUE(std::filesystem::is_symlink(path_ + ".optimizing"));
        // The folder holds the recording, victim and the link, and nothing else.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.root()), {}), 3)
            << "no temporary file is left";
        Reader reader;
        EXPECT_TRUE(reader.open(path_));
    }
}

// Finds the first box of that type in a file's bytes and returns the offset of its payload.
size_t payloadOf(const std::vector<uint8_t>& file, const char* type)
{
    // Searches the raw bytes for the four type letters, so the first match anywhere counts. The
    // offset returned is just past the type, which for a full box is its version and flags;
    // callers add 4, 8 or 12 to reach the fields after them.
    const auto at = std::search(file.begin(), file.end(), type, type + 4);
    EXPECT_NE(at, file.end()) << type;
    return size_t(at - file.begin()) + 4;
}

// Writes value big-endian, as the box fields are stored.
void putU32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

TEST_F(Mp4FileTest, RefusesFilesThatDoNotHoldTogether)
{
    Writer writer;
    ASSERT_TRUE(writeRecording(writer, path_, interleavedSamples(10)));
    const auto valid = fileBytes(path_);
    // The start of the movie box's header, that is, its size field.
    const size_t moov = payloadOf(valid, "moov") - 8;

    // A named change to the file's bytes, and the part of the error the reader must give for it.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* error;
    };
    // From payloadOf, stsz +4 is the constant size and +8 the sample count; stco and stts +4 are
    // entry counts, and stts +8 is the first entry's sample count. stsc +8 is entry 1's first
    // chunk and +12 its samples per chunk. stss +8 is the first sync sample number: with 10 frames
    // the sync samples are 1 and 6, so 9 puts them out of order. The last case renames stbl to
    // stbX.
    const Case cases[] = {
        {"empty", [](auto& f) { f.clear(); }, "no movie box"},
        {"text", [](auto& f) { f.assign(40, 'x'); }, "boxes do not fit the file"},
        {"cut inside the movie", [&](auto& f) { f.resize(moov + 200); }, "boxes do not fit the file"},
        {"cut before the movie", [&](auto& f) { f.resize(moov); }, "no movie box"},
        {"movie size past the end", [&](auto& f) { putU32(f, moov, uint32_t(f.size())); },
         "boxes do not fit the file"},
        {"more sizes than the table", [](auto& f) { putU32(f, payloadOf(f, "stsz") + 8, 1000000); },
         "track 1: the sample size table has fewer sizes than samples"},
        {"samples larger than the file", [](auto& f) { putU32(f, payloadOf(f, "stsz") + 4, 0x10000000); },
         "track 1: the samples are larger than the media data"},
        {"more chunks than the table", [](auto& f) { putU32(f, payloadOf(f, "stco") + 4, 0x40000000); },
         "track 1: the chunk offset table is cut short"},
        // Each video sample is a chunk of its own between the audio samples.
        {"more chunks than samples", [](auto& f) { putU32(f, payloadOf(f, "stsz") + 8, 5); },
         "track 1: the chunk offset table has more chunks than the track has samples"},
        {"chunk map not from chunk 1", [](auto& f) { putU32(f, payloadOf(f, "stsc") + 8, 2); },
         "track 1: the sample-to-chunk table is out of order"},
        {"chunks too few for the samples", [](auto& f) { putU32(f, payloadOf(f, "stsc") + 12, 0); },
         "track 1: the chunks hold fewer samples"},
        {"times for too few samples", [](auto& f) { putU32(f, payloadOf(f, "stts") + 8, 1); },
         "track 1: the time-to-sample table times fewer samples"},
        {"sync samples out of order", [](auto& f) { putU32(f, payloadOf(f, "stss") + 8, 9); },
         "track 1: the sync sample table is out of order"},
        {"duplicate track ids",
         [](auto& f) {
             // The second tkhd is found by searching after the first one's payload, then adding
             // that offset back.
             const size_t second =
                 payloadOf(std::vector<uint8_t>(f.begin() + long(payloadOf(f, "tkhd")), f.end()), "tkhd") +
                 payloadOf(f, "tkhd");
             // Offset 12 skips the version, flags and two 32-bit times to reach the track id,
             // which is set to the first track's id.
             putU32(f, second + 12, 1);
         },
         "track 1: its id is repeated"},
        {"no sample tables", [](auto& f) { f[payloadOf(f, "stbl") - 1] = 'X'; },
         "track 1: a box or the id of the track is missing"},
    };
    // Each case writes a fresh copy over the file and opens a new reader; a failed open must leave
    // it closed with the expected error text.
    for (const Case& c : cases) {
        auto bytes = valid;
        c.spoil(bytes);
        ::writeFile(path_, std::string(bytes.begin(), bytes.end()));
        Reader reader;
        EXPECT_FALSE(reader.open(path_)) << c.name;
        EXPECT_FALSE(reader.isOpen()) << c.name;
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << c.name << ": " << reader.error();
    }
    Reader reader;
    EXPECT_FALSE(reader.open(folder_.path("absent.mp4")));
    // An empty name is refused too.
    EXPECT_FALSE(reader.open(folder_.path("")));
}

TEST_F(Mp4FileTest, SamplesOutsideTheFileAreNotRead)
{
    Writer writer;
    ASSERT_TRUE(writeRecording(writer, path_, interleavedSamples(4)));
    auto bytes = fileBytes(path_);
    // Points the video track's first chunk near 4 GiB, far past the file's end.
    putU32(bytes, payloadOf(bytes, "stco") + 8, 0xFFFFFF00);
    ::writeFile(path_, std::string(bytes.begin(), bytes.end()));

    Reader reader;
    // Opening still succeeds; only reading that sample's bytes is refused.
    ASSERT_TRUE(reader.open(path_));
    SampleInfo info;
    ASSERT_TRUE(reader.findTrack(fourcc("vide"))->samples.sample(0, info));
    std::vector<uint8_t> data(info.size);
    EXPECT_FALSE(reader.readSampleData(info, data.data()));
}

// Writes a file of one event track whose sample tables have as many entries as its samples allow,
// each different from the one before: sample i holds its number in 4 + i % 5 bytes and lasts
// 1 + i % 2 ticks, every third sample is a sync sample, and chunk c holds 1 + c % 3 samples.
// extraChunks chunk offsets follow those the samples need. Returns where each sample lies and when.
std::vector<SampleInfo> writeLargeTableFile(const std::string& path, uint32_t samples,
                                            uint32_t extraChunks = 0)
{
    BoxBuilder out;
    testing::addFileType(out);
    out.begin(fourcc("mdat"));
    std::vector<SampleInfo> expected;
    uint64_t time = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        // Sample i starts where the builder stands and holds 4 + i % 5 bytes. Its time is the sum
        // of the earlier durations 1 + j % 2, and sample 0 and every third after it are sync
        // samples.
        expected.push_back({out.data().size(), 4 + i % 5, time, i % 3 == 0});
        out.u32(i);
        out.zeros(i % 5);
        time += 1 + i % 2;
    }
    out.end();
    std::vector<uint64_t> chunkOffsets;
    std::vector<uint32_t> chunkSamples;
    // Chunk c holds 1 + c % 3 samples, cut to what remains: 5 samples give chunks of 1, 2 and 2
    // starting at samples 0, 1 and 3.
    for (uint32_t sample = 0; sample < samples; sample += chunkSamples.back()) {
        chunkOffsets.push_back(expected[sample].offset);
        chunkSamples.push_back(std::min<uint32_t>(1 + chunkSamples.size() % 3, samples - sample));
    }
    // The extra chunks repeat the last offset and have no samples left to hold.
    chunkOffsets.insert(chunkOffsets.end(), extraChunks, chunkOffsets.back());

    testing::addSingleTrackMovie(out, "EVET", [&](BoxBuilder& tables) {
        // There is one stts entry per sample, each for a count of 1, so the table has as many
        // entries as samples.
        tables.beginFull(fourcc("stts"), 0, 0);
        tables.u32(samples);
        for (uint32_t i = 0; i < samples; ++i) {
            tables.u32(1);
            tables.u32(1 + i % 2);
        }
        tables.end();
        tables.beginFull(fourcc("stss"), 0, 0);
        // Sync sample numbers start at 1: 1, 4, 7 and so on. (samples + 2) / 3 counts them, which
        // is 2 for 5 samples.
        tables.u32((samples + 2) / 3);
        for (uint32_t i = 0; i < samples; i += 3)
            tables.u32(i + 1);
        tables.end();
        tables.beginFull(fourcc("stsz"), 0, 0);
        // A sample size of 0 means each size is listed.
        tables.u32(0);
        tables.u32(samples);
        for (const SampleInfo& sample : expected)
            tables.u32(sample.size);
        tables.end();
        tables.beginFull(fourcc("stsc"), 0, 0);
        // There is one entry per chunk, each with sample description 1; the counts cycle 1, 2, 3,
        // so neighbouring entries differ.
        tables.u32(uint32_t(chunkSamples.size()));
        for (uint32_t chunk = 0; chunk < chunkSamples.size(); ++chunk) {
            tables.u32(chunk + 1);
            tables.u32(chunkSamples[chunk]);
            tables.u32(1);
        }
        tables.end();
        tables.beginFull(fourcc("stco"), 0, 0);
        tables.u32(uint32_t(chunkOffsets.size()));
        for (const uint64_t offset : chunkOffsets)
            tables.u32(uint32_t(offset));
        tables.end();
    });
    ::writeFile(path, std::string(out.data().begin(), out.data().end()));
    return expected;
}

// Tables far longer than a recording's, longer than a lookup's steps between running totals.
TEST_F(Mp4FileTest, LargeConsistentTablesReadEverySampleAsWritten)
{
    const std::vector<SampleInfo> expected = writeLargeTableFile(path_, 100000);
    Reader reader;
    ASSERT_TRUE(reader.open(path_)) << reader.error();
    const SampleTable& samples = reader.findTrack(fourcc("EVET"))->samples;
    ASSERT_EQ(samples.count(), expected.size());
    // The largest sample is 4 + 4 bytes.
    EXPECT_EQ(samples.maxSize(), 8u);
    for (uint32_t i = 0; i < expected.size(); ++i) {
        SampleInfo info;
        ASSERT_TRUE(samples.sample(i, info)) << i;
        ASSERT_EQ(info.offset, expected[i].offset) << i;
        ASSERT_EQ(info.size, expected[i].size) << i;
        ASSERT_EQ(info.decodeTime, expected[i].decodeTime) << i;
        ASSERT_EQ(info.sync, expected[i].sync) << i;
        uint8_t data[8];
        ASSERT_TRUE(reader.readSampleData(info, data));
        // Each sample begins with its own index, so a read from the wrong offset fails.
        ASSERT_EQ(ByteReader({data, 4}).u32(), i);
    }
    SampleInfo beyond;
    EXPECT_FALSE(samples.sample(uint32_t(expected.size()), beyond));
}

TEST_F(Mp4FileTest, ChunkOffsetsBeyondTheSamplesAreRefusedAndGoodFilesStillOpen)
{
    // 1000 extra chunks on 1000 samples gives more chunks than samples.
    writeLargeTableFile(path_, 1000, 1000);
    Reader reader;
    EXPECT_FALSE(reader.open(path_));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.error(), "track 1: the chunk offset table has more chunks than the track has samples");

    writeLargeTableFile(path_, 1000);
    // The same reader opens a good file after a refusal.
    EXPECT_TRUE(reader.open(path_)) << reader.error();
}

// The stop is asked while the movie box is read and while its tables are checked; the opening
// ends at the first ask that answers true.
TEST_F(Mp4FileTest, AStopRequestEndsTheOpening)
{
    // 400000 samples make a movie box larger than one read.
    writeLargeTableFile(path_, 400000);
    ASSERT_GT(std::filesystem::file_size(path_), 2u << 20) << "the movie box takes more than one read";
    Reader reader;
    int asks = 0;
    // A stop that never answers true counts every ask made in a full opening.
    ASSERT_TRUE(reader.open(path_, [&] { return ++asks, false; }));
    ASSERT_GT(asks, 1);

    // Stopping at each ask in turn ends the opening right there: exactly stopAt asks, a closed
    // reader and an error about stopping.
    for (int stopAt = 1; stopAt <= asks; ++stopAt) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        EXPECT_FALSE(reader.open(path_, [&] { return ++asked == stopAt; }));
        EXPECT_EQ(asked, stopAt);
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(reader.error().find("stopped") != std::string::npos) << reader.error();
    }
    int asked = 0;
    // The last ask falls in the table checks, and the first in reading the movie box.
    reader.open(path_, [&] { return ++asked == asks; });
    EXPECT_EQ(reader.error(), "track 1: stopped while reading the sample tables");
    asked = 0;
    reader.open(path_, [&] { return ++asked == 1; });
    EXPECT_EQ(reader.error(), "stopped while reading the movie box");
    EXPECT_TRUE(reader.open(path_)) << "a stopped reader opens again";
}

// Tracks without samples cost nothing the sample tables bound: their number is bounded, the stop
// is asked before each, and an AVC configuration is checked where it lies and copied only when
// asked for.
TEST_F(Mp4FileTest, TracksAreBoundedAndEachAsksTheStop)
{
    struct Case {
        const char* name;
        uint32_t tracks;
        testing::EmptyAvcSets avc;
        const char* error; // empty: opens
    };
    // kMaxTracks tracks open and one more is refused, with or without AVC configurations of 31
    // sequence sets and 255 picture sets.
    const Case cases[] = {
        {"as many tracks as read", Reader::kMaxTracks, {}, ""},
        {"one track more", Reader::kMaxTracks + 1, {}, "more than 16 tracks"},
        {"AVC configurations of every set", Reader::kMaxTracks, {31, 255}, ""},
        {"one more with AVC configurations", Reader::kMaxTracks + 1, {31, 255}, "more than 16 tracks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::writeManyTracksFile(path_, c.tracks, c.avc));
        Reader reader;
        int asks = 0;
        // An empty error string means the case must open.
        EXPECT_EQ(reader.open(path_, [&] { return ++asks, false; }), *c.error == 0);
        EXPECT_EQ(reader.error(), c.error);
        // One ask while the movie box is read, then one before each track.
        EXPECT_EQ(asks, 1 + int(Reader::kMaxTracks));
        if (*c.error != 0)
            continue;
        ASSERT_EQ(reader.tracks().size(), c.tracks);
        std::vector<std::vector<uint8_t>> sequenceSets, pictureSets;
        // The last track's configuration holds the sets writeManyTracksFile wrote, each of no
        // bytes.
        readAvcParameterSets(reader.tracks().back(), sequenceSets, pictureSets);
        EXPECT_EQ(sequenceSets.size(), c.avc.sequenceSets);
        EXPECT_EQ(pictureSets.size(), c.avc.pictureSets);

        int asked = 0;
        // Stopping at the last ask, the one before the final track, fails with the tracks message.
        EXPECT_FALSE(reader.open(path_, [&] { return ++asked == asks; }));
        EXPECT_EQ(reader.error(), "stopped while reading the tracks");
    }
}

} // namespace
} // namespace mp4
