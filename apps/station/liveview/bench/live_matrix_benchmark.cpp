// Processor time of the live view: 1, 4, 16 or 36 stand-in H.264 640 x 480 cameras at 25 fps in the
// layout of as many viewers, over RTP on UDP as the station's channels default to, against FFmpeg
// decoding the same streams alone (one single-threaded decoder each, also over UDP). The cameras
// run as the separate simcam program, which encodes their one shared stream once, so that their
// encoding is counted on neither side. Every picture sent is counted as it is drawn and painted;
// the ratio is reported only when every picture was decoded and drawn and the viewers decoded all
// frames throughout (the overload guard, which decodes key frames only, measures no load here).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/ui/video_widget.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/loopback.h"

using namespace std::chrono_literals;
using live_station::Clock;
using live_station::LiveStation;
using testsupport::ChildProcess;

namespace {

constexpr auto Warmup = 3s;
constexpr auto Window = 10s;
constexpr int CameraFps = 25; // simcam's frame rate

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

// The frames the viewers' renderers finished and those their widgets painted, summed.
platform::ui::FrameCounts frameCounts(const LiveStation& station, int cameraCount)
{
    platform::ui::FrameCounts sum;
    for (int number = 1; number <= cameraCount; ++number)
        for (QWidget* child :
             station.form().getViewer(number)->hostedControl()->widget()->findChildren<QWidget*>())
            if (const auto* video = dynamic_cast<platform::ui::VideoWidget*>(child)) {
                const platform::ui::FrameCounts counts = video->frameCounts();
                sum.published += counts.published;
                sum.shown += counts.shown;
            }
    return sum;
}

bool keyFramesOnly()
{
    return KLV::AppConfig::getInstance()->decodesKeyFramesOnly();
}

struct StationLoad {
    double processorPerSecond = 0;
    double drawnPerSecond = 0;   // pictures decoded and drawn into the viewers' frames
    double paintedPerSecond = 0; // frames the viewer widgets painted
    bool keyFramesOnly = false;  // at any second of the measurement
};

// The station's processor seconds per second with the cameras live and what it drew; nullopt
// (with error) when a cell never shows video.
std::optional<StationLoad> stationLoad(uint16_t port, int cameraCount, std::string& error)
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
    StationLoad load;
    load.keyFramesOnly = keyFramesOnly();
    const platform::ui::FrameCounts framesBefore = frameCounts(station, cameraCount);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    for (auto second = 1s; second <= Window; second += 1s) {
        live_station::processEventsFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(start + second - Clock::now()));
        load.keyFramesOnly = load.keyFramesOnly || keyFramesOnly();
    }
    ::getrusage(RUSAGE_SELF, &after);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const platform::ui::FrameCounts framesAfter = frameCounts(station, cameraCount);
    load.processorPerSecond = (processorSeconds(after) - processorSeconds(before)) / elapsed.count();
    load.drawnPerSecond = double(framesAfter.published - framesBefore.published) / elapsed.count();
    load.paintedPerSecond = double(framesAfter.shown - framesBefore.shown) / elapsed.count();
    return load;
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
        const auto station = stationLoad(port, cameraCount, error);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        const auto simcamAfter = cameras.processorSeconds();
        const auto ffmpeg = station ? ffmpegLoad(port, cameraCount, error) : std::nullopt;
        if (!station || !ffmpeg) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double sent = double(CameraFps * cameraCount);
        state.counters["station_cpu_per_s"] = station->processorPerSecond;
        state.counters["ffmpeg_cpu_per_s"] = *ffmpeg;
        state.counters["sent_per_s"] = sent;
        state.counters["drawn_per_s"] = station->drawnPerSecond;
        state.counters["painted_per_s"] = station->paintedPerSecond;
        state.counters["key_frames_only"] = station->keyFramesOnly ? 1 : 0;
        if (simcamBefore && simcamAfter) // one loop thread: below 1 it keeps up
            state.counters["simcam_cpu_per_s"] = (*simcamAfter - *simcamBefore) / elapsed.count();
        // A picture at each end of the window may fall outside it.
        const double seconds = double(Window.count());
        const bool everyPictureDrawn = station->drawnPerSecond * seconds >= sent * seconds - 2 * cameraCount;
        if (station->keyFramesOnly)
            state.SetLabel("no ratio: the viewers decoded key frames only");
        else if (!everyPictureDrawn)
            state.SetLabel("no ratio: pictures sent were not all drawn");
        else
            state.counters["station_over_ffmpeg"] = station->processorPerSecond / *ffmpeg;
    }
}
BENCHMARK(BM_LiveMatrix)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(36)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
