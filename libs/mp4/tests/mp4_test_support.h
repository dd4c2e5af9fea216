#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "libs/mp4/box_reader.h"
#include "libs/mp4/fourcc.h"
#include "platform/base/tests/temp_folder.h"
#include "tools/testsupport/child_process.h"

namespace mp4::testing {

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    const auto text = readFile(path);
    return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>{};
}

// The payload of the box at the path of types (the nth box of the last type), or nothing.
inline std::optional<std::vector<uint8_t>> boxAt(const std::vector<uint8_t>& file,
                                                 std::initializer_list<const char*> path, int nth = 0)
{
    std::span<const uint8_t> level(file);
    size_t depth = 0;
    for (const char* type : path) {
        const bool last = ++depth == path.size();
        BoxCursor cursor(level);
        Box box;
        int seen = 0;
        bool found = false;
        while (!found && cursor.next(box))
            found = box.type == fourcc(type) && (!last || seen++ == nth);
        if (!found)
            return std::nullopt;
        level = box.payload;
    }
    return std::vector<uint8_t>(level.begin(), level.end());
}

using StreamFields = std::map<std::string, std::string>;

// ffprobe's codec type, duration and packet count of each stream, one map per stream.
inline std::vector<StreamFields> probeStreams(const std::string& file)
{
    const auto result =
        ::testsupport::runProgram({"ffprobe", "-v", "quiet", "-count_packets", "-show_entries",
                                   "stream=codec_type,duration,nb_read_packets", "-of", "compact=p=0", file});
    std::vector<StreamFields> streams;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("codec_type=") == std::string::npos)
            continue; // a decoder's complaint
        StreamFields fields;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                fields[item.substr(0, equals)] = item.substr(equals + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

// How many frames of the first video stream ffmpeg decodes; -1 when it fails.
inline int decodedVideoFrames(const std::string& file)
{
    const auto result = ::testsupport::runProgram(
        {"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-f", "framemd5", "-"});
    if (result.exitCode != 0)
        return -1;
    int frames = 0;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
        frames += line.starts_with("0,"); // one line per frame of output stream 0
    return frames;
}

} // namespace mp4::testing
