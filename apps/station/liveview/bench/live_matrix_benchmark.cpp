// Processor time of the live view: 36, 16, 4 or 1 stand-in H.264 cameras at 25 fps (640 x 480, or
// 1280 x 720) in the layout of as many viewers, over RTP on UDP as the station's channels default
// to, against two anchors run one after the other on the same streams and cores: FFmpeg decoding
// them alone (one single-threaded decoder each) and a GStreamer viewer composing them into one
// picture of the window's size, each camera in the station's own tile. The cameras run as the
// separate simcam program, which encodes each stream once, so that their encoding is counted on
// no side. Every picture sent is counted as the station draws and paints it, as FFmpeg decodes it
// and as the GStreamer viewer decodes and scales it; a ratio is reported only when every picture
// was decoded and drawn and the viewers decoded all frames throughout (the overload guard, which
// decodes key frames only, measures no load here). Start-up is timed too: from making the main
// window to a live picture in every tile, and the longest pause in drawing in the seconds after it.
//
// Offscreen by default; with QT_QPA_PLATFORM=xcb on the X server DISPLAY names, where the GStreamer
// viewer draws into a window of its own.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/ui/video_widget.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/loopback.h"

using namespace std::chrono_literals;
using live_station::Clock;
using live_station::LiveStation;
using platform::ui::VideoWidget;
using testsupport::ChildProcess;

namespace {

constexpr auto Warmup = 3s;
constexpr auto Window = 10s;
constexpr auto GoingLiveBound = 60s;
constexpr int CameraFps = 25; // simcam's frame rate

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}
double processorSeconds(const rusage& usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

bool onRealXServer()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::string(platform) == "xcb";
}

// The X server process of DISPLAY, when it runs on this machine as Xvfb or Xorg: pictures sent
// to it are drawn at the cost of its processor time, which counts with the side that sends them.
std::optional<pid_t> xServerProcess()
{
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return std::nullopt;
    const std::string name(display, std::strcspn(display, "."));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline");
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(file, argument, '\0');)
            arguments.push_back(argument);
        if (arguments.empty())
            continue;
        const std::string program = std::filesystem::path(arguments.front()).filename();
        if ((program == "Xvfb" || program == "Xorg") &&
            std::find(arguments.begin() + 1, arguments.end(), name) != arguments.end())
            return pid_t(std::stoi(pid));
    }
    return std::nullopt;
}

// Processor seconds of the X server so far; 0 offscreen.
double xServerSeconds(std::optional<pid_t> xServer)
{
    return xServer ? testsupport::processorSecondsOf(*xServer).value_or(0) : 0;
}

std::string url(uint16_t port, int number)
{
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/cam" + std::to_string(number);
}

// The stand-in cameras: one simcam program serving cam1 .. camN.
class Cameras {
public:
    Cameras(uint16_t port, int count, const std::string& pictureSize) : count_(count)
    {
        std::vector<std::string> arguments{SIMCAM_PROGRAM, "--port", std::to_string(port)};
        for (int number = 1; number <= count; ++number)
            arguments.insert(arguments.end(),
                             {"--camera", "cam" + std::to_string(number) + ":H264:size=" + pictureSize});
        process_ = std::make_unique<ChildProcess>(arguments, testsupport::ChildStreams{.pipeOutput = true});
        const auto giveUp = Clock::now() + 10s;
        while (!testsupport::acceptsConnections(port) && Clock::now() < giveUp)
            std::this_thread::sleep_for(50ms);
        // It names each camera's address once it serves them all.
        for (int number = 1; number <= count && started_; ++number)
            started_ = process_->readLine(10s).has_value();
    }
    bool started() const { return started_ && process_->running(); }
    std::optional<double> processorSeconds() const { return process_->processorSeconds(); }
    // The video frames all cameras have sent so far (simcam skips frames when it falls behind).
    std::optional<double> picturesSent()
    {
        ::kill(process_->pid(), SIGUSR1);
        double sum = 0;
        for (int number = 1; number <= count_; ++number) {
            const auto line = process_->readLine(5s);
            unsigned long long sent = 0;
            if (!line || std::sscanf(line->c_str(), "SENT %*s %llu", &sent) != 1)
                return std::nullopt;
            sum += double(sent);
        }
        return sum;
    }

private:
    int count_;
    bool started_ = true;
    std::unique_ptr<ChildProcess> process_;
};

