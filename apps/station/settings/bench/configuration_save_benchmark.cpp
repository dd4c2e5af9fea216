// Save from the configuration dialog with a full configuration (36 channels with their eight event
// definitions and ten schedules each, both accounts, 100 talk-back groups) against one atomic
// rewrite of the file it produces (write, flush to disk, rename) in the same run. Save should take
// at most five such rewrites.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/tests/no_viewers.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_audio_upload_form.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/audio_upload_group_table.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/message_box.h"

#include <QTabBar>

namespace {

// These sizes make the full configuration: 36 channels, 10 schedules each, and 100 talk-back
// groups.
constexpr int32_t ChannelCount = 36;
constexpr int32_t SchedulesPerChannel = 10;
constexpr int32_t GroupCount = 100;

// Builds the whole station inside a temporary home: the settings are installed and the
// configuration loaded, user 1 is made current, the configuration form is opened on its User tab,
// and the channels and groups are filled in.
struct SaveHost {
    SaveHost()
    {
        // argc and argv are static because QApplication requires them to stay valid for as long as
        // it exists.
        static int argc = 1;
        static char name[] = "configuration_save_benchmark";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::ui::setResourceModule(&resources);
        // Every message box answers OK at once, so a save never waits for a click.
        platform::ui::setMessageBoxPresenter(
            [](const platform::ui::MessageBoxRequest&) { return platform::ui::IdOk; });
        KLV::AppObject::setInstance(&app);
        KLV::installStationSettings(app);
        KLV::AppConfig::getInstance()->load(nullptr);
        app.setCurrentUser(KLV::getUser(1));
        form = KLV::AppCfgForm::getInstance(nullptr);
        form->getTabs()->tabBar()->setCurrentIndex(form->indexOf(KLV::AppCfgForm::UserTab));
        for (int32_t number = 1; number <= ChannelCount; ++number) {
            KLV::Channel* channel = KLV::getChannel(number);
            // Channel N gets the address 192.168.1.N, along with a stream path, a login and a
            // password.
            channel->setIP((L"192.168.1." + std::to_wstring(number)).c_str());
            channel->setStreamingURL(L"/live.sdp");
            channel->setLoginID(L"operator");
            channel->setPassword(L"camera secret");
            for (int32_t k = 0; k < SchedulesPerChannel; ++k) {
                // Schedule k starts at hour k, minute 5k, weekday k % 7, and lasts 600; k = 9
                // gives 9:45 on weekday 2.
                RecSchedule* schedule = channel->createRecSchedule(0);
                schedule->setHour(k);
                schedule->setMinute(5 * k);
                schedule->setWeekday(k % 7);
                schedule->setDuration(600);
                channel->addSchedule(schedule);
            }
        }
        // Groups are named group100 to group199; all the names have the same length, so name order
        // is number order. Odd k gives an all-'1' membership and even k an all-'0' one.
        KLV::AudioUploadGroupTable* groups = KLV::AppCfgAudioUploadForm::groupTable();
        for (int32_t k = 0; k < GroupCount; ++k)
            groups->setGroup(L"group" + std::to_wstring(100 + k),
                             std::wstring(ChannelCount, k % 2 ? L'1' : L'0'));
    }
    ~SaveHost()
    {
        // Teardown runs in this order: the form is deleted before the app is shut down and the
        // channel registry freed, and the presenter and resources are reset last.
        delete form;
        app.shutdown();
        KLV::freeChannelRegistry();
        platform::ui::setMessageBoxPresenter({});
        platform::ui::setResourceModule(nullptr);
    }
    std::filesystem::path file() const { return home.userData() / "etc" / "config.ini"; }

    // Members are built in declaration order and destroyed in reverse. The temporary home
    // therefore exists before the application and app are built and outlives them, and recording
    // is built after the app it uses.
    TempHome home;
    std::unique_ptr<QApplication> application;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables,
                                           station_res::englishResources()->productVersion};
    KLV::AppObject app;
    NoViewers viewers;
    StationRecording recording{app, TaskClock::system()};
    KLV::AppCfgForm* form = nullptr;
};

// Writes bytes beside path, flushes them to disk and renames them over path.
bool rewriteAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary file sits beside path, so the rename stays within one filesystem and replaces
    // the file in one step.
    const std::filesystem::path temporary = path.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure, and fsync must succeed so the bytes are on disk before the
    // rename.
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    // close is evaluated first, so the descriptor is closed even after a failed write; the rename
    // happens only when everything else succeeded.
    return ::close(fd) == 0 && written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SaveFullConfiguration(benchmark::State& state)
{
    SaveHost host;
    // One untimed save first makes sure the file exists for readBytes; a failed setup skips the
    // benchmark instead of timing errors.
    if (!host.form->save()) {
        state.SkipWithError("the first save failed");
        return;
    }
    double saveSeconds = 0, rewriteSeconds = 0;
    for (auto _ : state) {
        for (int32_t number = 1; number <= ChannelCount; ++number)
            KLV::getChannel(number)->setModified(true);
        // Only the save and the rewrite are timed. Marking the channels modified and reading the
        // file happen outside both timers.
        auto start = std::chrono::steady_clock::now();
        const bool saved = host.form->save();
        saveSeconds += secondsSince(start);
        // The rewrite writes exactly the bytes that Save produced, so both measurements write the
        // same amount.
        const std::string bytes = readBytes(host.file());
        start = std::chrono::steady_clock::now();
        const bool rewritten = rewriteAtomically(host.file(), bytes);
        rewriteSeconds += secondsSince(start);
        if (!saved || !rewritten) {
            state.SkipWithError("a write failed");
            return;
        }
    }
    // Per-run averages are given in milliseconds; for example, 2 s of saving over 50 runs gives
    // save_ms 40. With rewrite_ms 10, save_per_rewrite is 4.
    const double runs = static_cast<double>(state.iterations());
    state.counters["save_ms"] = 1000 * saveSeconds / runs;
    state.counters["rewrite_ms"] = 1000 * rewriteSeconds / runs;
    state.counters["save_per_rewrite"] = saveSeconds / rewriteSeconds;
    // This is the size after the last rewrite, which is the same as Save's output.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(host.file()));
}

} // namespace

// Runs a fixed 50 iterations and uses wall-clock time, because the time spent waiting on fsync and
// disk writes is not CPU time.
BENCHMARK(SaveFullConfiguration)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
