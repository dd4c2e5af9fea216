// Processor time of the live view: 1, 16 or 36 stand-in H.264 640 x 480 cameras at 25 fps in the
// layout of as many viewers, over RTP on UDP as the station's channels default to, against FFmpeg
// decoding the same streams alone (one single-threaded decoder each, also over UDP). The cameras
// run as the separate simcam program, which encodes their one shared stream once, so that their
// encoding is counted on neither side.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/com/dispatch_call.h"
#include "tools/testsupport/child_process.h"

using namespace std::chrono_literals;
using live_station::Clock;
using live_station::LiveStation;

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

bool accepts(uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// A child program with its output discarded; stopped with SIGTERM and reaped on destruction.
class Child {
public:
    explicit Child(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const
    {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // Processor seconds used so far, from /proc; nullopt once it is gone.
    std::optional<double> processorSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        if (pid_ <= 0 || !std::getline(stat, line))
            return std::nullopt;
        // The fields after the command name (which may hold blanks) start with the state, field 3.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long userTicks = 0, systemTicks = 0;
        for (int number = 3; number <= 15 && fields >> field; ++number) {
            if (number == 14)
                userTicks = std::stoull(field);
            if (number == 15)
                systemTicks = std::stoull(field);
        }
        return double(userTicks + systemTicks) / double(::sysconf(_SC_CLK_TCK));
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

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
    std::vector<std::unique_ptr<Child>> decoders;
    for (int number = 1; number <= cameraCount; ++number)
        decoders.push_back(std::make_unique<Child>(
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
    Child cameras(arguments);
    const auto giveUp = Clock::now() + 10s;
    while (!accepts(port) && Clock::now() < giveUp)
        std::this_thread::sleep_for(50ms);
    if (!cameras.running() || !accepts(port)) {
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
