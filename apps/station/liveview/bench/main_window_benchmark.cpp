// The main window's own work on the GUI thread: 36 live stand-in cameras each sending ten events a
// second for a minute against the same minute without events (every event must reach the log),
// and the cost of one tick of the one-second status round.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/tests/live_station.h"
#include "tools/simcam/server.h"

using namespace std::chrono_literals;
using live_station::Clock;
using live_station::LiveStation;

namespace {

constexpr int CameraCount = 36;
constexpr int EventsPerSecond = 10;
constexpr auto Warmup = 5s;
constexpr auto Window = 60s;

double guiThreadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The application and the registered control for one benchmark.
struct BenchmarkHost {
    BenchmarkHost()
    {
        static int argc = 1;
        static char name[] = "main_window_benchmark";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        registered = LiveStation::registerControl();
        KLV::AppObject::setInstance(&app);
    }
    live_station::OffscreenDisplay display;
    std::unique_ptr<QApplication> application;
    TempHome home;
    KLV::AppObject app;
    bool registered = false;
};

bool startCameras(simcam::Server& server, std::string& error)
{
    for (int k = 1; k <= CameraCount; ++k) {
        simcam::CameraConfig camera;
        camera.path = "cam" + std::to_string(k);
        camera.video = simcam::VideoCodec::H264;
        camera.events = true;
        camera.width = 160;
        camera.height = 120;
        camera.fps = 10;
        if (!server.addCamera(camera, error))
            return false;
    }
    return server.start(error);
}

// Sends every camera a motion event ten times a second until stopped; counts what it sent.
class EventSender {
public:
    explicit EventSender(simcam::Server& server) : server_(server)
    {
        thread_ = std::thread([this] {
            auto next = Clock::now();
            for (int round = 0; run_; ++round) {
                const EventRecord motion = live_station::motionEvent(round % 2 == 0 ? '1' : '0');
                for (int k = 1; k <= CameraCount; ++k)
                    sent_ += server_.sendEvent("cam" + std::to_string(k), motion) ? 1 : 0;
                next += std::chrono::milliseconds(1000 / EventsPerSecond);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~EventSender() { stop(); }
    void stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    int64_t sent() const { return sent_; }

private:
    simcam::Server& server_;
    std::atomic<bool> run_{true};
    std::atomic<int64_t> sent_{0};
    std::thread thread_;
};

// The GUI thread's processor seconds over the window.
double guiLoadOver(std::chrono::seconds window)
{
    const double before = guiThreadSeconds();
    live_station::processEventsFor(window);
    return guiThreadSeconds() - before;
}

void BM_CameraEventsOn36Viewers(benchmark::State& state)
{
    BenchmarkHost host;
    if (!host.registered) {
        state.SkipWithError("the control library could not be registered");
        return;
    }
    simcam::Server server;
    std::string error;
    if (!startCameras(server, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Every camera event is logged as a warning, and every warning raises the log alert.
    std::atomic<int64_t> warnings{0};
    for (auto _ : state) {
        LiveStation station(server.port(), CameraCount, 36);
        KLV::setLogAlertHandler([&warnings] { ++warnings; });
        const bool connected = live_station::processEventsUntil(
            [&] {
                for (int k = 1; k <= CameraCount; ++k) {
                    if (!station.form().getViewer(k)->IsConnected())
                        return false;
                }
                return true;
            },
            60s);
        if (!connected) {
            state.SkipWithError("not every camera connected");
            return;
        }
        live_station::processEventsFor(Warmup);
        const double quiet = guiLoadOver(Window);

        warnings = 0;
        EventSender sender(server);
        const double busy = guiLoadOver(Window);
        sender.stop();
        // The controls hand over one event a tick each; the last ones follow within seconds.
        live_station::processEventsUntil([&] { return warnings >= sender.sent(); }, 30s);
        KLV::setLogAlertHandler({});

        state.counters["events_sent"] = double(sender.sent());
        state.counters["events_logged"] = double(warnings.load());
        state.counters["events_lost"] = double(sender.sent() - warnings.load());
        state.counters["gui_cpu_s_quiet"] = quiet;
        state.counters["gui_cpu_s_events"] = busy;
        state.counters["gui_cpu_events_over_quiet"] = busy / quiet;
    }
}
BENCHMARK(BM_CameraEventsOn36Viewers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StatusRoundTick(benchmark::State& state)
{
    BenchmarkHost host;
    if (!host.registered) {
        state.SkipWithError("the control library could not be registered");
        return;
    }
    LiveStation station(0, 0, 36);
    const std::filesystem::path media = host.home.root() / "media";
    std::filesystem::create_directories(media);
    KLV::AppConfig::getInstance()->setMediaPath(0, media.wstring().c_str());
    // The computer's own readings; the round runs as often as the event loop turns.
    int64_t ticks = 0;
    KLV::SystemSources sources = KLV::SystemSources::computer();
    sources.processorStat = [&ticks] {
        ++ticks;
        return platform::sysinfo::ProcessorLoad::readStat();
    };
    station.form().setSystemSources(sources);
    station.form().setTimer(KLV::MainForm::StatusTimer, 0);
    for (auto _ : state) {
        ticks = 0;
        const double before = guiThreadSeconds();
        live_station::processEventsFor(2s);
        const double used = guiThreadSeconds() - before;
        state.SetIterationTime(used);
        state.counters["ticks"] = double(ticks);
        state.counters["gui_ms_per_tick"] = used * 1000 / double(std::max<int64_t>(ticks, 1));
    }
    station.form().setTimer(KLV::MainForm::StatusTimer, 1000);
}
BENCHMARK(BM_StatusRoundTick)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
