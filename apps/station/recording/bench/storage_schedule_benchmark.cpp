// The storage-space manager's scan of 36 recording channels over 5 media paths of 200 recordings
// each, against find listing the same tree with times and sort ordering it, in the same run; and
// the schedule task's processor time for one second of station time with 360 schedules.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/fake_media_viewer.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/schedule_task.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/resources.h"
#include "tools/testsupport/child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int MediaPaths = 5;
constexpr int Channels = 36;
constexpr int RecordingsPerFolder = 200;

// A clock whose waits pass at once: the task runs one second of station time per round.
class FreeRunningClock : public TaskClock {
public:
    explicit FreeRunningClock(int64_t nowMs) : nowMs_(nowMs) {}
    int64_t nowMs() override { return nowMs_; }
    void waitFor(int64_t ms, const std::function<bool()>&) override { nowMs_ += ms; }
    void wake() override {}

private:
    int64_t nowMs_;
};

bool registerFakeControl()
{
    void* library = ::dlopen(FAKE_MEDIA_VIEWER_LIBRARY, RTLD_NOW);
    auto* registerServer =
        library ? reinterpret_cast<platform::com::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))
                : nullptr;
    return registerServer && registerServer() == platform::com::S_OK;
}

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

void BM_ScanArchivesAgainstFindAndSort(benchmark::State& state)
{
    int argc = 1;
    char name[] = "storage_schedule_benchmark";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TempHome home;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables};
    platform::ui::setResourceModule(&resources);
    if (!registerFakeControl()) {
        state.SkipWithError("the stand-in control could not be registered");
        return;
    }
    KLV::AppObject app;
    KLV::AppObject::setInstance(&app);
    KLV::AppConfig* config = KLV::AppConfig::create();
    KLV::AppConfig::setInstance(config);
    const fs::path tree = home.root() / "media";
    for (int path = 0; path < MediaPaths; ++path) {
        const fs::path mediaPath = tree / ("path" + std::to_string(path));
        config->setMediaPath(path, mediaPath.wstring().c_str());
        for (int channel = 1; channel <= Channels; ++channel) {
            const fs::path folder =
                mediaPath / ((channel < 10 ? "0" : "") + std::to_string(channel)) / "video";
            fs::create_directories(folder);
            for (int k = 0; k < RecordingsPerFolder; ++k)
                std::ofstream(folder / ("rec_" + std::to_string(k) + ".mp4"));
        }
    }
    FreeRunningClock clock(0);
    std::optional<StationRecording> recording(std::in_place, app, clock);
    KLV::MainForm* form = KLV::MainForm::getInstance();
    // Every viewer records, so every channel is scanned.
    for (KLV::Viewer* viewer : form->getViewers())
        platform::com::putProperty(viewer->hostedControl()->dispatch(), fake_media_viewer::answerId,
                                   platform::com::Variant(int32_t(11)));
    StorageSpaceManager* manager = StationRecording::storageSpaceManager();
    const std::string findAndSort =
        "find '" + tree.string() + "' -type f -printf '%T@ %p\\n' | sort -n >/dev/null";

    Clock::duration scan{}, find{};
    int32_t found = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        found = manager->scanArchives(true);
        const auto scanned = Clock::now();
        testsupport::runProgram({"/bin/sh", "-c", findAndSort});
        find += Clock::now() - scanned;
        scan += scanned - start;
    }
    if (found != MediaPaths * Channels * RecordingsPerFolder)
        state.SkipWithError("the scan missed recordings");
    state.counters["scan_ms"] = seconds(scan) * 1000 / double(state.iterations());
    state.counters["find_sort_ms"] = seconds(find) * 1000 / double(state.iterations());
    state.counters["scan_over_find_sort"] = seconds(scan) / seconds(find);

    delete form;
    app.shutdown();
    KLV::freeChannelRegistry();
    recording.reset();
    platform::ui::setResourceModule(nullptr);
}
BENCHMARK(BM_ScanArchivesAgainstFindAndSort)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round of the schedule task is one second of station time: its processor time per round is
// its processor time per second. The rules start at times spread over the day; a start finds no
// viewer and is tried again.
void BM_ScheduleTaskSecondWith360Schedules(benchmark::State& state)
{
    FreeRunningClock clock(int64_t(1718150400) * 1000); // a midnight, UTC
    ScheduleTask* task = ScheduleTask::create(0, clock);
    std::vector<RecSchedule*> schedules;
    for (int k = 0; k < 360; ++k) {
        RecSchedule* schedule = RecSchedule::create(0);
        schedule->setListener(RecScheduleMAO::getInstance());
        schedule->setHour(k % 24);
        schedule->setMinute(k % 60);
        schedule->setDuration(60 * (1 + k % 30));
        task->addSchedule(schedule);
        schedules.push_back(schedule);
    }
    for (auto _ : state)
        task->run();
    task->stopAndDelete();
    for (RecSchedule* schedule : schedules)
        schedule->release();
}
BENCHMARK(BM_ScheduleTaskSecondWith360Schedules)->Unit(benchmark::kMicrosecond);

} // namespace
