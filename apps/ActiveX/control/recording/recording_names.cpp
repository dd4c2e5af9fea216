/*
 * Builds the paths of recording files: the local wall time with its milliseconds, the generated
 * timestamped name, a requested name expanded as a strftime pattern, the extension fitted to the
 * name's last path component, and a free variant with a numeric suffix when the path already
 * exists.
 */
#include "apps/ActiveX/control/recording/recording_names.h"

#include "platform/base/clock.h"
#include "platform/base/files.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// The longest expansion accepted; the expansion buffer stops growing once it is larger than this.
constexpr size_t kMaxNameBytes = 4095;
constexpr int kMaxSuffix = 99;

// Where the last path component starts.
size_t lastComponent(const std::string& path)
{
    // Only '/' separates components, so a path written with backslashes counts as one component.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

LocalTimeMs localTimeNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The split keeps the sub-second part: 5123 ms gives second 5 and 123 milliseconds.
    return {platform::localTime(static_cast<std::time_t>(ms / 1000)), static_cast<int32_t>(ms % 1000)};
}

int64_t epochSecondsOf(const LocalTimeMs& time)
{
    std::tm fields = time.fields;
    // mktime works on a copy because it may normalise the fields it is given.
    return static_cast<int64_t>(std::mktime(&fields));
}

std::string withRecordingExtension(const std::string& name, const std::string& extension)
{
    const size_t start = lastComponent(name);
    const std::string_view component = std::string_view(name).substr(start);
    // For extension "mp4": "a.avi" becomes "a.mp4", "clip" becomes "clip.mp4", and "mp4" itself
    // becomes "mp4.mp4".
    if (component.size() <= extension.size())
        return name + "." + extension;
    // The test has no dot, so "clipmp4" is kept as it is.
    if (component.ends_with(extension))
        return name;
    const size_t dot = component.rfind('.');
    if (dot == std::string_view::npos)
        return name + "." + extension;
    return name.substr(0, start + dot + 1) + extension;
}

std::string generatedRecordingName(const std::string& folder, const std::string& prefix,
                                   const LocalTimeMs& now, const std::string& extension)
{
    char stamp[64];
    // The stamp ends in '.', so the extension follows it directly.
    std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d_%02d-%02d-%02d_%03dms.", now.fields.tm_year + 1900,
                  now.fields.tm_mon + 1, now.fields.tm_mday, now.fields.tm_hour, now.fields.tm_min,
                  now.fields.tm_sec, now.milliseconds);
    return folder + (folder.empty() ? "" : "/") + prefix + stamp + extension;
}

std::optional<std::string> expandRecordingName(const std::string& pattern, const std::tm& now)
{
    std::vector<char> room(256);
    for (;;) {
        // strftime returns 0 both for an empty result and for one that does not fit.
        const size_t length = std::strftime(room.data(), room.size(), pattern.c_str(), &now);
        if (length > 0)
            return length <= kMaxNameBytes ? std::optional<std::string>(std::string(room.data(), length))
                                           : std::nullopt;
        // Nothing written: either the expansion is empty or it did not fit.
        if (room.size() > kMaxNameBytes)
            return std::nullopt;
        // The room grows from 256 to 1025 to 4101 bytes; after that it is larger than
        // kMaxNameBytes and the loop gives up.
        room.resize(room.size() * 4 + 1);
    }
}

std::optional<std::string> freeRecordingName(const std::string& path)
{
    if (!platform::fs::exists(path))
        return path;
    const size_t dot = path.rfind('.');
    // A dot in a folder name is not taken as the start of an extension.
    const bool hasExtension = dot != std::string::npos && dot >= lastComponent(path);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        // For "rec/a.mp4" the candidates are "rec/a_1.mp4", "rec/a_2.mp4", and so on.
        std::string candidate = stem + "_" + std::to_string(suffix) + extension;
        if (!platform::fs::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}
