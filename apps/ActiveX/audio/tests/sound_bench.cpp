// Processor time per 20 ms frame of a played stream (decoding, the ring and the playback thread
// into a device that takes everything) and of an uploaded stream (gathering, encoding and sending
// to a local peer that reads everything), beside the codec alone on the same frames. The counter
// core_percent is the share of one core a stream of 50 frames a second takes.
#include "apps/ActiveX/audio/audio_codec.h"
#include "apps/ActiveX/audio/audio_codec_id.h"
#include "apps/ActiveX/audio/audio_uploader.h"
#include "apps/ActiveX/audio/frame_encoder.h"
#include "apps/ActiveX/audio/sound_device.h"
#include "apps/ActiveX/audio/tests/test_signals.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Each benchmark iteration puts this many frames through. At 20 ms a frame, 25 frames are half a
// second of audio, and every count below is in frames, not iterations.
constexpr int kFramesPerBatch = 25;

// Counts the CPU time of every thread in the process, so work on the device's own playback thread
// is counted along with the caller's. playedStream needs this because writing to the device
// happens off the benchmark thread.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the CPU time of the calling thread alone, so other threads, such as the sink's reader,
// are left out.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Spreads the measured time over the frames and scales it to a stream of 50 frames a second. For
// example, 0.05 s over 1000 frames is 50 µs a frame, and 50 µs × 50 is 2.5 ms of CPU each second,
// reported as 0.25 percent of a core.
void reportPerFrame(benchmark::State& state, double cpuSeconds, int64_t frames)
{
    const double perFrameUs = cpuSeconds / static_cast<double>(frames) * 1e6;
    state.counters["cpu_us_per_frame"] = perFrameUs;
    state.counters["core_percent"] = perFrameUs * 50 / 1e6 * 100;
}

struct CodecCase {
    int32_t codecId;
    int bitRate;
};

// Picks the codec by id: both G.711 laws at 8 kHz, G.726 at 8 kHz with the case's bit rate, and
// every other id as G.722 at 16 kHz, each with 20 ms frames of 160 or 320 samples. Both directions
// are opened because codedFrames encodes with the same object that decoderAlone then decodes with.
std::unique_ptr<KLV::AudioCodec> decoderFor(const CodecCase& c)
{
    std::unique_ptr<KLV::AudioCodec> codec;
    if (c.codecId == kAudioPcma || c.codecId == kAudioPcmu) {
        auto g711 = KLV::G711Codec::create(64000, 8000, 160);
        g711->setLaw(c.codecId == kAudioPcmu ? 1 : 0);
        codec = std::move(g711);
    } else if (c.codecId == kAudioG726_32 || c.codecId == kAudioG726_24) {
        codec = KLV::G726Codec::create(c.bitRate, 8000, 160);
    } else {
        codec = KLV::G722Codec::create(c.bitRate, 16000, 320);
    }
    codec->openEncoder();
    codec->openDecoder();
    return codec;
}

// One second of coded frames of a speech-band noise.
std::vector<std::vector<uint8_t>> codedFrames(KLV::AudioCodec& codec)
{
    const std::vector<int16_t> signal = makeNoise(codec.getSampleRate(), 1.0, 8000, 1);
    const size_t frame = static_cast<size_t>(codec.getFrameSamples());
    std::vector<std::vector<uint8_t>> frames;
    // Only whole frames are taken: 8000 samples in frames of 160 make 50 frames, and any tail
    // shorter than a frame is left out.
    for (size_t start = 0; start + frame <= signal.size(); start += frame) {
        // The buffer starts at one byte per sample, then is cut to the byte count encode returns,
        // so each stored frame holds only the coded bytes.
        std::vector<uint8_t> coded(frame);
        coded.resize(static_cast<size_t>(codec.encode(std::span(signal).subspan(start, frame), coded)));
        frames.push_back(coded);
    }
    return frames;
}

void decoderAlone(benchmark::State& state, CodecCase c)
{
    auto codec = decoderFor(c);
    const auto frames = codedFrames(*codec);
    // 320 samples hold one decoded 20 ms frame even at 16 kHz, the largest frame decoderFor makes.
    std::vector<int16_t> pcm(320);
    int64_t count = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        // The frame index wraps over the coded second, so runs of any length reuse the same
        // frames.
        for (int i = 0; i < kFramesPerBatch; ++i, ++count)
            benchmark::DoNotOptimize(codec->decode(frames[static_cast<size_t>(count) % frames.size()], pcm));
    }
    reportPerFrame(state, threadCpuSeconds() - start, count);
}

