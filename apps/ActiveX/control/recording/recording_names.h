#pragma once

#include <ctime>
#include <optional>
#include <string>

// Local wall time with its milliseconds.
struct LocalTimeMs {
    std::tm fields{};
    int32_t milliseconds = 0;
};

LocalTimeMs localTimeNow();
// The whole seconds since 1970 of a local time.
int64_t epochSecondsOf(const LocalTimeMs& time);

// Makes a requested recording name end in the extension ("avi", "mp4"), looking at its last path
// component only: one no longer than the extension gets "." and the extension appended; a longer
// one that does not end in it gets what follows its last "." replaced, or "." and the extension
// appended when it has no ".".
std::string withRecordingExtension(const std::string& name, const std::string& extension);

// The generated name of a recording: folder "/" prefix "YYYY.MM.DD_hh-mm-ss_mmmms." extension.
std::string generatedRecordingName(const std::string& folder, const std::string& prefix,
                                   const LocalTimeMs& now, const std::string& extension);

// A requested name expanded as a strftime pattern against the local time; none when the
// expansion is empty or longer than 4095 bytes.
std::optional<std::string> expandRecordingName(const std::string& pattern, const std::tm& now);

// The path itself when nothing of that name exists, else the first free of "stem_1.ext" to
// "stem_99.ext"; none when all are taken.
std::optional<std::string> freeRecordingName(const std::string& path);
