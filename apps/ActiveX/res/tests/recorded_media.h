#pragma once

// What other programs make of a recording: the packet times ffprobe reads, the pictures with
// simcam's sync mark and the sound's clicks as ffmpeg decodes them, and whether ffmpeg, GStreamer
// and VLC decode it without a word.
#include "libs/mp4/tests/sound_players.h"
#include "tools/testsupport/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace recorded_media {

// Packet times of one stream of a file ("v:0", "a:0"), and where the stream ends: after its last
// packet, or, in an AVI whose last pictures repeat the one before (empty chunks, no packets), as
// long as the stream says it lasts.
struct StreamTimes {
    std::vector<double> starts;
    double end = 0;
};

inline StreamTimes streamTimes(const std::string& file, const char* stream)
{
    // An AVI's pictures have decoding times only.
    const auto probe = [&](const char* entries) {
        const testsupport::ProgramResult result =
            testsupport::runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                     entries, "-of", "csv=p=0", file});
        return result.exitCode == 0 ? result.output : std::string();
    };
    StreamTimes times;
    std::istringstream lines(probe("packet=dts_time,duration_time"));
    std::string line;
    while (std::getline(lines, line)) {
        double start = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &start, &duration) != 2)
            continue;
        times.starts.push_back(start);
        times.end = std::max(times.end, start + duration);
    }
    double lasts = 0;
    if (std::sscanf(probe("stream=duration").c_str(), "%lf", &lasts) == 1)
        times.end = std::max(times.end, lasts);
    return times;
}

// A recording's pictures as ffmpeg decodes them: where each lies, in ms from the file's start, and
// whether it shows simcam's sync mark (a bright square in the bottom right corner).
struct DecodedPicture {
    double atMs;
    bool marked;
};

inline std::vector<DecodedPicture> decodedPictures(const std::string& file)
{
    const testsupport::ProgramResult probe = testsupport::runProgram(
        {"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + file + ",crop=8:8:iw-12:ih-12,signalstats",
         "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    std::vector<DecodedPicture> pictures;
    std::istringstream lines(probe.exitCode == 0 ? probe.output : "");
    std::string line;
    while (std::getline(lines, line)) {
        double timeS = 0, luma = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &timeS, &luma) != 2)
            continue;
        pictures.push_back({1000 * timeS, luma > 160});
    }
    return pictures;
}

// Where the clicks of a recording's sound start, in ms from the file's start: a click is a tone far
// louder than anything around it for 10 ms, and comes once a second.
inline std::vector<double> soundClicksMs(const std::vector<int16_t>& samples, int sampleRate)
{
    std::vector<double> clicks;
    constexpr int kLoud = 12000;
    const auto loud = [&](size_t i) { return std::abs(samples[i]) > kLoud; };
    const size_t tenMs = size_t(sampleRate / 100);
    size_t quietFrom = 0;
    for (size_t i = 0; i + tenMs < samples.size(); ++i) {
        if (!loud(i) || i < quietFrom)
            continue;
        // A tone peaks loud a few times each of its periods; a lone loud sample is no click.
        size_t loudOnes = 0;
        for (size_t k = i; k < i + tenMs; ++k)
            loudOnes += loud(k);
        if (loudOnes < tenMs / 8)
            continue;
        clicks.push_back(1000.0 * double(i) / sampleRate);
        quietFrom = i + size_t(sampleRate / 2); // the next one is a second on
    }
    return clicks;
}

// GStreamer decodes every stream of the file to its end; nothing to say when its tools are missing.
inline std::string gstreamerComplaints(const std::string& file)
{
    if (!testsupport::programOnPath("gst-launch-1.0"))
        return {};
    const testsupport::ProgramResult result = testsupport::runProgram(
        {"gst-launch-1.0", "-q", "uridecodebin", "uri=file://" + file, "name=d", "d.", "!", "queue", "!",
         "fakesink", "sync=false", "d.", "!", "queue", "!", "fakesink", "sync=false"});
    return result.exitCode == 0 ? std::string() : result.output;
}

// What a recording with 8 kHz sound shows: where its pictures and its sound end, its pictures,
// its sound's clicks, and what ffmpeg, GStreamer and VLC say of it.
struct RecordingReport {
    std::string path;
    double videoEnd = 0;
    double soundEnd = 0;
    std::vector<DecodedPicture> pictures;
    std::vector<double> clicksMs;
    std::string ffmpeg;
    std::string gstreamer;
    std::string vlc;
};

