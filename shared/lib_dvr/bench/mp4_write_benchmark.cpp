// Writing a 10-minute 4 Mbit/s H.264 recording: through MP4FileWriter, and with "ffmpeg -c copy"
// remuxing the same frames from an Annex B file, for comparison. Both write to the same folder.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>

#include "libs/mp4/tests/encoded_video.h"
#include "libs/mp4/tests/mp4_test_support.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

constexpr int kFramesPerSecond = 25;
constexpr int kSeconds = 600;
constexpr int kClipFrames = 2 * kFramesPerSecond; // repeated; each repetition starts with a key frame

struct Recording {
    TempFolder folder;
    std::vector<mp4::testing::EncodedFrame> clip;
    std::string annexBFile = folder.path("input.h264");
    uint64_t bytes = 0;

    Recording()
    {
        mp4::testing::EncoderSettings settings;
        settings.encoder = "libx264";
        settings.width = 1280;
        settings.height = 720;
        settings.frames = kClipFrames;
        settings.keyInterval = kClipFrames;
        settings.bitRate = 3700000; // the rate control overshoots a little on this short clip
        clip = mp4::testing::encodeVideo(settings);
        std::ofstream out(annexBFile, std::ios::binary);
        for (int frame = 0; frame < kSeconds * kFramesPerSecond; ++frame) {
            const auto& data = clip[size_t(frame) % clip.size()].data;
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            bytes += data.size();
        }
    }
};

Recording& recording()
{
    static Recording instance;
    return instance;
}

void reportRate(benchmark::State& state, const Recording& source)
{
    state.counters["Mbit/s of video"] = double(source.bytes) * 8 / kSeconds / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations() * source.bytes));
}

void MP4FileWriterTenMinutes(benchmark::State& state)
{
    const Recording& source = recording();
    if (source.clip.size() != size_t(kClipFrames)) {
        state.SkipWithError("libx264 encoding failed");
        return;
    }
    const std::string output = source.folder.path("writer.mp4");
    for (auto _ : state) {
        lib_dvr::MP4FileWriter writer;
        writer.open(output.c_str());
        for (int frame = 0; frame < kSeconds * kFramesPerSecond; ++frame) {
            const auto& data = source.clip[size_t(frame) % source.clip.size()].data;
            writer.writeVideo("H264", 90000, 1280, 720, data.data(), uint32_t(data.size()), 3600);
        }
        if (!writer.close(false))
            state.SkipWithError("close failed");
        std::remove(output.c_str());
    }
    reportRate(state, source);
}

void FfmpegCopyTenMinutes(benchmark::State& state)
{
    const Recording& source = recording();
    const std::string output = source.folder.path("ffmpeg.mp4");
    for (auto _ : state) {
        const auto result =
            testsupport::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "h264", "-framerate", "25", "-i",
                                     source.annexBFile, "-c", "copy", output});
        if (result.exitCode != 0)
            state.SkipWithError(result.output.c_str());
        std::remove(output.c_str());
    }
    reportRate(state, source);
}

BENCHMARK(MP4FileWriterTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(FfmpegCopyTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
