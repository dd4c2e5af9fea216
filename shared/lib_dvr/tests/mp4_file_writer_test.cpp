#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "libs/mp4/reader.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace lib_dvr {
namespace {

using Bytes = std::vector<uint8_t>;
using mp4::fourcc;
using mp4::testing::boxAt;
using mp4::testing::fileBytes;

constexpr uint32_t kVideoScale = 90000;
constexpr uint32_t kFrameTicks = 3600; // 40 ms
constexpr uint32_t kEventSize = 336;

Bytes filler(size_t size, uint8_t first)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(0x80 | (first + i * 13)); // never a zero byte, so never a start code
    return data;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kStartCode = {0, 0, 0, 1};
const Bytes kSps = {0x67, 0x4D, 0x40, 0x1E, 0x9A, 0x66};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};

Bytes annexB(std::initializer_list<Bytes> units)
{
    Bytes out;
    for (const Bytes& unit : units)
        out.insert(out.end(), kStartCode.begin(), kStartCode.end()),
            out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes lengthPrefixed(std::initializer_list<Bytes> units)
{
    Bytes out;
    for (const Bytes& unit : units) {
        const uint32_t size = uint32_t(unit.size());
        out.insert(out.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes idrSlice(uint8_t first)
{
    return concat({{0x65, 0x88}, filler(200, first)});
}
Bytes nonIdrSlice(uint8_t first)
{
    return concat({{0x41, 0x9A}, filler(80, first)});
}

// One video frame as handed to the writer and as it must read back.
struct Frame {
    Bytes written;
    Bytes stored; // empty: no sample
    bool sync = false;
};

std::vector<Frame> framesFor(const std::string& codec, int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const bool key = i % 25 == 0;
        const uint8_t first = uint8_t(i);
        if (codec == "MP4V-ES") {
            const Bytes vop =
                concat({{0, 0, 1, 0xB6, uint8_t(key ? 0x10 : 0x50)}, filler(key ? 300 : 90, first)});
            const Bytes sample = key ? concat({{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 9}, vop}) : vop;
            frames.push_back({sample, sample, key});
        } else if (codec == "JPEG") {
            const Bytes jpeg = concat({{0xFF, 0xD8}, filler(250, first), {0xFF, 0xD9}});
            frames.push_back({jpeg, jpeg, true});
        } else if (key) {
            const Bytes idr = idrSlice(first);
            frames.push_back({annexB({kSps, kPps, idr}), lengthPrefixed({idr}), true});
        } else {
            const Bytes slice = nonIdrSlice(first);
            frames.push_back({annexB({slice}), lengthPrefixed({slice}), false});
        }
    }
    return frames;
}

Bytes eventRecord(uint8_t first)
{
    Bytes record(kEventSize, 0);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(first * 3 + i);
    return record;
}

class MP4FileWriterTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.path(name); }

    // Reads every video sample back and compares it with the frames written.
    void expectVideo(MP4FileWriter& reader, const std::vector<Frame>& frames)
    {
        int32_t id = 1;
        uint32_t time = 0;
        for (const Frame& frame : frames) {
            if (frame.stored.empty())
                continue;
            uint8_t* data = nullptr;
            uint32_t size = 0, start = 1;
            bool sync = !frame.sync;
            ASSERT_TRUE(reader.readVideoSample(id, &data, &size, &start, &sync)) << id;
            EXPECT_EQ(Bytes(data, data + size), frame.stored) << id;
            EXPECT_EQ(start, time) << id;
            EXPECT_EQ(sync, frame.sync) << id;
            std::free(data);
            time += kFrameTicks;
            ++id;
        }
        EXPECT_EQ(reader.getVideoSampleCount(), uint32_t(id - 1));
    }

    TempFolder folder_;
};

TEST_F(MP4FileWriterTest, RecordingsReadBack)
{
    struct Case {
        const char* video;
        bool audio;
        bool eventsFirst;
        const char* codecName;
    };
    const Case cases[] = {
        {"MP4V-ES", false, false, "mp4v"}, {"MP4V-ES", true, true, "mp4v"}, {"JPEG", false, true, "jpeg"},
        {"JPEG", true, false, "jpeg"},     {"H264", false, false, "avc1"},  {"H264", true, true, "avc1"},
    };
    constexpr int kFrames = 60; // 2.4 s
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + (c.audio ? " with audio" : "") +
                     (c.eventsFirst ? ", events first" : ""));
        const std::string file =
            path(std::string(c.video) + (c.audio ? "-a" : "") + (c.eventsFirst ? "-e" : "") + ".mp4");
        const auto frames = framesFor(c.video, kFrames);
        std::vector<Bytes> payloads;
        {
            MP4FileWriter writer;
            ASSERT_TRUE(writer.open(file.c_str()));
            if (c.eventsFirst) {
                ASSERT_TRUE(writer.writeEvent("EVET", eventRecord(1).data(), kEventSize));
            }
            for (int i = 0; i < kFrames; ++i) {
                const Bytes& frame = frames[size_t(i)].written;
                ASSERT_TRUE(writer.writeVideo(c.video, kVideoScale, 640, 480, frame.data(),
                                              uint32_t(frame.size()), kFrameTicks));
                if (c.audio) {
                    for (int half = 0; half < 2; ++half) {
                        payloads.push_back(filler(160, uint8_t(i * 2 + half)));
                        ASSERT_TRUE(writer.writeAudio("PCMU", 8000, payloads.back().data(), 160, 160, 1));
                    }
                }
                if (i == 30) {
                    ASSERT_TRUE(writer.writeEvent("EVET", eventRecord(2).data(), kEventSize));
                }
            }
            ASSERT_TRUE(writer.close(false));
        }

        mp4::Reader tracks;
        ASSERT_TRUE(tracks.open(file));
        const uint32_t videoId = c.eventsFirst ? 2 : 1;
        EXPECT_EQ(tracks.findTrack(fourcc("vide"))->id, videoId);
        EXPECT_EQ(tracks.findTrack(fourcc("EVET"))->id, c.eventsFirst ? 1u : (c.audio ? 3u : 2u));
        EXPECT_EQ(tracks.findTrack(fourcc("soun")) != nullptr, c.audio);
        if (c.audio) {
            EXPECT_EQ(tracks.findTrack(fourcc("soun"))->id, c.eventsFirst ? 3u : 2u);
        }

        MP4FileWriter reader;
        ASSERT_TRUE(reader.open(file.c_str()));
        EXPECT_STREQ(reader.getVideoCodecName(), c.codecName);
        EXPECT_EQ(reader.getVideoWidth(), 640);
        EXPECT_EQ(reader.getVideoHeight(), 480);
        EXPECT_EQ(reader.getVideoTimeScale(), kVideoScale);
        EXPECT_EQ(reader.getDuration(), 2u);
        uint32_t largest = 0;
        for (const Frame& frame : frames)
            largest = std::max(largest, uint32_t(frame.stored.size()));
        EXPECT_EQ(reader.getVideoMaxSampleSize(), largest);
        expectVideo(reader, frames);

        std::vector<Bytes> sequenceSets, pictureSets;
        EXPECT_EQ(reader.getH264ParameterSets(sequenceSets, pictureSets), std::string(c.video) == "H264");
        if (std::string(c.video) == "H264") {
            EXPECT_EQ(sequenceSets, std::vector<Bytes>{kSps});
            EXPECT_EQ(pictureSets, std::vector<Bytes>{kPps});
        }

        for (size_t i = 0; i < payloads.size(); ++i) {
            uint8_t* data = nullptr;
            uint32_t size = 0;
            bool sync = false;
            ASSERT_TRUE(reader.readAudioSample(int32_t(i + 1), &data, &size, &sync));
            EXPECT_EQ(Bytes(data, data + size), payloads[i]);
            EXPECT_TRUE(sync);
            std::free(data);
        }

        const uint8_t firstSeed = c.eventsFirst ? 1 : 2;
        EXPECT_EQ(reader.getEventSampleCount(), c.eventsFirst ? 2u : 1u);
        for (uint32_t i = 0; i < reader.getEventSampleCount(); ++i) {
            uint8_t record[kEventSize] = {};
            uint8_t* buffer = record;
            uint32_t size = sizeof record;
            bool sync = false;
            ASSERT_TRUE(reader.readEventSample(int32_t(i + 1), &buffer, &size, &sync));
            EXPECT_EQ(buffer, record);
            EXPECT_EQ(size, kEventSize);
            EXPECT_EQ(Bytes(record, record + kEventSize), eventRecord(uint8_t(firstSeed + i)));
            EXPECT_TRUE(sync);
        }
        EXPECT_TRUE(reader.close(false));
    }
}

