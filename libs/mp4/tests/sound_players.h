#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/tests/temp_folder.h"
#include "tools/testsupport/child_process.h"

// The sound track of a file as other players decode it: FFmpeg, GStreamer and VLC.
namespace mp4::testing {

struct PlayedSound {
    // Interleaved 16-bit samples in host order.
    std::vector<int16_t> samples;
    // What the player said about the file beyond the samples; empty when it took it without a word.
    std::string complaints;
};

inline std::vector<int16_t> samplesOf(const std::string& raw)
{
    const std::optional<std::string> bytes = readFile(raw);
    std::vector<int16_t> samples(bytes ? bytes->size() / 2 : 0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint8_t((*bytes)[2 * i]) | uint8_t((*bytes)[2 * i + 1]) << 8);
    return samples;
}

// FFmpeg: the complaints of a full decode of every stream at "-v error".
inline PlayedSound soundByFfmpeg(const std::string& file)
{
    TempFolder folder;
    const std::string raw = folder.path("sound.raw");
    ::testsupport::runProgram({"ffmpeg", "-v", "quiet", "-i", file, "-map", "0:a:0", "-f", "s16le", raw});
    return {samplesOf(raw),
            ::testsupport::runProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}).output};
}

// GStreamer: the discoverer's complaints unless it finds raw 16-bit PCM, and the samples that the
// demuxer and a decoder it picks give; nothing when GStreamer's tools are not installed.
inline std::optional<PlayedSound> soundByGStreamer(const std::string& file)
{
    if (!::testsupport::programOnPath("gst-discoverer-1.0") ||
        !::testsupport::programOnPath("gst-launch-1.0"))
        return std::nullopt;
    PlayedSound sound;
    const std::string discovered = ::testsupport::runProgram({"gst-discoverer-1.0", file}).output;
    if (discovered.find("Raw 16-bit PCM audio") == std::string::npos ||
        discovered.find("Missing plugins") != std::string::npos)
        sound.complaints = discovered;
    TempFolder folder;
    const std::string raw = folder.path("sound.raw");
    ::testsupport::runProgram({"gst-launch-1.0", "-q", "filesrc", "location=" + file, "!", "qtdemux",
                               "name=d", "d.audio_0", "!", "queue", "!", "decodebin", "!", "audioconvert",
                               "!", "audio/x-raw,format=S16LE", "!", "filesink", "location=" + raw});
    sound.samples = samplesOf(raw);
    return sound;
}

// VLC, which refuses to run as root: as "nobody" then, on a copy in a folder of its own, at rate
// times the file's speed (which stretches the sound), its pictures decoded too when it has them.
// Nothing when VLC is not installed.
inline std::optional<PlayedSound> soundByVlc(const std::string& file, int channels, int rate = 1)
{
    if (!::testsupport::programOnPath("cvlc"))
        return std::nullopt;
    TempFolder folder;
    const bool root = ::geteuid() == 0;
    if (root && ::chmod(folder.root().c_str(), 0777) != 0)
        return PlayedSound{{}, "cannot open the folder to nobody"};
    const std::string copy = folder.path("recording" + std::filesystem::path(file).extension().string());
    const std::string raw = folder.path("sound.raw");
    std::error_code error;
    std::filesystem::copy_file(file, copy, error);
    ::chmod(copy.c_str(), 0644);
    const auto result = ::testsupport::runProgram(::testsupport::unprivileged(
        {"cvlc", "-q", "--play-and-exit", "--rate=" + std::to_string(rate),
         rate == 1 ? "--no-video" : "--vout=dummy", "--aout=afile", "--audiofile-file=" + raw,
         "--audiofile-format=s16", "--audiofile-channels=" + std::to_string(channels), "--no-audiofile-wav",
         copy, "vlc://quit"}));
    PlayedSound sound{samplesOf(raw), {}};
    if (result.exitCode != 0)
        sound.complaints = result.output;
    return sound;
}

} // namespace mp4::testing
