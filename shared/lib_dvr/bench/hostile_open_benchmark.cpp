// Opening recordings made to be expensive, as the station's import opens the files of its media
// folders: a movie box of 64 MiB filled with 356,900 tracks of no samples, and one of 84,800 video
// tracks each with an AVC configuration of 251 empty parameter sets. For each: the time the
// opening takes (on the clock and in processor time: a busy machine stretches the first), the
// memory it holds at its peak above what the process held before, and how long it goes on once
// asked to stop as the last step of the movie box is read.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "libs/mp4/tests/many_tracks_file.h"
#include "platform/base/tests/temp_folder.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB.
double statusKib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

void OpenHostileFile(benchmark::State& state, uint32_t tracks, mp4::testing::EmptyAvcSets avc)
{
    TempFolder folder;
    const std::string path = folder.path("hostile.mp4");
    if (!mp4::testing::writeManyTracksFile(path, tracks, avc)) {
        state.SkipWithError("the file cannot be written");
        return;
    }
    // The reader asks the stop before each step of reading the movie box.
    constexpr uint64_t kStep = mp4::Reader::kMovieReadStep;
    const uint64_t movieSteps = (std::filesystem::file_size(path) + kStep - 1) / kStep;
    bool opened = false;
    double openMs = 0, openCpuMs = 0, peakMib = 0, cancelMs = 0;
    for (auto _ : state) {
        // The peak resident size starts again from the present one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double residentBefore = statusKib("VmRSS");
        const double cpuBefore = threadCpuMs();
        const auto start = Clock::now();
        {
            lib_dvr::MP4FileWriter reader;
            opened = reader.openForReading(path.c_str());
            openMs = milliseconds(Clock::now() - start);
            openCpuMs = threadCpuMs() - cpuBefore;
            peakMib = (statusKib("VmHWM") - residentBefore) / 1024;
        }

        std::atomic<uint64_t> asks{0};
        std::atomic<bool> cancelled{false};
        Clock::time_point cancelledAt{};
        std::thread canceller([&] {
            while (asks < movieSteps)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancelledAt = Clock::now();
            cancelled = true;
        });
        lib_dvr::MP4FileWriter reader;
        reader.openForReading(path.c_str(), [&] { return ++asks, cancelled.load(); });
        const Clock::time_point ended = Clock::now();
        asks = movieSteps; // a reader that ended sooner lets the canceller go
        canceller.join();
        // Negative: the opening ended before it was asked to stop.
        cancelMs = milliseconds(ended - cancelledAt);
    }
    state.counters["opened"] = opened ? 1 : 0;
    state.counters["open ms"] = openMs;
    state.counters["open CPU ms"] = openCpuMs;
    state.counters["peak MiB"] = peakMib;
    state.counters["ms after the stop"] = cancelMs;
}

BENCHMARK_CAPTURE(OpenHostileFile, tinyTracks, 356'900, {})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenHostileFile, avcTracks, 84'800, {31, 220})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
