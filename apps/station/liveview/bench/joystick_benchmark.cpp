// From a keyboard frame written on a pseudo-terminal to the request it makes, against a bare
// poll()/read() loop on the same terminal pair that only notices the frame arrived.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "apps/station/liveview/joystick.h"
#include "platform/base/registry.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"

namespace {

// A Pelco-D stop for address 1: sent at once, without the 200 ms a move waits.
constexpr uint8_t StopFrame[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};

// Frames written to master are read at slave, whose device name is stored in path for the registry
// to map COM2 to.
struct PtyPair {
    PtyPair()
    {
        char name[128] = {};
        ::openpty(&master, &slave, name, nullptr, nullptr);
        path = name;
        // Raw mode on the slave turns off line editing and byte translation, so each frame's bytes
        // reach the reader as written and at once, not held until a line ends.
        termios line{};
        ::tcgetattr(slave, &line);
        ::cfmakeraw(&line);
        ::tcsetattr(slave, TCSANOW, &line);
    }
    ~PtyPair()
    {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    std::string path;
};

// One pair for the whole program, shared by both benchmarks and made on the first call.
PtyPair& pty()
{
    static PtyPair pair;
    return pair;
}

// Counts what arrived and wakes the benchmark's thread.
struct Arrivals {
    std::atomic<uint64_t> count{0};
    void add()
    {
        count.fetch_add(1);
        count.notify_one();
    }
    // Loops because wait can return with the count unchanged; it returns once the count differs
    // from seen.
    void waitPast(uint64_t seen) const
    {
        while (count.load() == seen)
            count.wait(seen);
    }
};

void roundTrips(benchmark::State& state, Arrivals& arrivals)
{
    for (auto _ : state) {
        // The count is read before writing, so an arrival that lands before waitPast starts still
        // ends the wait.
        const uint64_t seen = arrivals.count.load();
        if (::write(pty().master, StopFrame, sizeof StopFrame) != ssize_t(sizeof StopFrame)) {
            state.SkipWithError("cannot write to the terminal");
            return;
        }
        arrivals.waitPast(seen);
    }
}

void BareReadLoop(benchmark::State& state)
{
    Arrivals arrivals;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint8_t buffer[1024];
        // Bytes received but not yet making a whole frame; reads can split or join frames, so
        // reads of 5 and then 9 bytes make 14, two arrivals and nothing left over.
        size_t pending = 0;
        while (!stop) {
            pollfd entry{pty().slave, POLLIN, 0};
            // The 100 ms timeout lets the loop notice stop within that time after the benchmark
            // ends.
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(pty().slave, buffer, sizeof buffer);
            for (pending += size_t(got > 0 ? got : 0); pending >= sizeof StopFrame;
                 pending -= sizeof StopFrame)
                arrivals.add();
        }
    });
    roundTrips(state, arrivals);
    stop = true;
    reader.join();
}
BENCHMARK(BareReadLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

class CountingTarget : public KLV::JoystickTarget {
public:
    explicit CountingTarget(Arrivals& arrivals) : arrivals_(arrivals) {}
    void sendRequest(int32_t, const std::wstring& uri) override
    {
        // Only the stop request counts, so other requests the keyboard sends do not end a round
        // trip.
        if (uri == L"/ptz.cgi?con_move=stop")
            arrivals_.add();
    }
    void addressViewer(int32_t) override {}

private:
    Arrivals& arrivals_;
};

void KeyboardFrameToRequest(benchmark::State& state)
{
    TempFolder folder;
    ::setenv("KLV_REGISTRY", folder.path("registry.reg").c_str(), 1);
    platform::registry::setString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV\\SerialPorts", L"COM2",
                                  platform::utf8::toWide(pty().path));
    Arrivals arrivals;
    KLV::CJoystick keyboard(std::make_unique<CountingTarget>(arrivals));
    if (!keyboard.OpenRS232(6) || !keyboard.startReader()) {
        state.SkipWithError("cannot open the terminal as COM2");
        return;
    }
    roundTrips(state, arrivals);
    keyboard.stop();
    ::unsetenv("KLV_REGISTRY");
}
BENCHMARK(KeyboardFrameToRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