// A device that takes every block at once, counting them.
class CountingDevice final : public platform::media::PcmPlayback {
public:
    // The callback runs once per write, letting playedStream count the blocks that reach the
    // device. queuedFrames reports nothing pending and reset always succeeds.
    explicit CountingDevice(std::function<void()> written) : written_(std::move(written)) {}
    bool write(const uint8_t*, size_t) override
    {
        written_();
        return true;
    }
    int64_t queuedFrames() override { return 0; }
    bool reset() override { return true; }

private:
    std::function<void()> written_;
};

// The owner playedStream hands the device: it names the stream's codec, keeps its clock at zero
// and turns pacing off, so blocks are written as soon as they are taken. It also asks for no
// frames and discards anything it is given to record.
class PlayingClient final : public SoundDeviceOwner {
public:
    explicit PlayingClient(int32_t codecId) : codecId_(codecId) {}
    int32_t audioCodecId() const override { return codecId_; }
    void recordAudio(const uint8_t*, int32_t, int64_t, bool, int64_t) override {}
    int64_t clockNow() const override { return 0; }
    bool pacingActive() const override { return false; }
    bool audioFramesWanted() const override { return false; }
    void offerAudioFrame(const WaveHeader&) override {}

private:
    int32_t codecId_;
};

void playedStream(benchmark::State& state, CodecCase c)
{
    // The reference codec only makes the coded frames; the device decodes them with its own codec,
    // chosen from the owner's id.
    auto reference = decoderFor(c);
    const auto frames = codedFrames(*reference);
    std::mutex mutex;
    std::condition_variable changed;
    int64_t written = 0;
    PlayingClient client(c.codecId);
    // The services are the device count, the factory for the playback device and the pacing wait,
    // which is a no-op here since pacing is off.
    CSoundDevice device(client, {[] { return 1; },
                                 [&](int, int) {
                                     return std::make_unique<CountingDevice>([&] {
                                         std::lock_guard lock(mutex);
                                         ++written;
                                         changed.notify_all();
                                     });
                                 },
                                 [](int64_t) {}});
    // Every id from kAudioG722_64 up opens the device at 16 kHz, the rate decoderFor uses for
    // G.722; the rest open at 8 kHz.
    device.open(1, c.codecId >= kAudioG722_64 ? 16000 : 8000);
    int64_t count = 0;
    const double start = processCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerBatch; ++i, ++count) {
            const std::vector<uint8_t>& frame = frames[static_cast<size_t>(count) % frames.size()];
            // The last argument marks each frame as already recorded, so the device does not hand
            // it to recordAudio.
            device.putAudioFrame(frame.data(), static_cast<int32_t>(frame.size()), 0, 0, 0, true, true);
        }
        // Waiting until the device has written as many blocks as were put keeps the playback
        // thread's work inside the timed span. It also starts each batch with nothing queued, so
        // 25 frames stay under the 29 blocks the ring holds in sound_device_test.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return written >= count; });
    }
    reportPerFrame(state, processCpuSeconds() - start, count);
    // The device is closed only after the report, so stopping it is not timed.
    device.close();
}

void encoderAlone(benchmark::State& state, int codecIndex)
{
    const TalkbackCodec& codec = *talkbackCodec(codecIndex);
    auto encoder = FrameEncoder::create();
    encoder->init(codec.family, codec.kind);
    const std::vector<int16_t> signal = makeNoise(codec.captureRate, 1.0, 8000, 2);
    // A frame is a fiftieth of the capture rate, that is 20 ms: 320 samples at 16 kHz.
    const size_t frame = static_cast<size_t>(codec.captureRate / 50);
    std::vector<uint8_t> coded(320);
    int64_t count = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        // Offsets wrap modulo the signal length less one frame, so every slice stays inside the
        // signal. With 16000 samples and frames of 320, the offsets are multiples of 320 below
        // 15680.
        for (int i = 0; i < kFramesPerBatch; ++i, ++count)
            benchmark::DoNotOptimize(
                encoder->encode(std::span(signal).subspan(
                                    static_cast<size_t>(count) * frame % (signal.size() - frame), frame),
                                coded));
    }
    reportPerFrame(state, threadCpuSeconds() - start, count);
}

