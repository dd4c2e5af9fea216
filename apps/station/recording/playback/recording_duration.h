#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The length of a recording file in whole seconds: an MP4 file's from its movie, an AVI file's
// from its video stream header (frames times the frame interval). Nothing for a file that is
// neither or cannot be read, such as one still being written, whose header is not final.
std::optional<uint64_t> recordingDurationSeconds(const std::string& path);