// The pictures sent in a side's window, per second.
struct Sent {
    std::optional<double> before, after;
    double perSecond(double seconds) const { return before && after ? (*after - *before) / seconds : 0; }
};

// Whether a side showed every picture sent in its window (false when the cameras did not say what
// they sent); a picture of each camera at each end of the window may fall outside it.
bool everyPicture(double perSecond, double sentPerSecond, int cameraCount)
{
    const double window = double(Window.count());
    return sentPerSecond > 0 && perSecond * window >= sentPerSecond * window - 2 * cameraCount;
}

// The widget a viewer's video is painted in; null before the control made it.
VideoWidget* videoWidgetOf(const LiveStation& station, int number)
{
    for (QWidget* child :
         station.form().getViewer(number)->hostedControl()->widget()->findChildren<QWidget*>())
        if (auto* video = dynamic_cast<VideoWidget*>(child))
            return video;
    return nullptr;
}

// The frames the viewers' renderers finished and those their widgets painted, summed.
platform::ui::FrameCounts frameCounts(const std::vector<VideoWidget*>& tiles)
{
    platform::ui::FrameCounts sum;
    for (const VideoWidget* video : tiles) {
        const platform::ui::FrameCounts counts = video->frameCounts();
        sum.published += counts.published;
        sum.shown += counts.shown;
    }
    return sum;
}

bool keyFramesOnly()
{
    return KLV::AppConfig::getInstance()->decodesKeyFramesOnly();
}

// Runs the GUI thread's events for a short step, sleeping while nothing is queued.
void serviceEvents(std::chrono::milliseconds step)
{
    QEventLoop loop;
    QTimer::singleShot(step, &loop, &QEventLoop::quit);
    loop.exec();
}

struct StartUp {
    double toLiveSeconds = 0;      // from making the main window to a painted picture in every tile
    double longestPauseMs = 0;     // after that, the longest span in which no tile painted a new picture
    double longestTilePauseMs = 0; // and the longest in which one tile did not
};

// Watches the tiles paint from start until every tile has painted a picture and through the
// warm-up after that, sampling every few milliseconds; nothing, with the tiles still dark in dark,
// when some tile has painted nothing by GoingLiveBound.
std::optional<StartUp> watchStartUp(const LiveStation& station, int cameraCount, Clock::time_point start,
                                    std::vector<VideoWidget*>& tiles, std::vector<int>& dark)
{
    tiles.assign(size_t(cameraCount), nullptr);
    std::vector<uint64_t> shown(tiles.size(), 0);
    std::vector<Clock::time_point> lastNew(tiles.size());
    std::optional<Clock::time_point> live;
    Clock::time_point lastAny;
    StartUp startUp;
    for (;;) {
        serviceEvents(5ms);
        const auto now = Clock::now();
        bool anyNew = false;
        for (size_t k = 0; k < tiles.size(); ++k) {
            if (!tiles[k])
                tiles[k] = videoWidgetOf(station, int(k) + 1);
            const uint64_t count = tiles[k] ? tiles[k]->frameCounts().shown : 0;
            if (count == shown[k])
                continue;
            if (live)
                startUp.longestTilePauseMs =
                    std::max(startUp.longestTilePauseMs, milliseconds(now - lastNew[k]));
            shown[k] = count;
            lastNew[k] = now;
            anyNew = true;
        }
        if (live && anyNew) {
            startUp.longestPauseMs = std::max(startUp.longestPauseMs, milliseconds(now - lastAny));
            lastAny = now;
        }
        if (!live && std::all_of(shown.begin(), shown.end(), [](uint64_t count) { return count > 0; })) {
            live = now;
            lastAny = now;
            startUp.toLiveSeconds = std::chrono::duration<double>(now - start).count();
        }
        if (live && now >= *live + Warmup)
            break;
        if (!live && now >= start + GoingLiveBound) {
            for (size_t k = 0; k < shown.size(); ++k)
                if (shown[k] == 0)
                    dark.push_back(int(k) + 1);
            return std::nullopt;
        }
    }
    const auto end = Clock::now();
    startUp.longestPauseMs = std::max(startUp.longestPauseMs, milliseconds(end - lastAny));
    for (const auto& tileLast : lastNew)
        startUp.longestTilePauseMs = std::max(startUp.longestTilePauseMs, milliseconds(end - tileLast));
    return startUp;
}