// A camera that reads and forgets everything on a thread of its own.
class Sink {
public:
    // Listens on the loopback address with port zero, so the system picks a free port; getsockname
    // then reads that port back for the uploader to connect to.
    Sink()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The reader accepts a single connection and reads until the peer closes it or recv fails,
        // throwing the bytes away so the sender does not stall on a full socket buffer.
        reader_ = std::thread([this] {
            const int fd = accept(listener_, nullptr, nullptr);
            char buffer[65536];
            while (recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            close(fd);
        });
    }
    // Shutting the listener down ends an accept that is still waiting if no peer ever connected.
    // When a peer did connect, the reader leaves only once the peer closes, so the join needs the
    // uploader gone first.
    ~Sink()
    {
        shutdown(listener_, SHUT_RDWR);
        reader_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread reader_;
};

// The microphone uploader takes captured buffers at the codec's rate; the host-fed one 8 kHz.
void uploadedStream(benchmark::State& state, int codecIndex, bool hostFed)
{
    const TalkbackCodec& codec = *talkbackCodec(codecIndex);
    const int rate = hostFed ? 8000 : codec.captureRate;
    const std::vector<int16_t> signal = makeNoise(rate, 1.0, 8000, 3);
    const size_t frame = static_cast<size_t>(rate / 50);
    // The sink is declared before the uploader, so it is destroyed after it: the uploader's
    // connection closes first and the reader can end before the join.
    Sink sink;
    std::unique_ptr<KLV::AudioUploader> uploader =
        hostFed ? std::unique_ptr<KLV::AudioUploader>(AudioUploader2::create())
                : KLV::AudioUploader::create();
    // Flushing before the swap sends earlier output to the real stdout. Flushing after connect
    // sends the set-up's output to /dev/null before stdout is restored from the saved copy.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO); // the set-up reports its filter kernel
    freopen("/dev/null", "w", stdout);
    uploader->connect("127.0.0.1", sink.port(), "/audio/transmit.cgi", codecIndex);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    int64_t count = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerBatch; ++i, ++count) {
            // The offset counts samples and the size counts bytes, two per 16-bit sample: at 8 kHz
            // a frame is 160 samples and 320 bytes.
            const auto* bytes = reinterpret_cast<const uint8_t*>(
                signal.data() + static_cast<size_t>(count) * frame % (signal.size() - frame));
            const int32_t size = static_cast<int32_t>(frame * 2);
            // The cast holds because hostFed is the same flag that created an AudioUploader2
            // above.
            if (hostFed)
                static_cast<AudioUploader2&>(*uploader).sendFrame(bytes, size);
            else
                uploader->sendCaptured(bytes, size);
        }
    }
    reportPerFrame(state, threadCpuSeconds() - start, count);
    uploader->disconnect();
}

// These bit rates go to the G.726 and G.722 create calls; decoderFor fixes the G.711 rate itself.
constexpr CodecCase kPcma{kAudioPcma, 64000};
constexpr CodecCase kPcmu{kAudioPcmu, 64000};
constexpr CodecCase kG726_32{kAudioG726_32, 32000};
constexpr CodecCase kG726_24{kAudioG726_24, 24000};
constexpr CodecCase kG722_64{kAudioG722_64, 64000};
constexpr CodecCase kG722_56{kAudioG722_56, 56000};
constexpr CodecCase kG722_48{kAudioG722_48, 48000};

// Each capture names a run and passes its codec case, or its talkback index and feed. The
// codec-only runs cover G.722 at 64 kb/s, to set beside its streamed runs.
BENCHMARK_CAPTURE(decoderAlone, G722_64, kG722_64);
BENCHMARK_CAPTURE(playedStream, G722_64, kG722_64);
BENCHMARK_CAPTURE(playedStream, G722_56, kG722_56);
BENCHMARK_CAPTURE(playedStream, G722_48, kG722_48);
BENCHMARK_CAPTURE(playedStream, PCMA, kPcma);
BENCHMARK_CAPTURE(playedStream, PCMU, kPcmu);
BENCHMARK_CAPTURE(playedStream, G726_32, kG726_32);
BENCHMARK_CAPTURE(playedStream, G726_24, kG726_24);
BENCHMARK_CAPTURE(encoderAlone, G722_64, 6);
BENCHMARK_CAPTURE(uploadedStream, microphone_G722_64, 6, false);
BENCHMARK_CAPTURE(uploadedStream, microphone_G711A, 0, false);
BENCHMARK_CAPTURE(uploadedStream, microphone_G726_32A, 2, false);
BENCHMARK_CAPTURE(uploadedStream, host_G722_64, 6, true);
BENCHMARK_CAPTURE(uploadedStream, host_G711A, 0, true);

} // namespace
