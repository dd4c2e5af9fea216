#pragma once

// Reads recordings back for the tests: the video samples of an MP4 (through our reader) or the
// "00dc" chunks of an AVI (through the test RIFF parser), with their key flags, and an MP4's events.
#include "platform/media/tests/riff_reader.h"
#include "shared/event_record.h"
#include "shared/lib_dvr/mp4_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace recording_test {

struct RecordedVideo {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> keys;
    std::vector<uint32_t> startTimes; // MP4 only, in 90 kHz ticks
    uint32_t timeScale = 0;
    std::string error;
};

// The local time a recording's file name gives ("2026.12.15_08-04-45_488ms..."), in milliseconds
// since 1970; 0 when it gives none.
inline int64_t nameTimeMs(const std::string& path)
{
    std::tm fields{};
    int ms = 0;
    const std::string name = std::filesystem::path(path).filename().string();
    if (std::sscanf(name.c_str(), "%d.%d.%d_%d-%d-%d_%dms", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms) != 7)
        return 0;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    return int64_t(std::mktime(&fields)) * 1000 + ms;
}

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool isMp4(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".mp4") == 0;
}

// The growing recordings of folders as the disk holds them. A recorder hands what it wrote to the
// disk once a second at least, the first time with the file's header, which is well under 2 KiB.
class RecordingsOnDisk {
public:
    // True once the folder holds count recordings and the newest one's first pictures reached the
    // disk.
    bool picturesIn(const std::string& folder, size_t count) { return sizesOfNewest(folder, count) >= 1; }
    // True once the folder's newest recording has been seen growing on the disk since the first
    // look: it holds more than a second of pictures. (A finished file is not seen growing.)
    bool newestHoldsASecond(const std::string& folder) { return sizesOfNewest(folder, 0) >= 2; }

private:
    // How many sizes beyond a header the newest recording was seen at; 0 when the folder does not
    // hold count recordings (any number for 0).
    size_t sizesOfNewest(const std::string& folder, size_t count)
    {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            files.push_back(entry.path());
        if (error || files.empty() || (count != 0 && files.size() != count))
            return 0;
        const auto newest = std::max_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return nameTimeMs(a.string()) < nameTimeMs(b.string());
        });
        const uintmax_t size = std::filesystem::file_size(*newest, error);
        std::set<uintmax_t>& seen = seen_[newest->string()];
        if (!error && size > (2u << 10))
            seen.insert(size);
        return seen.size();
    }

    std::map<std::string, std::set<uintmax_t>> seen_;
};

inline RecordedVideo readVideo(const std::string& path)
{
    RecordedVideo video;
    if (!isMp4(path)) {
        const riff_test::AviFile avi = riff_test::parseAvi(fileBytes(path));
        video.error = avi.error;
        // An empty chunk repeats the picture before: it holds none.
        for (const riff_test::Chunk& chunk : avi.chunks)
            if (chunk.id == "00dc" && chunk.size > 0) {
                video.frames.push_back(avi.data(chunk));
                video.keys.push_back(chunk.key);
            }
        return video;
    }
    lib_dvr::MP4FileWriter reader;
    if (!reader.open(path.c_str())) {
        video.error = "cannot open " + path;
        return video;
    }
    video.timeScale = reader.getVideoTimeScale();
    for (uint32_t id = 1; id <= reader.getVideoSampleCount(); ++id) {
        uint8_t* data = nullptr;
        uint32_t size = 0, start = 0;
        bool sync = false;
        if (!reader.readVideoSample(int32_t(id), &data, &size, &start, &sync)) {
            video.error = "sample " + std::to_string(id);
            break;
        }
        video.frames.emplace_back(data, data + size);
        std::free(data);
        video.keys.push_back(sync);
        video.startTimes.push_back(start);
    }
    return video;
}

// The bytes of a recording's sound track, its pieces one after another.
inline std::vector<uint8_t> readSound(const std::string& path)
{
    std::vector<uint8_t> sound;
    if (!isMp4(path)) {
        const riff_test::AviFile avi = riff_test::parseAvi(fileBytes(path));
        for (const riff_test::Chunk& chunk : avi.chunks)
            if (chunk.id == "01wb") {
                const std::vector<uint8_t> data = avi.data(chunk);
                sound.insert(sound.end(), data.begin(), data.end());
            }
        return sound;
    }
    lib_dvr::MP4FileWriter reader;
    if (!reader.open(path.c_str()))
        return sound;
    for (int32_t id = 1;; ++id) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!reader.readAudioSample(id, &data, &size, nullptr))
            break;
        sound.insert(sound.end(), data, data + size);
        std::free(data);
    }
    return sound;
}

inline std::vector<EventRecord> readEvents(const std::string& path)
{
    std::vector<EventRecord> events;
    lib_dvr::MP4FileWriter reader;
    if (!reader.open(path.c_str()))
        return events;
    for (uint32_t id = 1; id <= reader.getEventSampleCount(); ++id) {
        EventRecord record{};
        uint8_t* buffer = reinterpret_cast<uint8_t*>(&record);
        uint32_t size = sizeof record;
        if (reader.readEventSample(int32_t(id), &buffer, &size, nullptr))
            events.push_back(record);
    }
    return events;
}

} // namespace recording_test