// A tile as the GStreamer viewer takes it: URL@X,Y,W,H in the window.
std::string tileOf(uint16_t port, int number, const VideoWidget& video, const QWidget& window)
{
    const QPoint place = video.mapTo(&window, QPoint(0, 0));
    std::ostringstream text;
    text << url(port, number) << '@' << place.x() << ',' << place.y() << ',' << video.width() << ','
         << video.height();
    return text.str();
}

struct StationRun {
    StartUp startUp;
    double processorPerSecond = 0;
    double drawnPerSecond = 0;      // pictures decoded and drawn into the viewers' frames
    double paintedPerSecond = 0;    // frames the viewer widgets painted
    double xServerPerSecond = 0;    // the X server's processor time meanwhile
    double sentPerSecond = 0;       // pictures the cameras sent meanwhile
    bool keyFramesOnly = false;     // at any second of the measurement
    std::vector<std::string> tiles; // where each camera is shown, for the GStreamer viewer
    std::string windowSize;         // WxH
};

// The station's processor seconds per second with the cameras live and what it drew; nullopt
// (with error) when a tile never shows video.
std::optional<StationRun> stationRun(uint16_t port, Cameras& cameras, int cameraCount,
                                     std::optional<pid_t> xServer, std::string& error)
{
    const auto start = Clock::now();
    LiveStation station(port, cameraCount, cameraCount);
    std::vector<VideoWidget*> tiles;
    std::vector<int> dark;
    const std::optional<StartUp> startUp = watchStartUp(station, cameraCount, start, tiles, dark);
    if (!startUp) {
        error = "tiles without video:";
        for (int number : dark)
            error += " " + std::to_string(number);
        return std::nullopt;
    }
    StationRun run;
    run.startUp = *startUp;
    run.keyFramesOnly = keyFramesOnly();
    const platform::ui::FrameCounts framesBefore = frameCounts(tiles);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const double xBefore = xServerSeconds(xServer);
    Sent sent{cameras.picturesSent(), std::nullopt};
    const auto windowStart = Clock::now();
    for (auto second = 1s; second <= Window; second += 1s) {
        live_station::processEventsFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(windowStart + second - Clock::now()));
        run.keyFramesOnly = run.keyFramesOnly || keyFramesOnly();
    }
    ::getrusage(RUSAGE_SELF, &after);
    const double xAfter = xServerSeconds(xServer);
    sent.after = cameras.picturesSent();
    const std::chrono::duration<double> elapsed = Clock::now() - windowStart;
    const platform::ui::FrameCounts framesAfter = frameCounts(tiles);
    run.processorPerSecond = (processorSeconds(after) - processorSeconds(before)) / elapsed.count();
    run.xServerPerSecond = (xAfter - xBefore) / elapsed.count();
    run.sentPerSecond = sent.perSecond(elapsed.count());
    run.drawnPerSecond = double(framesAfter.published - framesBefore.published) / elapsed.count();
    run.paintedPerSecond = double(framesAfter.shown - framesBefore.shown) / elapsed.count();
    for (int number = 1; number <= cameraCount; ++number)
        run.tiles.push_back(tileOf(port, number, *tiles[size_t(number) - 1], station.form()));
    run.windowSize = std::to_string(station.form().width()) + "x" + std::to_string(station.form().height());
    return run;
}

// What an FFmpeg decoder has reported of its progress: pictures decoded and the stream time they
// reach, from its latest "frame=" and "out_time_us=" lines.
struct DecoderProgress {
    double pictures = 0;
    double streamSeconds = 0;
};

// Reads what the decoder has written since the last call.
void readProgress(ChildProcess& decoder, DecoderProgress& progress)
{
    while (const auto line = decoder.readLine(5ms)) {
        if (line->rfind("frame=", 0) == 0)
            progress.pictures = std::atof(line->c_str() + 6);
        else if (line->rfind("out_time_us=", 0) == 0)
            progress.streamSeconds = std::atof(line->c_str() + 12) / 1e6;
    }
}

struct FFmpegLoad {
    double processorPerSecond = 0;
    double decodedPerSecond = 0; // pictures per second of stream time, all cameras
    double sentPerSecond = 0;    // pictures the cameras sent meanwhile
    // Pictures of the stream time covered that no decoder decoded, beyond those the cameras skipped.
    double missed = 0;
};

