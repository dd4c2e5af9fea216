// The Media page's listing of 2,000 recordings of one channel (names, creation times, lengths)
// against libavformat opening the same files and reading their lengths (avformat_open_input, no
// stream probing); and the Event page's rebuild of the database from those files.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/station/core/config/app_config.h"
#include "apps/station/recording/playback/database_rebuild.h"
#include "apps/station/recording/playback/file_listing.h"
#include "platform/base/files.h"
#include "platform/base/tests/temp_folder.h"
#include "shared/event_record.h"
#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

// 2,000 files of 10 s at 25 frames per second, so 250 frames each. At a 90,000 tick time scale,
// each frame lasts 3,600 ticks.
constexpr int kRecordings = 2000;
constexpr int kSecondsEach = 10;
constexpr int kFramesPerSecond = 25;
constexpr uint32_t kTimeScale = 90000;

// A media path whose channel 1 holds the recordings, each of 10 s of small pictures and one event,
// in a user data folder of its own.
class Recordings {
public:
    // HOME is pointed at the temporary root before the configuration is named, so the run's user
    // data folder is its own.
    Recordings()
    {
        ::setenv("HOME", root_.root().c_str(), 1);
        KLV::AppConfig::getInstance()->setConfigName(L"bench.ini");
        platform::fs::createDirectories(folder());
        const std::vector<uint8_t> picture(64, 0x5A);
        EventRecord event = makeDefaultEventRecord(EventRecordOwner::Station);
        for (int i = 0; i < kRecordings; ++i) {
            const std::string path = folder() + "/rec" + std::to_string(i) + ".mp4";
            lib_dvr::MP4FileWriter writer;
            writer.open(path.c_str());
            // One event record is reused, and only its Timestamp changes: file i starts 10·i
            // seconds after 1,700,000,000, so rec3 starts at 1,700,000,030.
            event.Timestamp = 1'700'000'000 + i * kSecondsEach;
            writer.writeEvent("EVET", reinterpret_cast<const uint8_t*>(&event), sizeof event);
            for (int frame = 0; frame < kSecondsEach * kFramesPerSecond; ++frame)
                writer.writeVideo("JPEG", kTimeScale, 64, 48, picture.data(), uint32_t(picture.size()),
                                  kTimeScale / kFramesPerSecond);
            writer.close(false);
            paths_.push_back(path);
        }
    }

    std::string mediaPath() const { return root_.path("media"); }
    std::string folder() const { return mediaPath() + "/01/video"; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    TempFolder root_;
    std::vector<std::string> paths_;
};

// The static is built on the first call, outside every timing loop, and the three benchmarks share
// the same files.
const Recordings& recordings()
{
    static const Recordings instance;
    return instance;
}

void BM_ListRecordings(benchmark::State& state)
{
    const Recordings& files = recordings();
    for (auto _ : state) {
        const std::vector<ListedFile> listed = listFiles(files.folder(), "*.mp4", 0, 0);
        // A listing that drops files or reads no length for the last file is marked as an error,
        // so a broken fast run is not reported as a timing.
        if (listed.size() != kRecordings || !listed.back().durationSeconds)
            state.SkipWithError("the listing lost recordings");
        benchmark::DoNotOptimize(listed.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecordings);
}
BENCHMARK(BM_ListRecordings)->Unit(benchmark::kMillisecond);

void BM_LibavformatDurations(benchmark::State& state)
{
    const Recordings& files = recordings();
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        int64_t total = 0;
        for (const std::string& path : files.paths()) {
            AVFormatContext* context = nullptr;
            // Without avformat_find_stream_info, only the container is opened, and the duration is
            // whatever opening it reads.
            if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) {
                state.SkipWithError("libavformat cannot open a recording");
                break;
            }
            total += context->duration;
            avformat_close_input(&context);
        }
        // The expected total is 2,000 × 10 × AV_TIME_BASE (1,000,000 µs), that is 20,000,000,000,
        // which needs int64_t.
        if (total != int64_t(kRecordings) * kSecondsEach * AV_TIME_BASE)
            state.SkipWithError("libavformat read other lengths");
    }
    state.SetItemsProcessed(state.iterations() * kRecordings);
}
BENCHMARK(BM_LibavformatDurations)->Unit(benchmark::kMillisecond);

void BM_RebuildDatabase(benchmark::State& state)
{
    const Recordings& files = recordings();
    for (auto _ : state) {
        // Each iteration empties and refills the same database with no listener. UseRealTime is
        // set because the work runs on the rebuild's thread while this thread only waits.
        DatabaseRebuild rebuild({files.mediaPath()}, {});
        rebuild.start();
        rebuild.waitForEnd(std::chrono::minutes(10));
    }
    state.SetItemsProcessed(state.iterations() * kRecordings);
}
BENCHMARK(BM_RebuildDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
