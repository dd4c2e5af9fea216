// Sound and picture in step, as a host of libpavexa.so sees them: a stand-in camera clicks at
// every whole second of its stream and marks that second's frame; the offset of each click from
// its mark over 60 marks (after the first three, while the stream settles).
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "apps/ActiveX/res/tests/av_marks.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using namespace platform::com;

constexpr size_t kSettlingMarks = 3;
constexpr size_t kMarks = 60;

void BM_AudioVideoOffset(benchmark::State& state)
{
    TempFolder folder;
    ::setenv("KLV_REGISTRY", folder.path("registry.reg").c_str(), 1);
    AlsaTestConfig alsa(folder.root());
    alsa.use(AlsaTestConfig::defaultPlayback("/dev/null"));
    if (testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode != 0) {
        state.SkipWithError("the control does not register");
        return;
    }
    simcam::CameraConfig camera;
    camera.path = "marks";
    camera.video = simcam::VideoCodec::H264;
    camera.audio = simcam::AudioCodec::Pcmu;
    camera.width = 320;
    camera.height = 240;
    camera.syncMarks = true;
    simcam::Server server;
    std::string error;
    if (!server.addCamera(camera, error) || !server.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QWidget host;
    host.resize(320, 240);
    host.show();
    std::vector<double> offsets;
    for (auto _ : state) {
        AvMarks marks;
        HRESULT result = E_FAIL;
        auto control = HostedControl::create(pavexa::kProgId, &host, 7, &result);
        if (!control) {
            state.SkipWithError("no control");
            return;
        }
        control->connectEvents(pavexa::DIID__IMediaViewerEvents, marks.handler());
        putProperty(control->dispatch(), 0x00FF002B, Variant(1)); // EnableGetAudio
        putProperty(control->dispatch(), 0x00FF002C, Variant(1)); // EnableGetVideo
        const std::string url = server.url("marks");
        putProperty(control->dispatch(), 0x01, Variant(std::wstring(url.begin(), url.end())));
        Variant played;
        callMethod(control->dispatch(), 0x65, &played);
        testsupport::processEventsUntil([&] { return marks.marks() > kSettlingMarks + kMarks; },
                                        std::chrono::seconds(120));
        offsets = marks.offsetsMs(kSettlingMarks);
        offsets.resize(std::min(offsets.size(), kMarks));
    }
    ::unsetenv("KLV_REGISTRY");
    if (offsets.empty()) {
        state.SkipWithError("no marks seen");
        return;
    }
    const double mean =
        std::accumulate(offsets.begin(), offsets.end(), 0.0) / static_cast<double>(offsets.size());
    double spread = 0;
    for (double offset : offsets)
        spread += (offset - mean) * (offset - mean);
    state.counters["marks"] = static_cast<double>(offsets.size());
    state.counters["offset_mean_ms"] = mean;
    state.counters["offset_sd_ms"] = std::sqrt(spread / static_cast<double>(offsets.size()));
    state.counters["offset_min_ms"] = *std::min_element(offsets.begin(), offsets.end());
    state.counters["offset_max_ms"] = *std::max_element(offsets.begin(), offsets.end());
}

} // namespace

BENCHMARK(BM_AudioVideoOffset)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