inline RecordingReport examineRecording(const std::string& path)
{
    RecordingReport report;
    report.path = path;
    report.videoEnd = streamTimes(path, "v:0").end;
    report.soundEnd = streamTimes(path, "a:0").end;
    report.pictures = decodedPictures(path);
    const mp4::testing::PlayedSound sound = mp4::testing::soundByFfmpeg(path);
    report.clicksMs = soundClicksMs(sound.samples, 8000);
    report.ffmpeg = sound.complaints;
    report.gstreamer = gstreamerComplaints(path);
    // VLC plays in real time: four times as fast it still plays the file whole.
    constexpr int kVlcRate = 4;
    if (const auto played = mp4::testing::soundByVlc(path, 1, kVlcRate)) {
        report.vlc = played->complaints;
        const double playedS = double(played->samples.size()) * kVlcRate / 8000;
        if (report.vlc.empty() && playedS < 0.9 * report.soundEnd)
            report.vlc = "VLC played " + std::to_string(playedS) + " s of the sound";
    }
    return report;
}

// Every player takes the file without a word, and its pictures and sound end together.
inline void expectPlayedAndEndingTogether(const RecordingReport& report, double apartS)
{
    EXPECT_EQ(report.ffmpeg, "");
    EXPECT_EQ(report.gstreamer, "");
    EXPECT_EQ(report.vlc, "");
    EXPECT_NEAR(report.videoEnd, report.soundEnd, apartS) << "the pictures and the sound end apart";
}

// A span of seconds of a camera's stream.
struct Window {
    double from;
    double to;
};

// Where a file's marks (marked pictures, clicks) lie, by the second of the camera's stream each
// was made at, when the camera makes one every periodS seconds and none was lost: the file's last
// mark is the last the camera made by lastS, and each mark before it the one made before that.
inline std::map<double, double> marksBySecond(const std::vector<double>& atMs, double lastS, double periodS)
{
    std::map<double, double> marks;
    double sentS = std::floor(lastS / periodS) * periodS;
    for (auto at = atMs.rbegin(); at != atMs.rend(); ++at, sentS -= periodS)
        marks[sentS] = *at;
    return marks;
}

// Where marks of one kind lie, by the second of the other kind's mark nearest to each, within half
// a second: for marks that cannot be told by their order, as after a loss, where a picture that
// follows lost ones may not show its mark.
inline std::map<double, double> marksByNearest(const std::vector<double>& atMs,
                                               const std::map<double, double>& others)
{
    std::map<double, double> marks;
    for (const double at : atMs) {
        const auto nearest =
            std::min_element(others.begin(), others.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.second - at) < std::abs(b.second - at);
            });
        if (nearest != others.end() && std::abs(nearest->second - at) < 500)
            marks[nearest->first] = at;
    }
    return marks;
}

// How far each mark lies from where the camera's time puts it against the last one, in ms.
inline std::vector<double> placementErrorsMs(const std::map<double, double>& marks)
{
    std::vector<double> errors;
    if (marks.empty())
        return errors;
    const auto& [lastS, lastAtMs] = *marks.rbegin();
    for (const auto& [sentS, atMs] : marks)
        errors.push_back((atMs - lastAtMs) - 1000 * (sentS - lastS));
    return errors;
}

// How far each mark lies from the other kind's mark of the same second, in ms.
inline std::vector<double> apartMs(const std::map<double, double>& marks,
                                   const std::map<double, double>& others)
{
    std::vector<double> apart;
    for (const auto& [sentS, atMs] : marks)
        if (const auto other = others.find(sentS); other != others.end())
            apart.push_back(atMs - other->second);
    return apart;
}

inline std::string listed(const std::map<double, double>& marks)
{
    std::string text;
    for (const auto& [sentS, atMs] : marks)
        text += " " + std::to_string(int(sentS)) + "s@" + std::to_string(std::lround(atMs));
    return text;
}

inline double worst(const std::vector<double>& errorsMs)
{
    double worst = 0;
    for (const double error : errorsMs)
        worst = std::max(worst, std::abs(error));
    return worst;
}

} // namespace recorded_media