TEST_F(MP4FileWriterTest, FileLayoutFollowsTheEncodingNames)
{
    struct Case {
        const char* audio;
        uint8_t objectType;
        const char* sampleEntry;
    };
    const Case cases[] = {
        {"X-RN-LE16", 0, "sowt"},  {"L16", 0xE4, "mp4a"},     {"PCMA", 0xE5, "mp4a"},
        {"PCMU", 0xE6, "mp4a"},    {"G726-16", 0xE8, "mp4a"}, {"G726-24", 0xE9, "mp4a"},
        {"G726-32", 0xEA, "mp4a"}, {"G726-40", 0xEB, "mp4a"}, {"AMR", 0, "samr"},
        {"AMR-WB", 0, "sawb"},     {"G722-48", 0xEF, "mp4a"}, {"G722-56", 0xF0, "mp4a"},
        {"G722-64", 0xF1, "mp4a"},
    };
    const Bytes payload = filler(32, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        const std::string file = path(std::string(c.audio) + ".mp4");
        {
            MP4FileWriter writer;
            ASSERT_TRUE(writer.open(file.c_str()));
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(
                    writer.writeAudio(c.audio, 16000, payload.data(), uint32_t(payload.size()), 320, 2));
            ASSERT_TRUE(writer.close(false));
        }
        const bool amr = c.sampleEntry[0] == 's' && c.sampleEntry[1] == 'a';
        mp4::Reader reader;
        ASSERT_TRUE(reader.open(file));
        const mp4::Track* audio = reader.findTrack(fourcc("soun"));
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->sampleEntry, fourcc(c.sampleEntry));
        EXPECT_EQ(audio->objectType, c.objectType);
        EXPECT_EQ(audio->channels, 2);
        EXPECT_EQ(audio->timeScale, 16000u);
        EXPECT_EQ(audio->samples.count(), 3u);
        EXPECT_EQ(audio->duration, amr ? 0u : 960u) << "AMR samples carry no duration";

        const auto iods = boxAt(fileBytes(file), {"moov", "iods"});
        ASSERT_TRUE(iods);
        ASSERT_GE(iods->size(), 16u);
        EXPECT_EQ((*iods)[13], amr ? 0xFE : 0xFF) << "audio profile level";
        EXPECT_EQ((*iods)[14], 3) << "visual profile level of a new file";
    }

    const std::string h264 = path("avc.mp4");
    MP4FileWriter writer;
    ASSERT_TRUE(writer.open(h264.c_str()));
    const Bytes frame = annexB({kSps, kPps, idrSlice(1)});
    ASSERT_TRUE(
        writer.writeVideo("H264", kVideoScale, 320, 240, frame.data(), uint32_t(frame.size()), kFrameTicks));
    ASSERT_TRUE(writer.close(false));
    const auto iods = boxAt(fileBytes(h264), {"moov", "iods"});
    ASSERT_TRUE(iods);
    EXPECT_EQ((*iods)[14], 0x7F) << "visual profile level with an AVC track";
}