// FFmpeg's processor seconds per second decoding the streams (one decoding thread each, as the
// control decodes), over RTP on UDP, and whether each decoded every picture of the stream time it
// covered, as it reports once a second.
std::optional<FFmpegLoad> ffmpegLoad(uint16_t port, Cameras& cameras, int cameraCount, std::string& error)
{
    std::vector<std::unique_ptr<ChildProcess>> decoders;
    for (int number = 1; number <= cameraCount; ++number)
        decoders.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-progress", "pipe:1",
                                     "-stats_period", "1", "-rtsp_transport", "udp", "-threads", "1", "-i",
                                     url(port, number), "-f", "null", "-"},
            testsupport::ChildStreams{.pipeOutput = true}));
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
    std::vector<DecoderProgress> first(decoders.size()), last(decoders.size());
    const auto readAll = [&](std::vector<DecoderProgress>& progress) {
        for (size_t k = 0; k < decoders.size(); ++k)
            readProgress(*decoders[k], progress[k]);
    };
    std::this_thread::sleep_for(Warmup);
    const auto before = total();
    Sent sent{cameras.picturesSent(), std::nullopt};
    const auto start = Clock::now();
    readAll(first);
    last = first;
    for (auto second = 1s; second < Window; second += 1s) {
        std::this_thread::sleep_until(start + second);
        readAll(last); // keeps the pipes drained
    }
    std::this_thread::sleep_until(start + Window);
    const auto after = total();
    sent.after = cameras.picturesSent();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    readAll(last);
    if (!before || !after) {
        error = "an ffmpeg decoder ended early";
        return std::nullopt;
    }
    FFmpegLoad load;
    load.processorPerSecond = (*after - *before) / elapsed.count();
    load.sentPerSecond = sent.perSecond(elapsed.count());
    const double skipped =
        std::max(0.0, CameraFps * cameraCount * elapsed.count() - load.sentPerSecond * elapsed.count());
    for (size_t k = 0; k < decoders.size(); ++k) {
        const double pictures = last[k].pictures - first[k].pictures;
        const double streamSeconds = last[k].streamSeconds - first[k].streamSeconds;
        if (streamSeconds <= 0) {
            error = "an ffmpeg decoder reported no progress";
            return std::nullopt;
        }
        load.decodedPerSecond += pictures / streamSeconds;
        load.missed += std::max(0.0, std::round(streamSeconds * CameraFps) - pictures);
    }
    load.missed = std::max(0.0, load.missed - std::round(skipped));
    return load;
}

// Where the GStreamer viewer's composed pictures go: a window of its own on an X server.
std::string gstreamerSink()
{
    return onRealXServer() ? "ximagesink" : "fakesink";
}

// What is missing for the GStreamer viewer (its output), nothing when it can run here.
std::optional<std::string> gstreamerMissing()
{
    const testsupport::ProgramResult check = testsupport::runProgram(
        {"/usr/bin/python3", GST_MATRIX_VIEWER, "--check", "--sink", gstreamerSink()});
    if (check.exitCode == 0)
        return std::nullopt;
    std::string reason = check.output.substr(0, check.output.find('\n'));
    return reason.empty() ? "it could not be started" : reason;
}

struct GStreamerLoad {
    double processorPerSecond = 0;
    double picturesPerSecond = 0; // decoded, scaled and converted into tiles, all cameras
    double fewestPerSecond = 0;   // the same for the camera with the fewest
    double composedPerSecond = 0; // composed pictures the sink took
    double xServerPerSecond = 0;  // the X server's processor time meanwhile
    double sentPerSecond = 0;     // pictures the cameras sent meanwhile
};

// One report of the GStreamer viewer: COUNTS <seconds> <composed> <pictures of each tile>...
struct ViewerCounts {
    double seconds = 0;
    double composed = 0;
    std::vector<double> tiles;
};

std::optional<ViewerCounts> nextCounts(ChildProcess& viewer)
{
    const std::optional<std::string> line = viewer.readLine(5s);
    if (!line)
        return std::nullopt;
    std::istringstream fields(*line);
    std::string tag;
    ViewerCounts counts;
    fields >> tag >> counts.seconds >> counts.composed;
    for (double pictures = 0; fields >> pictures;)
        counts.tiles.push_back(pictures);
    if (tag != "COUNTS" || counts.tiles.empty())
        return std::nullopt;
    return counts;
}

