#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shared/event_record.h"
#include "shared/lib_dvr/mp4_file_writer.h"

// Recording files as the control writes them: JPEG video and the camera's event records.
namespace recording_files {

inline constexpr uint32_t kVideoScale = 90000;
inline constexpr uint32_t kFrameTicks = 3600; // 40 ms

// Writes a recording: video of that many seconds and the event samples as they are given; the
// file stays open (being written) until the writer closes it.
inline void writeRecording(lib_dvr::MP4FileWriter& writer, const std::string& path,
                           const std::vector<std::vector<uint8_t>>& eventSamples, int videoSeconds)
{
    ASSERT_TRUE(writer.open(path.c_str()));
    for (const auto& sample : eventSamples)
        ASSERT_TRUE(writer.writeEvent("EVET", sample.data(), uint32_t(sample.size())));
    const std::vector<uint8_t> picture(500, 0xA5);
    for (int frame = 0; frame < videoSeconds * 25; ++frame)
        ASSERT_TRUE(writer.writeVideo("JPEG", kVideoScale, 64, 48, picture.data(), 500, kFrameTicks));
}

inline void writeFinishedRecording(const std::string& path,
                                   const std::vector<std::vector<uint8_t>>& eventSamples, int videoSeconds)
{
    lib_dvr::MP4FileWriter writer;
    writeRecording(writer, path, eventSamples, videoSeconds);
    ASSERT_TRUE(writer.close(false));
}

inline std::vector<uint8_t> bytesOf(const EventRecord& record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return {bytes, bytes + sizeof record};
}

} // namespace recording_files
