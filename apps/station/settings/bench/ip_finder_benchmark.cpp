// One IP finder search against 200 stand-in cameras that answer at once, between network
// namespaces the benchmark makes: the search must end as soon as the 50th device is stored.
#include <benchmark/benchmark.h>

#include <chrono>

#include "apps/station/settings/ip_finder.h"
#include "tools/testsupport/network_namespaces.h"

namespace {

void SearchTwoHundredCameras(benchmark::State& state)
{
    std::string reason;
    const auto namespaces = testsupport::NetworkNamespaces::create({}, reason);
    if (namespaces == nullptr) {
        state.SkipWithError(reason.c_str());
        return;
    }
    testsupport::ChildProcess cameras(namespaces->cameraSide({SIMCAM_PROGRAM, "--finder", "200"}));
    if (!testsupport::NetworkNamespaces::waitForUdpPort(cameras.pid(), kFinderPort,
                                                        std::chrono::seconds(20))) {
        state.SkipWithError("the stand-in cameras did not start");
        return;
    }
    int64_t searches = 0, complete = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        IPFinderResult result;
        FinderMessages messages;
        const auto start = std::chrono::steady_clock::now();
        searchDevices(result, messages);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        slowestMs = std::max(slowestMs, ms);
        ++searches;
        complete += result.count == kMaxFinderDevices ? 1 : 0;
    }
    state.counters["complete"] = double(complete) / double(searches);
    state.counters["slowest_ms"] = slowestMs;
}
BENCHMARK(SearchTwoHundredCameras)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