// The GStreamer viewer's processor seconds per second showing the streams in the station's tiles,
// and what it decoded and composed, counted by the viewer itself once a second.
std::optional<GStreamerLoad> gstreamerLoad(const StationRun& station, Cameras& cameras,
                                           std::optional<pid_t> xServer, std::string& error)
{
    std::vector<std::string> arguments{"/usr/bin/python3", GST_MATRIX_VIEWER};
    arguments.insert(arguments.end(), {"--size", station.windowSize, "--sink", gstreamerSink()});
    arguments.insert(arguments.end(), station.tiles.begin(), station.tiles.end());
    ChildProcess viewer(arguments, {.pipeInput = true, .pipeOutput = true, .showErrors = true});
    struct Reading {
        ViewerCounts counts;
        double viewerSeconds = 0;
        double xServerSeconds = 0;
        std::optional<double> sent;
    };
    const auto measure = [&]() -> std::optional<Reading> {
        const auto counts = nextCounts(viewer);
        const auto used = viewer.processorSeconds();
        if (!counts || counts->tiles.size() != station.tiles.size() || !used)
            return std::nullopt;
        return Reading{*counts, *used, xServerSeconds(xServer), cameras.picturesSent()};
    };
    const auto dark = [](const Reading& reading) {
        return std::find(reading.counts.tiles.begin(), reading.counts.tiles.end(), 0.0) !=
               reading.counts.tiles.end();
    };
    error = "the GStreamer viewer ended early";
    auto before = measure();
    const auto giveUp = Clock::now() + GoingLiveBound;
    while (before && dark(*before) && Clock::now() < giveUp)
        before = measure();
    if (before && dark(*before))
        error = "the GStreamer viewer showed no video in some tiles";
    // Its reports come once a second: reading them keeps each one read fresh.
    const auto warm = Clock::now() + Warmup;
    while (before && !dark(*before) && Clock::now() < warm)
        before = measure();
    if (!before || dark(*before))
        return std::nullopt;
    const auto start = Clock::now();
    auto after = before;
    while (after && Clock::now() - start < Window)
        after = measure();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!after)
        return std::nullopt;
    const ViewerCounts& first = before->counts;
    const ViewerCounts& last = after->counts;
    const double span = last.seconds - first.seconds;
    GStreamerLoad load;
    load.processorPerSecond = (after->viewerSeconds - before->viewerSeconds) / elapsed.count();
    load.xServerPerSecond = (after->xServerSeconds - before->xServerSeconds) / elapsed.count();
    load.sentPerSecond = Sent{before->sent, after->sent}.perSecond(elapsed.count());
    load.composedPerSecond = (last.composed - first.composed) / span;
    for (size_t k = 0; k < first.tiles.size(); ++k) {
        const double perSecond = (last.tiles[k] - first.tiles[k]) / span;
        load.picturesPerSecond += perSecond;
        load.fewestPerSecond = k == 0 ? perSecond : std::min(load.fewestPerSecond, perSecond);
    }
    error.clear();
    return load;
}

