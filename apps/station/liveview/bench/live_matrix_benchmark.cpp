// Processor time of the live view: 1, 16 or 36 stand-in H.264 640 x 480 cameras at 25 fps in the
// layout of as many viewers, over RTP on UDP as the station's channels default to, against FFmpeg
// decoding the same streams alone (one single-threaded decoder each, also over UDP). The cameras
// run as the separate simcam program, which encodes their one shared stream once, so that their
// encoding is counted on neither side.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cwchar>
#include <memory>
#include <optional>
#include <thread>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/com/dispatch_call.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/loopback.h"

using namespace std::chrono_literals;
using live_station::Clock;
using live_station::LiveStation;
using testsupport::ChildProcess;

namespace {

constexpr auto Warmup = 3s;
constexpr auto Window = 10s;

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}
double processorSeconds(const rusage& usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string url(uint16_t port, int number)
{
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/cam" + std::to_string(number);
}

// Pictures per second the viewers drew lately, summed (each control's GetVideoRenderInfo).
double drawnPerSecond(const LiveStation& station, int cameraCount)
{
    double sum = 0;
    for (int number = 1; number <= cameraCount; ++number) {
        platform::com::Variant info;
        platform::com::callMethod(station.form().getViewer(number)->hostedControl()->dispatch(), 0x00FF001F,
                                  &info);
        const std::wstring text(platform::com::bstrText(info.bstrVal));
        if (const size_t last = text.rfind(L"||"); last != std::wstring::npos)
            sum += std::wcstod(text.c_str() + last + 2, nullptr);
    }
    return sum;
}

// The station's processor seconds per second with the cameras live, and the pictures it drew per
// second; nullopt (with error) when a cell never shows video.
std::optional<double> stationLoad(uint16_t port, int cameraCount, double& drawn, std::string& error)
{
    LiveStation station(port, cameraCount, cameraCount);
    std::vector<int> cells;
    for (int number = 1; number <= cameraCount; ++number)
        cells.push_back(number);
    const std::vector<int> dark = station.cellsUnchangedFrom(station.grabWindow(), cells, 60s);
    if (!dark.empty()) {
        error = "cells without video:";
        for (int number : dark)
            error += " " + std::to_string(number);
        return std::nullopt;
    }
    live_station::processEventsFor(Warmup);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    live_station::processEventsFor(Window);
    ::getrusage(RUSAGE_SELF, &after);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    drawn = drawnPerSecond(station, cameraCount);
    return (processorSeconds(after) - processorSeconds(before)) / elapsed.count();
}

// FFmpeg's processor seconds per second decoding the streams (one decoding thread each, as the
// control decodes), over RTP on UDP.
std::optional<double> ffmpegLoad(uint16_t port, int cameraCount, std::string& error)
{
    std::vector<std::unique_ptr<ChildProcess>> decoders;
    for (int number = 1; number <= cameraCount; ++number)
        decoders.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "udp",
                                     "-threads", "1", "-i", url(port, number), "-f", "null", "-"}));
    std::this_thread::sleep_for(Warmup);
    const auto total = [&]() -> std::optional<double> {
        double sum = 0;
        for (const auto& decoder : decoders) {
            const auto used = decoder->running() ? decoder->processorSeconds() : std::nullopt;
            if (!used)
                return std::nullopt;
            sum += *used;
        }
        return sum;
    };
    const auto before = total();
    const auto start = Clock::now();
    std::this_thread::sleep_for(Window);
    const auto after = total();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!before || !after) {
        error = "an ffmpeg decoder ended early";
        return std::nullopt;
    }
    return (*after - *before) / elapsed.count();
}

void BM_LiveMatrix(benchmark::State& state)
{
    const int cameraCount = static_cast<int>(state.range(0));
    live_station::OffscreenDisplay display;
    int argc = 1;
    char name[] = "live_matrix_benchmark";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TempHome home;
    if (!LiveStation::registerControl()) {
        state.SkipWithError("the control library could not be registered");
        return;
    }
    const uint16_t port = testsupport::freeTcpPort();
    std::vector<std::string> arguments{SIMCAM_PROGRAM, "--port", std::to_string(port)};
    for (int number = 1; number <= cameraCount; ++number) {
        arguments.push_back("--camera");
        arguments.push_back("cam" + std::to_string(number) + ":H264");
    }
    ChildProcess cameras(arguments);
    const auto giveUp = Clock::now() + 10s;
    while (!testsupport::acceptsConnections(port) && Clock::now() < giveUp)
        std::this_thread::sleep_for(50ms);
    if (!cameras.running() || !testsupport::acceptsConnections(port)) {
        state.SkipWithError("simcam did not start");
        return;
    }

    for (auto _ : state) {
        std::string error;
        const auto simcamBefore = cameras.processorSeconds();
        const auto start = Clock::now();
        double drawn = 0;
        const auto station = stationLoad(port, cameraCount, drawn, error);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        const auto simcamAfter = cameras.processorSeconds();
        const auto ffmpeg = station ? ffmpegLoad(port, cameraCount, error) : std::nullopt;
        if (!station || !ffmpeg) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["station_cpu_per_s"] = *station;
        state.counters["ffmpeg_cpu_per_s"] = *ffmpeg;
        state.counters["station_over_ffmpeg"] = *station / *ffmpeg;
        state.counters["station_drawn_per_s"] = drawn;
        if (simcamBefore && simcamAfter) // one loop thread: below 1 it keeps up
            state.counters["simcam_cpu_per_s"] = (*simcamAfter - *simcamBefore) / elapsed.count();
    }
}
BENCHMARK(BM_LiveMatrix)->Arg(1)->Arg(16)->Arg(36)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
