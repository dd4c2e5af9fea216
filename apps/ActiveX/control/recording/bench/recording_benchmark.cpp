// Processor time of recording: 36 stand-in H.264 640 x 480 cameras at 25 fps recorded to MP4 at
// once by 36 clients (no decoding), against 36 "ffmpeg -c copy" processes recording the same
// streams. Files split every two seconds; the longest time a frame's write took while a file was
// closed and the next one opened is reported. The cameras run as simcam programs of their own, so
// their encoding is counted on neither side.
#include "apps/ActiveX/control/recording/mp4_recorder.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/loopback.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Six simcam programs serve six cameras each.
constexpr int kCameras = 36;
constexpr int kCamerasPerSimcam = 6;
// Both sides run 4 s before measuring, then are measured over 10 s.
constexpr auto kWarmup = 4s;
constexpr auto kWindow = 10s;

// An MP4 recorder that notes the longest write of a frame that moved on to a new file.
class TimedRecorder final : public MP4Recorder {
public:
    // Only a write after which a finished file can be popped counts, so splits and their longest
    // time cover just the writes that moved to a new file.
    void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                    int32_t microseconds, int64_t arrivalUs) override
    {
        const auto start = Clock::now();
        MP4Recorder::writeVideo(data, size, frameType, seconds, microseconds, arrivalUs);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        if (std::wstring file = popFinishedFile(); !file.empty()) {
            ++splits;
            longestSplitUs = std::max<int64_t>(longestSplitUs, took);
        }
    }
    // These are atomic because the benchmark reads them while the clients are still running.
    std::atomic<uint64_t> splits{0};
    std::atomic<int64_t> longestSplitUs{0};
};

double processorSeconds()
{
    // RUSAGE_SELF gives the user and system time of this whole process, every client included. The
    // camera programs are separate processes and are not counted.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Cameras {
    std::vector<std::unique_ptr<testsupport::ChildProcess>> programs;
    std::vector<std::string> urls;
};

Cameras startCameras()
{
    Cameras cameras;
    for (int first = 0; first < kCameras; first += kCamerasPerSimcam) {
        const uint16_t port = testsupport::freeTcpPort();
        std::vector<std::string> arguments{SIMCAM_PROGRAM, "--port", std::to_string(port)};
        for (int n = first; n < first + kCamerasPerSimcam; ++n) {
            arguments.insert(arguments.end(), {"--camera", "cam" + std::to_string(n) + ":H264"});
            cameras.urls.push_back("rtsp://127.0.0.1:" + std::to_string(port) + "/cam" + std::to_string(n));
        }
        cameras.programs.push_back(std::make_unique<testsupport::ChildProcess>(arguments));
    }
    // A second for the programs to start listening; the retry loop below covers slower ones.
    std::this_thread::sleep_for(1s);
    return cameras;
}

void BM_Record36(benchmark::State& state)
{
    TempFolder folder;
    Cameras cameras = startCameras();
    for (auto _ : state) {
        // The control's side: 36 clients recording MP4, splitting every 2 seconds.
        control_test::FakeHost host;
        std::vector<MediaClient*> clients;
        std::vector<TimedRecorder*> recorders;
        for (int n = 0; n < kCameras; ++n) {
            MediaClientParts parts;
            parts.makeVideoQueue = [](MediaClient&) {
                // The video is discarded, so the control does no decoding.
                return std::make_unique<control_test::DiscardingQueue>();
            };
            auto recorder = std::make_unique<TimedRecorder>();
            recorders.push_back(recorder.get());
            parts.mp4Recorder = std::move(recorder);
            MediaClient* client = MediaClient::create(0, std::move(parts));
            client->attachHost(&host);
            client->setTransportType(2);
            client->setRecordFormat(1);
            client->setRecordFolder(platform::utf8::toWide(folder.path("control/" + std::to_string(n))));
            client->setRecLimit(1, 2);
            client->setUrl(platform::utf8::toWide(cameras.urls[size_t(n)]).c_str());
            client->start();
            clients.push_back(client);
        }
        // A camera program still starting refuses the first connect: the client tries again.
        const auto deadline = Clock::now() + 60s;
        // Waits up to 60 s for every client to play, starting any idle client again each second.
        while (Clock::now() < deadline &&
               !std::all_of(clients.begin(), clients.end(), [](MediaClient* c) { return c->isPlaying(); })) {
            std::this_thread::sleep_for(1s);
            for (MediaClient* client : clients)
                if (client->getState() == kClientIdle)
                    client->start();
        }
        int recording = 0;
        for (MediaClient* client : clients)
            recording += client->startRecord();
        std::this_thread::sleep_for(kWarmup);
        const double before = processorSeconds();
        auto start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        // CPU seconds divided by wall seconds gives cores in use. For example, 3.6 s over 10 s is
        // 0.36 cores, or 0.01 per stream.
        const double controlPerStream = (processorSeconds() - before) /
                                        std::chrono::duration<double>(Clock::now() - start).count() /
                                        kCameras;
        int64_t longestSplitUs = 0;
        uint64_t splits = 0;
        for (TimedRecorder* recorder : recorders) {
            // The longest split of any recorder and the sum of splits over all recorders.
            longestSplitUs = std::max<int64_t>(longestSplitUs, recorder->longestSplitUs);
            splits += recorder->splits;
        }
        // The control's clients stop before ffmpeg starts, so each side is measured alone against
        // the same cameras.
        for (MediaClient* client : clients)
            client->shutdown();

        // ffmpeg's side: one process per stream, copying into MP4.
        std::vector<std::unique_ptr<testsupport::ChildProcess>> copies;
        for (int n = 0; n < kCameras; ++n)
            copies.push_back(std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
                                         "-i", cameras.urls[size_t(n)], "-c", "copy", "-f", "mp4",
                                         folder.path("ffmpeg" + std::to_string(n) + ".mp4")}));
        std::this_thread::sleep_for(kWarmup);
        auto total = [&] {
            double sum = 0;
            for (const auto& copy : copies)
                sum += copy->processorSeconds().value_or(0);
            return sum;
        };
        const double ffmpegBefore = total();
        start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double ffmpegPerStream =
            (total() - ffmpegBefore) / std::chrono::duration<double>(Clock::now() - start).count() / kCameras;
        int running = 0;
        // Reported so that ffmpeg processes that stopped, and so lowered ffmpeg's figure, show up.
        for (const auto& copy : copies)
            running += copy->running();

        state.counters["streams_recording"] = recording;
        state.counters["ffmpeg_running"] = running;
        state.counters["control_cpu_per_stream"] = controlPerStream;
        state.counters["ffmpeg_cpu_per_stream"] = ffmpegPerStream;
        // A value above 1 means the control used more processor time per stream than ffmpeg.
        state.counters["control_over_ffmpeg"] = controlPerStream / ffmpegPerStream;
        state.counters["splits"] = double(splits);
        state.counters["longest_split_stall_ms"] = double(longestSplitUs) / 1000.0;
    }
}
// The body runs once and is reported in seconds of wall time.
BENCHMARK(BM_Record36)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