void BM_LiveMatrix(benchmark::State& state)
{
    const int cameraCount = static_cast<int>(state.range(0));
    const std::string pictureSize = std::to_string(state.range(1)) + "x" + std::to_string(state.range(2));
    std::optional<live_station::OffscreenDisplay> display;
    if (!onRealXServer())
        display.emplace();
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
    Cameras cameras(port, cameraCount, pictureSize);
    if (!cameras.started()) {
        state.SkipWithError("simcam did not start");
        return;
    }
    const std::optional<std::string> gstreamerAbsent = gstreamerMissing();
    const std::optional<pid_t> xServer = onRealXServer() ? xServerProcess() : std::nullopt;
    if (onRealXServer() && !xServer) {
        state.SkipWithError(
            "the X server of DISPLAY is not a local Xvfb or Xorg: its processor time cannot be counted");
        return;
    }

    for (auto _ : state) {
        std::string error;
        const auto simcamBefore = cameras.processorSeconds();
        const auto start = Clock::now();
        const auto station = stationRun(port, cameras, cameraCount, xServer, error);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        const auto simcamAfter = cameras.processorSeconds();
        const auto ffmpeg = station ? ffmpegLoad(port, cameras, cameraCount, error) : std::nullopt;
        if (!station || !ffmpeg) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::optional<GStreamerLoad> gstreamer;
        std::string gstreamerError;
        if (!gstreamerAbsent)
            gstreamer = gstreamerLoad(*station, cameras, xServer, gstreamerError);

        state.counters["sent_per_s"] = station->sentPerSecond;
        state.counters["start_to_live_s"] = station->startUp.toLiveSeconds;
        state.counters["longest_pause_ms"] = station->startUp.longestPauseMs;
        state.counters["longest_tile_pause_ms"] = station->startUp.longestTilePauseMs;
        state.counters["station_cpu_per_s"] = station->processorPerSecond;
        state.counters["drawn_per_s"] = station->drawnPerSecond;
        state.counters["painted_per_s"] = station->paintedPerSecond;
        state.counters["key_frames_only"] = station->keyFramesOnly ? 1 : 0;
        if (xServer) {
            state.counters["station_x_cpu_per_s"] = station->xServerPerSecond;
            if (gstreamer)
                state.counters["gst_x_cpu_per_s"] = gstreamer->xServerPerSecond;
        }
        state.counters["ffmpeg_cpu_per_s"] = ffmpeg->processorPerSecond;
        state.counters["ffmpeg_decoded_per_s"] = ffmpeg->decodedPerSecond;
        state.counters["ffmpeg_missed"] = ffmpeg->missed;
        state.counters["ffmpeg_sent_per_s"] = ffmpeg->sentPerSecond;
        if (simcamBefore && simcamAfter) // one loop thread: below 1 it keeps up
            state.counters["simcam_cpu_per_s"] = (*simcamAfter - *simcamBefore) / elapsed.count();
        if (gstreamer) {
            state.counters["gst_cpu_per_s"] = gstreamer->processorPerSecond;
            state.counters["gst_decoded_per_s"] = gstreamer->picturesPerSecond;
            state.counters["gst_fewest_per_s"] = gstreamer->fewestPerSecond;
            state.counters["gst_composed_per_s"] = gstreamer->composedPerSecond;
            state.counters["gst_sent_per_s"] = gstreamer->sentPerSecond;
        }

        // On an X server a side's cost includes the X server's time for drawing what it sends.
        const double stationCost = station->processorPerSecond + station->xServerPerSecond;
        std::vector<std::string> notes;
        const bool stationComplete =
            !station->keyFramesOnly &&
            everyPicture(station->drawnPerSecond, station->sentPerSecond, cameraCount);
        if (station->keyFramesOnly)
            notes.push_back("no ratio: the viewers decoded key frames only");
        else if (!stationComplete)
            notes.push_back("no ratio: pictures sent were not all drawn");
        else if (ffmpeg->missed > cameraCount)
            notes.push_back("no FFmpeg ratio: its decoders missed " + std::to_string(int(ffmpeg->missed)) +
                            " pictures of the stream time they covered, beyond those the cameras skipped");
        else
            state.counters["station_over_ffmpeg"] = stationCost / ffmpeg->processorPerSecond;
        if (gstreamerAbsent)
            notes.push_back("no GStreamer viewer: " + *gstreamerAbsent);
        else if (!gstreamer)
            notes.push_back("no GStreamer ratio: " + gstreamerError);
        else if (!everyPicture(gstreamer->picturesPerSecond, gstreamer->sentPerSecond, cameraCount))
            notes.push_back("no GStreamer ratio: it did not decode every picture sent");
        else if (stationComplete)
            state.counters["station_over_gstreamer"] =
                stationCost / (gstreamer->processorPerSecond + gstreamer->xServerPerSecond);
        // The cameras skip frames when simcam falls behind: that side then had less to do.
        const std::pair<const char*, double> sentBySide[] = {
            {"station", station->sentPerSecond},
            {"FFmpeg", ffmpeg->sentPerSecond},
            {"GStreamer", gstreamer ? gstreamer->sentPerSecond : double(CameraFps * cameraCount)}};
        for (const auto& [side, sent] : sentBySide)
            if (!everyPicture(sent, CameraFps * cameraCount, cameraCount))
                notes.push_back("simcam fell behind while " + std::string(side) +
                                " ran: " + std::to_string(int(std::lround(sent))) + " of " +
                                std::to_string(CameraFps * cameraCount) + " pictures a second sent");
        std::string label;
        for (const std::string& note : notes)
            label += (label.empty() ? "" : "; ") + note;
        state.SetLabel(label);
    }
}
BENCHMARK(BM_LiveMatrix)
    ->ArgNames({"tiles", "width", "height"})
    ->Args({36, 640, 480})
    ->Args({16, 640, 480})
    ->Args({4, 640, 480})
    ->Args({1, 640, 480})
    ->Args({16, 1280, 720})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