TEST_F(MP4FileWriterTest, H264BuffersBecomeParameterSetsAndSamples)
{
    const Bytes idr = idrSlice(7), slice = nonIdrSlice(8), sei = {0x06, 0x05, 0x01, 0x80}, aud = {0x09, 0xF0};
    struct Step {
        const char* name;
        Bytes buffer;
        bool accepted;
        Bytes stored; // empty: no sample
        bool sync;
    };
    const Step steps[] = {
        // A first sample that is no SPS must not decide the profile of the track.
        {"IDR before any SPS", annexB({idr}), true, lengthPrefixed({idr}), true},
        {"SPS alone", annexB({kSps}), true, {}, false},
        {"PPS alone", annexB({kPps}), true, {}, false},
        {"non-IDR slice", annexB({slice}), true, lengthPrefixed({slice}), false},
        {"SPS, PPS and IDR together", annexB({kSps, kPps, idr}), true, lengthPrefixed({idr}), true},
        {"delimiter and slice, three-byte start code", concat({{0, 0, 1}, aud, {0, 0, 1}, slice}), true,
         lengthPrefixed({aud, slice}), false},
        {"SEI with an IDR", annexB({sei, idr}), true, lengthPrefixed({sei, idr}), true},
        {"SEI alone", annexB({sei}), false, {}, false},
        {"SPS too short for its profile", annexB({{0x67, 0x4D}}), false, {}, false},
        {"no start code", idr, false, {}, false},
        {"start code only", kStartCode, false, {}, false},
        {"four bytes", {0, 0, 1, 0x65}, true, lengthPrefixed({{0x65}}), true},
        {"three bytes", {0, 0, 1}, false, {}, false},
        {"empty", {}, false, {}, false},
    };
    const std::string file = path("h264.mp4");
    std::vector<Frame> expected;
    {
        MP4FileWriter writer;
        ASSERT_TRUE(writer.open(file.c_str()));
        for (const Step& step : steps) {
            EXPECT_EQ(writer.writeVideo("H264", kVideoScale, 320, 240, step.buffer.data(),
                                        uint32_t(step.buffer.size()), kFrameTicks),
                      step.accepted)
                << step.name;
            expected.push_back({step.buffer, step.stored, step.sync});
        }
        ASSERT_TRUE(writer.close(false));
    }
    MP4FileWriter reader;
    ASSERT_TRUE(reader.open(file.c_str()));
    expectVideo(reader, expected);
    std::vector<Bytes> sequenceSets, pictureSets;
    ASSERT_TRUE(reader.getH264ParameterSets(sequenceSets, pictureSets));
    EXPECT_EQ(sequenceSets, std::vector<Bytes>{kSps});
    EXPECT_EQ(pictureSets, std::vector<Bytes>{kPps});

    const auto stsd = boxAt(fileBytes(file), {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    ASSERT_TRUE(stsd);
    const Bytes avcHead = {'a', 'v', 'c', 'C', 1, 0x4D, 0x40, 0x1E, 0xFF, 0xE1};
    EXPECT_NE(std::search(stsd->begin(), stsd->end(), avcHead.begin(), avcHead.end()), stsd->end())
        << "profile, compatibility and level of the SPS";
}

TEST_F(MP4FileWriterTest, Mpeg4SyncFlagsFollowTheVopType)
{
    const std::string file = path("mpeg4.mp4");
    const std::vector<Frame> frames = {
        {{0, 0, 1, 0xB6, 0x10, 1}, {0, 0, 1, 0xB6, 0x10, 1}, true},
        {{0, 0, 1, 0xB6, 0x50, 2}, {0, 0, 1, 0xB6, 0x50, 2}, false},
        {{0, 0, 1, 0xB6}, {0, 0, 1, 0xB6}, false},
        {{7}, {7}, false},
        {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, false},
    };
    {
        MP4FileWriter writer;
        ASSERT_TRUE(writer.open(file.c_str()));
        for (const Frame& frame : frames)
            ASSERT_TRUE(writer.writeVideo("MP4V-ES", kVideoScale, 320, 240, frame.written.data(),
                                          uint32_t(frame.written.size()), kFrameTicks));
        ASSERT_TRUE(writer.close(false));
    }
    MP4FileWriter reader;
    ASSERT_TRUE(reader.open(file.c_str()));
    expectVideo(reader, frames);
}

TEST_F(MP4FileWriterTest, FailuresAreReportedOnStandardError)
{
    const std::string file = path("refused.mp4");
    const Bytes frame = filler(20, 1);
    struct Case {
        const char* name;
        std::function<bool(MP4FileWriter&)> call;
        const char* message;
    };
    const Case cases[] = {
        {"null name", [](MP4FileWriter& w) { return w.open(nullptr); },
         "[lib_dvr::MP4FileWriter] fail to open due to invalid filename\n"},
        {"open twice", [&](MP4FileWriter& w) { return w.open(file.c_str()) && w.open(file.c_str()); },
         "[lib_dvr::MP4FileWriter] fail to open an opened file handle. Call close() first\n"},
        {"write without file", [&](MP4FileWriter& w) { return w.writeEvent("EVET", frame.data(), 20); },
         "[lib_dvr::MP4FileWriter] MP4_INVALID_FILE_HANDLE\n"},
        {"unknown audio",
         [&](MP4FileWriter& w) {
             return w.open(file.c_str()) && w.writeAudio("OPUS", 8000, frame.data(), 20, 160, 1);
         },
         "[lib_dvr::MP4FileWriter] fail to find audio type: MP4_INVALID_AUDIO_TYPE\n"},
        {"unknown video",
         [&](MP4FileWriter& w) {
             return w.open(file.c_str()) && w.writeVideo("VP8", 90000, 1, 1, frame.data(), 20, 1);
         },
         "[lib_dvr::MP4FileWriter] fail to find video type: MP4_INVALID_VIDEO_TYPE\n"},
        {"H.263",
         [&](MP4FileWriter& w) {
             return w.open(file.c_str()) && w.writeVideo("H263-2000", 90000, 1, 1, frame.data(), 20, 1);
         },
         "[lib_dvr::MP4FileWriter] fail to write video sample due to unsupported type!\n"},
        {"video time scale 0",
         [&](MP4FileWriter& w) {
             return w.open(file.c_str()) && w.writeVideo("JPEG", 0, 1, 1, frame.data(), 20, 1);
         },
         "[lib_dvr::MP4FileWriter] fail to add video type: MP4_INVALID_TRACK_ID\n"},
        {"audio time scale 0",
         [&](MP4FileWriter& w) {
             return w.open(file.c_str()) && w.writeAudio("PCMA", 0, frame.data(), 20, 1, 1);
         },
         "[lib_dvr::MP4FileWriter] fail to add audio track: MP4_INVALID_TRACK_ID\n"},
        {"event type not four characters",
         [&](MP4FileWriter& w) { return w.open(file.c_str()) && w.writeEvent("EV", frame.data(), 20); },
         "[lib_dvr::MP4FileWriter] MP4_INVALID_TRACK_ID\n"},
        {"duration without file", [](MP4FileWriter& w) { return w.getDuration() != 0; },
         "[MP4FileWriter::getDuration()] MP4_INVALID_FILE_HANDLE\n"},
    };
    for (const Case& c : cases) {
        std::remove(file.c_str());
        MP4FileWriter writer;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call(writer)) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.name;
    }

    // No track came into being for a refused codec.
    std::remove(file.c_str());
    MP4FileWriter writer;
    ASSERT_TRUE(writer.open(file.c_str()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.writeVideo("H263-1998", 90000, 1, 1, frame.data(), 20, 1));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(writer.close(false));
    MP4FileWriter reader;
    ASSERT_TRUE(reader.open(file.c_str()));
    EXPECT_EQ(reader.getVideoCodecName(), nullptr);
    EXPECT_EQ(reader.getVideoSampleCount(), 0u);
}

TEST_F(MP4FileWriterTest, EdgeCases)
{
    const std::string events = path("events.mp4");
    MP4FileWriter writer;
    EXPECT_FALSE(writer.close(false)) << "no file";

    // An event track alone.
    ASSERT_TRUE(writer.open(events.c_str()));
    for (uint8_t i = 0; i < 5; ++i)
        ASSERT_TRUE(writer.writeEvent("EVET", eventRecord(i).data(), kEventSize));
    ASSERT_TRUE(writer.close(false));
    EXPECT_FALSE(writer.close(false)) << "closed already";

    // The existing name opens for reading, and writing to it is refused.
    ASSERT_TRUE(writer.open(events.c_str()));
    EXPECT_EQ(writer.getEventSampleCount(), 5u);
    EXPECT_EQ(writer.getVideoSampleCount(), 0u);
    EXPECT_EQ(writer.getVideoCodecName(), nullptr);
    EXPECT_EQ(writer.getVideoWidth(), 0);
    EXPECT_EQ(writer.getDuration(), 0u);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.writeEvent("EVET", eventRecord(9).data(), kEventSize));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[lib_dvr::MP4FileWriter] MP4_INVALID_FILE_HANDLE\n");
    std::vector<Bytes> sequenceSets, pictureSets;
    EXPECT_FALSE(writer.getH264ParameterSets(sequenceSets, pictureSets));
    EXPECT_FALSE(writer.readObjectDescriptorSample(1, nullptr, nullptr));

    // Sample reads check their arguments and the caller's capacity.
    uint8_t record[kEventSize];
    uint8_t* buffer = record;
    uint32_t size = kEventSize;
    EXPECT_FALSE(writer.readEventSample(0, &buffer, &size, nullptr));
    EXPECT_FALSE(writer.readEventSample(-1, &buffer, &size, nullptr));
    EXPECT_FALSE(writer.readEventSample(6, &buffer, &size, nullptr));
    EXPECT_FALSE(writer.readEventSample(1, nullptr, &size, nullptr));
    EXPECT_FALSE(writer.readEventSample(1, &buffer, nullptr, nullptr));
    size = kEventSize - 1;
    EXPECT_FALSE(writer.readEventSample(1, &buffer, &size, nullptr));
    size = kEventSize;
    EXPECT_TRUE(writer.readEventSample(5, &buffer, &size, nullptr));
    EXPECT_EQ(Bytes(record, record + kEventSize), eventRecord(4));
    EXPECT_FALSE(writer.readVideoSample(1, &buffer, &size, nullptr, nullptr)) << "no video track";
    EXPECT_TRUE(writer.close(false));

    // A file that is no recording does not open, and its name is not kept.
    const std::string text = path("notes.mp4");
    ::writeFile(text, "not a recording");
    EXPECT_FALSE(writer.open(text.c_str()));
    EXPECT_FALSE(writer.close(false));
    EXPECT_FALSE(writer.open(path("missing/new.mp4").c_str()));
    EXPECT_EQ(readFile(text), "not a recording");
}

TEST_F(MP4FileWriterTest, OpeningForReadingNeverCreatesOrWrites)
{
    const std::string events = path("events.mp4");
    {
        MP4FileWriter writer;
        ASSERT_TRUE(writer.open(events.c_str()));
        ASSERT_TRUE(writer.writeEvent("EVET", eventRecord(1).data(), kEventSize));
        ASSERT_TRUE(writer.close(false));
    }
    MP4FileWriter reader;
    ASSERT_TRUE(reader.openForReading(events.c_str()));
    EXPECT_EQ(reader.getEventSampleCount(), 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.openForReading(events.c_str())) << "open already";
    EXPECT_FALSE(reader.writeEvent("EVET", eventRecord(2).data(), kEventSize));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reader.close(false));

    const std::string missing = path("missing.mp4");
    const std::string text = path("notes.mp4");
    ::writeFile(text, "not a recording");
    EXPECT_FALSE(reader.openForReading(missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing file is not created";
    EXPECT_FALSE(reader.openForReading(text.c_str()));
    EXPECT_EQ(readFile(text), "not a recording");
    EXPECT_FALSE(reader.close(false)) << "nothing stayed open";
}

TEST_F(MP4FileWriterTest, CreateNewNeverTouchesAnExistingFile)
{
    const std::string old = path("old.mp4");
    ::writeFile(old, "an older recording");
    MP4FileWriter writer;
    EXPECT_FALSE(writer.createNew(old.c_str()));
    EXPECT_FALSE(writer.close(false)) << "nothing open, no name kept";
    EXPECT_EQ(readFile(old), "an older recording");

    const std::string fresh = path("fresh.mp4");
    ASSERT_TRUE(writer.createNew(fresh.c_str()));
    ASSERT_TRUE(writer.writeEvent("EVET", eventRecord(1).data(), kEventSize));
    ASSERT_TRUE(writer.close(false));
    ASSERT_TRUE(writer.open(fresh.c_str()));
    EXPECT_EQ(writer.getEventSampleCount(), 1u);
}

TEST_F(MP4FileWriterTest, DurationOfAFileWithoutTimeScaleIsZero)
{
    const std::string file = path("scale.mp4");
    {
        MP4FileWriter writer;
        ASSERT_TRUE(writer.open(file.c_str()));
        const Bytes jpeg = filler(100, 1);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(writer.writeVideo("JPEG", kVideoScale, 64, 64, jpeg.data(), 100, kFrameTicks));
        ASSERT_TRUE(writer.close(false));
    }
    MP4FileWriter reader;
    ASSERT_TRUE(reader.open(file.c_str()));
    EXPECT_EQ(reader.getDuration(), 4u);
    reader.close(false);

    auto bytes = fileBytes(file);
    const char mvhd[] = "mvhd";
    const auto at =
        std::search(bytes.begin(), bytes.end(), mvhd, mvhd + 4) + 4 + 12; // version, flags, two times
    std::fill(at, at + 4, 0);
    ::writeFile(file, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(reader.open(file.c_str()));
    EXPECT_EQ(reader.getDuration(), 0u);
}

TEST_F(MP4FileWriterTest, OptimisingPutsTheMovieFirst)
{
    const std::string file = path("optimised.mp4");
    const auto frames = framesFor("H264", 30);
    MP4FileWriter writer;
    ASSERT_TRUE(writer.open(file.c_str()));
    for (const Frame& frame : frames)
        ASSERT_TRUE(writer.writeVideo("H264", kVideoScale, 320, 240, frame.written.data(),
                                      uint32_t(frame.written.size()), kFrameTicks));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.close(true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[lib_dvr::MP4FileWriter] succeed to optimize " + file + "\n");

    const auto bytes = fileBytes(file);
    mp4::BoxCursor cursor(bytes);
    mp4::Box first, second;
    ASSERT_TRUE(cursor.next(first) && cursor.next(second));
    EXPECT_EQ(second.type, fourcc("moov"));
    ASSERT_TRUE(writer.open(file.c_str()));
    expectVideo(writer, frames);
}

} // namespace
} // namespace lib_dvr
