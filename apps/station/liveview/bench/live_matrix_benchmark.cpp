// Processor time of the live view: 36, 16, 4 or 1 stand-in H.264 cameras at 25 fps (640 x 480, or
// 1280 x 720) in the layout of as many viewers, over RTP on UDP as the station's channels default
// to, against programs that do the same work on the same streams and cores, each in turn: FFmpeg
// decoding them alone (one single-threaded decoder each), a GStreamer viewer composing them into one
// picture of the matrix's size, each camera in the station's own tile, and at 1 and 4 tiles the
// viewers people use: mpv (on an X server) and a plain GStreamer pipeline, one program per camera
// at its tile's size. The cameras run as the separate simcam program, which encodes each stream
// once, so that their encoding is counted on no side.
//
// Each side is measured only once it shows every camera and its processor time (with the X
// server's) has settled; the warm-up that took is reported. Every picture sent is counted as each
// side shows it, the station's as its viewers paint them into the window; a run gives ratios only
// when the cameras sent every picture in every side's window, every side showed every picture sent
// and dropped none, and the station decoded all frames throughout (its overload guard, which decodes
// key frames only, measures no load here). A picture the station did not paint because the next
// one came within a refresh of the screen, which shows none so briefly, is counted apart and
// allowed; one that waited longer for the GUI thread and was replaced unpainted is dropped. The sides
// take turns in an order rotated by the run's number (LIVE_MATRIX_ROUND). Start-up is timed too:
// from making the main window to a live picture in every tile, and the longest pause in drawing in
// the seconds after it.
//
// Offscreen by default; with QT_QPA_PLATFORM=xcb on the X server DISPLAY names, where the other
// sides draw into windows of their own.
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
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/bench/live_matrix_verdict.h"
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

constexpr auto Window = 10s;
constexpr auto GoingLiveBound = 60s; // for every camera to be shown
constexpr auto SettleBound = 30s;    // after that, for the processor time to settle
constexpr auto PausesWatched = 3s;   // after the station went live
constexpr int CameraFps = 25;        // simcam's frame rate

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}
double usedSeconds(const rusage& usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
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

// The widget a viewer's video is painted in; null before the control made it.
VideoWidget* videoWidgetOf(const LiveStation& station, int number)
{
    for (QWidget* child :
         station.form().getViewer(number)->hostedControl()->widget()->findChildren<QWidget*>())
        if (auto* video = dynamic_cast<VideoWidget*>(child))
            return video;
    return nullptr;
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
            const uint64_t count = tiles[k] ? tiles[k]->frameCounts().painted : 0;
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
        if (live && now >= *live + PausesWatched)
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

// What a side has shown so far as one of its programs (or the station) last reported it: the
// reporter's clock, the pictures of each camera it shows, the pictures it let go as too brief to
// show (the station's) and those it says it dropped.
struct Report {
    double seconds = 0;
    std::vector<double> pictures;
    double tooBrief = 0;
    double dropped = 0;
};

// A side of the comparison, running from its making to its end.
class Side {
public:
    Side(std::string name, std::string key) : name(std::move(name)), key(std::move(key)) {}
    virtual ~Side() = default;
    const std::string name; // as the notes name it
    const std::string key;  // as the counters name it
    std::string error;      // why it could not be measured

    // Lets it run for the span (the station's events; reading the programs' reports).
    virtual void run(std::chrono::milliseconds span) = 0;
    // Processor seconds its processes have used so far; nothing once one has ended.
    virtual std::optional<double> processorSeconds() = 0;
    virtual const std::vector<Report>& reports() = 0;
    // Decoding key frames only now.
    virtual bool guard() { return false; }
};

class StationSide : public Side {
public:
    StationSide(uint16_t port, int cameraCount)
        : Side("station", "station"), start_(Clock::now()), station_(port, cameraCount, cameraCount),
          reports_(1)
    {
        std::vector<int> dark;
        const auto startUp = watchStartUp(station_, cameraCount, start_, tiles_, dark);
        if (startUp)
            startUp_ = *startUp;
        for (int number : dark)
            error += (error.empty() ? "tiles without video:" : "") + (" " + std::to_string(number));
    }
    void run(std::chrono::milliseconds span) override { live_station::processEventsFor(span); }
    std::optional<double> processorSeconds() override
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usedSeconds(usage);
    }
    const std::vector<Report>& reports() override
    {
        Report& report = reports_.front();
        report.seconds = secondsSince(start_);
        report.pictures.clear();
        report.tooBrief = report.dropped = 0;
        for (const VideoWidget* video : tiles_) {
            const platform::ui::FrameCounts counts = video->frameCounts();
            report.pictures.push_back(double(counts.painted));
            report.tooBrief += double(counts.tooBrief);
            report.dropped += double(counts.overtaken);
        }
        return reports_;
    }
    bool guard() override { return keyFramesOnly(); }
    const StartUp& startUp() const { return startUp_; }

private:
    Clock::time_point start_;
    LiveStation station_;
    std::vector<VideoWidget*> tiles_;
    StartUp startUp_;
    std::vector<Report> reports_;
};

// Reads one line of a program's report into the report it is building; true once that is complete.
using ReportReader = std::function<bool(const std::string& line, Report& building)>;

// Programs showing or decoding the cameras, each telling its counts on its output.
class ProgramSide : public Side {
public:
    ProgramSide(std::string name, std::string key, const std::vector<std::vector<std::string>>& commands,
                ReportReader read)
        : Side(std::move(name), std::move(key)), read_(std::move(read)), reports_(commands.size()),
          building_(commands.size())
    {
        for (const auto& command : commands)
            programs_.push_back(std::make_unique<ChildProcess>(
                command,
                testsupport::ChildStreams{.pipeInput = true, .pipeOutput = true, .showErrors = true}));
    }
    void run(std::chrono::milliseconds span) override
    {
        const auto end = Clock::now() + span;
        do {
            for (size_t k = 0; k < programs_.size(); ++k)
                while (const auto line = programs_[k]->readLine(2ms)) // (under 2 ms reads nothing)
                    if (read_(*line, building_[k]))
                        reports_[k] = building_[k];
            std::this_thread::sleep_for(
                std::min<Clock::duration>(20ms, std::max<Clock::duration>(end - Clock::now(), 0ms)));
        } while (Clock::now() < end);
    }
    std::optional<double> processorSeconds() override
    {
        double sum = 0;
        for (const auto& program : programs_) {
            const auto used = program->running() ? program->processorSeconds() : std::nullopt;
            if (!used)
                return std::nullopt;
            sum += *used;
        }
        return sum;
    }
    const std::vector<Report>& reports() override { return reports_; }

private:
    ReportReader read_;
    std::vector<std::unique_ptr<ChildProcess>> programs_;
    std::vector<Report> reports_, building_;
};

// FFmpeg's progress, a block of "key=value" lines ending with "progress=": the pictures decoded
// and dropped and the stream time they reach, which runs at the cameras' pace.
bool readFFmpegProgress(const std::string& line, Report& building)
{
    const auto value = [&](const char* key) -> std::optional<double> {
        const size_t length = std::strlen(key);
        if (line.compare(0, length, key) != 0 || line.size() <= length || line[length] != '=')
            return std::nullopt;
        return std::atof(line.c_str() + length + 1);
    };
    if (const auto frames = value("frame"))
        building.pictures = {*frames};
    else if (const auto dropped = value("drop_frames"))
        building.dropped = *dropped;
    else if (const auto streamTime = value("out_time_us"))
        building.seconds = *streamTime / 1e6;
    return line.rfind("progress=", 0) == 0;
}

// "COUNTS <seconds> <shown> <dropped> <pictures of each tile>...", as the GStreamer viewer and
// mpv's counting script print them.
bool readCounts(const std::string& line, Report& building)
{
    std::istringstream fields(line);
    std::string tag;
    double shown = 0;
    Report report;
    fields >> tag >> report.seconds >> shown >> report.dropped;
    for (double pictures = 0; fields >> pictures;)
        report.pictures.push_back(pictures);
    if (tag != "COUNTS" || report.pictures.empty())
        return false;
    building = report;
    return true;
}

// Where each camera is shown, in the station's window: its tiles once the layout has placed them,
// seen with no camera answering.
struct Layout {
    std::vector<QRect> tiles;
};

Layout layoutOf(int cameraCount)
{
    LiveStation station(testsupport::freeTcpPort(), cameraCount, cameraCount);
    Layout layout;
    live_station::processEventsUntil(
        [&] {
            layout.tiles.clear();
            for (int number = 1; number <= cameraCount; ++number) {
                const VideoWidget* video = videoWidgetOf(station, number);
                if (!video || video->width() <= 0)
                    return false;
                layout.tiles.emplace_back(video->mapTo(&station.form(), QPoint(0, 0)), video->size());
            }
            return true;
        },
        10s);
    return layout;
}

std::string sizeText(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// URL@X,Y,W,H, a tile as the GStreamer viewer takes it.
std::string tileText(uint16_t port, int number, const QRect& tile)
{
    return url(port, number) + "@" + std::to_string(tile.x()) + "," + std::to_string(tile.y()) + "," +
           std::to_string(tile.width()) + "," + std::to_string(tile.height());
}

std::unique_ptr<Side> ffmpegSide(uint16_t port, int cameraCount)
{
    std::vector<std::vector<std::string>> commands;
    for (int number = 1; number <= cameraCount; ++number)
        commands.push_back({"ffmpeg", "-nostdin", "-loglevel", "error", "-progress", "pipe:1",
                            "-stats_period", "1", "-rtsp_transport", "udp", "-threads", "1", "-i",
                            url(port, number), "-f", "null", "-"});
    return std::make_unique<ProgramSide>("FFmpeg", "ffmpeg", commands, readFFmpegProgress);
}

// Where the GStreamer viewers' pictures go: windows of their own on an X server.
std::string gstreamerSink()
{
    return onRealXServer() ? "ximagesink" : "fakesink";
}

std::vector<std::string> gstreamerViewer(const std::string& cameraSize)
{
    return {"/usr/bin/python3", GST_MATRIX_VIEWER, "--sink", gstreamerSink(), "--camera", cameraSize};
}

std::unique_ptr<Side> gstreamerMatrixSide(uint16_t port, const Layout& layout, const std::string& cameraSize)
{
    std::vector<std::string> command = gstreamerViewer(cameraSize);
    for (size_t k = 0; k < layout.tiles.size(); ++k)
        command.push_back(tileText(port, int(k) + 1, layout.tiles[k]));
    return std::make_unique<ProgramSide>("GStreamer viewer", "gst",
                                         std::vector<std::vector<std::string>>{command}, readCounts);
}

std::unique_ptr<Side> gstreamerPlainSide(uint16_t port, const Layout& layout, const std::string& cameraSize)
{
    std::vector<std::vector<std::string>> commands;
    for (size_t k = 0; k < layout.tiles.size(); ++k) {
        commands.push_back(gstreamerViewer(cameraSize));
        commands.back().insert(
            commands.back().end(),
            {"--plain", tileText(port, int(k) + 1, QRect({0, 0}, layout.tiles[k].size()))});
    }
    return std::make_unique<ProgramSide>("plain GStreamer", "gst_plain", commands, readCounts);
}

// mpv as people run it for a live camera, without on-screen display, its window at the tile's
// place and size; its counting script reports the pictures it showed and dropped.
std::unique_ptr<Side> mpvSide(uint16_t port, const Layout& layout)
{
    std::vector<std::vector<std::string>> commands;
    for (size_t k = 0; k < layout.tiles.size(); ++k) {
        const QRect& tile = layout.tiles[k];
        commands.push_back({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--profile=low-latency",
                            "--osd-level=0", "--no-osc", "--no-audio", "--really-quiet",
                            "--no-input-terminal", "--rtsp-transport=udp", "--script=" MPV_COUNTS_SCRIPT,
                            "--geometry=" + sizeText(tile.size()) + "+" + std::to_string(tile.x()) + "+" +
                                std::to_string(tile.y()),
                            url(port, int(k) + 1)});
    }
    return std::make_unique<ProgramSide>("mpv", "mpv", commands, readCounts);
}

// What is missing for a program side, nothing when it can run here.
std::optional<std::string> missing(const std::vector<std::string>& check, const std::string& what)
{
    const testsupport::ProgramResult result = testsupport::runProgram(check);
    if (result.exitCode == 0)
        return std::nullopt;
    const std::string reason = result.output.substr(0, result.output.find('\n'));
    return reason.empty() ? what + " could not be started" : reason;
}

// Two consecutive seconds' processor rates close enough to call the load steady: within 10 %, or
// within two of /proc's 10 ms ticks for a light load.
bool settled(double previous, double latest)
{
    return std::abs(latest - previous) <= std::max(0.1 * std::max(latest, previous), 0.02);
}

struct Measured {
    double warmupSeconds = 0;      // from its making to its window
    double processorPerSecond = 0; // its own and the X server's
    double xServerPerSecond = 0;
    double shownPerSecond = 0;
    double tooBriefPerSecond = 0;
    double sentPerSecond = 0;
    double dropped = 0;
    bool guard = false;
};

bool everyCameraShown(const std::vector<Report>& reports)
{
    return !reports.empty() && std::all_of(reports.begin(), reports.end(), [](const Report& report) {
        return !report.pictures.empty() &&
               std::find(report.pictures.begin(), report.pictures.end(), 0.0) == report.pictures.end();
    });
}

// Measures a side for Window once it shows every camera and its processor time has settled;
// nothing (with its error) when it does not get there.
std::optional<Measured> measure(Side& side, Clock::time_point start, Cameras& cameras,
                                std::optional<pid_t> xServer)
{
    const auto cost = [&]() -> std::optional<double> {
        const auto own = side.processorSeconds();
        return own ? std::optional(*own + xServerSeconds(xServer)) : std::nullopt;
    };
    while (!everyCameraShown(side.reports())) {
        if (Clock::now() >= start + GoingLiveBound || !cost()) {
            side.error = cost() ? "not every camera shown within 60 s" : "a program ended early";
            return std::nullopt;
        }
        side.run(100ms);
    }
    const auto settling = Clock::now();
    std::optional<double> previous;
    for (;;) {
        const auto before = cost();
        const auto from = Clock::now();
        side.run(1s);
        const auto after = cost();
        if (!before || !after) {
            side.error = "a program ended early";
            return std::nullopt;
        }
        const double rate = (*after - *before) / secondsSince(from);
        if (previous && settled(*previous, rate))
            break;
        previous = rate;
        if (Clock::now() >= settling + SettleBound) {
            side.error = "its processor time did not settle within 30 s";
            return std::nullopt;
        }
    }
    Measured measured;
    measured.warmupSeconds = secondsSince(start);
    const std::vector<Report> first = side.reports();
    const auto ownBefore = side.processorSeconds();
    const double xBefore = xServerSeconds(xServer);
    const auto sentBefore = cameras.picturesSent();
    const auto windowStart = Clock::now();
    measured.guard = side.guard();
    while (Clock::now() < windowStart + Window) {
        side.run(std::min<std::chrono::milliseconds>(
            1s, std::chrono::duration_cast<std::chrono::milliseconds>(windowStart + Window - Clock::now())));
        measured.guard = measured.guard || side.guard();
    }
    const auto ownAfter = side.processorSeconds();
    const double xAfter = xServerSeconds(xServer);
    const auto sentAfter = cameras.picturesSent();
    const double elapsed = secondsSince(windowStart);
    const std::vector<Report> last = side.reports();
    if (!ownBefore || !ownAfter || !sentBefore || !sentAfter) {
        side.error = ownAfter ? "simcam did not say what it sent" : "a program ended early";
        return std::nullopt;
    }
    measured.xServerPerSecond = (xAfter - xBefore) / elapsed;
    measured.processorPerSecond = (*ownAfter - *ownBefore) / elapsed + measured.xServerPerSecond;
    measured.sentPerSecond = (*sentAfter - *sentBefore) / elapsed;
    for (size_t k = 0; k < first.size(); ++k) {
        const double span = last[k].seconds - first[k].seconds;
        if (span <= 0) {
            side.error = "a program reported no progress";
            return std::nullopt;
        }
        for (size_t tile = 0; tile < first[k].pictures.size(); ++tile)
            measured.shownPerSecond += (last[k].pictures[tile] - first[k].pictures[tile]) / span;
        measured.tooBriefPerSecond += (last[k].tooBrief - first[k].tooBrief) / span;
        measured.dropped += last[k].dropped - first[k].dropped;
    }
    return measured;
}

// The run's number as the script gives it, which rotates the sides' order.
size_t runNumber()
{
    const char* text = std::getenv("LIVE_MATRIX_ROUND");
    return text ? size_t(std::strtoul(text, nullptr, 10)) : 0;
}

void BM_LiveMatrix(benchmark::State& state)
{
    const int cameraCount = static_cast<int>(state.range(0));
    const std::string cameraSize = std::to_string(state.range(1)) + "x" + std::to_string(state.range(2));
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
    Cameras cameras(port, cameraCount, cameraSize);
    if (!cameras.started()) {
        state.SkipWithError("simcam did not start");
        return;
    }
    const std::optional<pid_t> xServer = onRealXServer() ? xServerProcess() : std::nullopt;
    if (onRealXServer() && !xServer) {
        state.SkipWithError(
            "the X server of DISPLAY is not a local Xvfb or Xorg: its processor time cannot be counted");
        return;
    }
    const Layout layout = layoutOf(cameraCount);
    if (int(layout.tiles.size()) != cameraCount) {
        state.SkipWithError("the station's tiles were not placed");
        return;
    }

    // The sides, each made when its turn comes; the anchors that cannot run here are named.
    std::vector<std::function<std::unique_ptr<Side>()>> sides{
        [&] { return std::make_unique<StationSide>(port, cameraCount); },
        [&] { return ffmpegSide(port, cameraCount); }};
    std::vector<std::string> notes;
    const auto gstreamerAbsent =
        missing({"/usr/bin/python3", GST_MATRIX_VIEWER, "--check", "--sink", gstreamerSink()},
                "the GStreamer viewer");
    if (gstreamerAbsent)
        notes.push_back("no GStreamer sides: " + *gstreamerAbsent);
    else
        sides.push_back([&] { return gstreamerMatrixSide(port, layout, cameraSize); });
    if (cameraCount <= 4) { // the viewers people run one per camera
        if (!gstreamerAbsent)
            sides.push_back([&] { return gstreamerPlainSide(port, layout, cameraSize); });
        const auto mpvAbsent = missing({"mpv", "--version"}, "mpv");
        if (!onRealXServer())
            notes.push_back("mpv is measured on the X server only");
        else if (mpvAbsent)
            notes.push_back("no mpv: " + *mpvAbsent);
        else
            sides.push_back([&] { return mpvSide(port, layout); });
    }
    std::rotate(sides.begin(), sides.begin() + long(runNumber() % sides.size()), sides.end());

    for (auto _ : state) {
        std::vector<std::string> refusals;
        std::optional<double> stationCost;
        std::vector<std::pair<std::string, double>> anchorCosts;
        std::string order;
        for (const auto& make : sides) {
            const auto start = Clock::now();
            const std::unique_ptr<Side> side = make();
            order += (order.empty() ? "" : ", ") + side->name;
            const auto measured =
                side->error.empty() ? measure(*side, start, cameras, xServer) : std::nullopt;
            if (!measured) {
                notes.push_back("no " + side->name + " figures: " + side->error);
                continue;
            }
            const std::vector<std::string> sideRefusals =
                live_matrix::refusals({side->name, measured->sentPerSecond, measured->shownPerSecond,
                                       measured->tooBriefPerSecond, measured->dropped, measured->guard},
                                      cameraCount, CameraFps, double(Window.count()));
            refusals.insert(refusals.end(), sideRefusals.begin(), sideRefusals.end());
            state.counters[side->key + "_cpu_per_s"] = measured->processorPerSecond;
            state.counters[side->key + "_shown_per_s"] = measured->shownPerSecond;
            state.counters[side->key + "_too_brief_per_s"] = measured->tooBriefPerSecond;
            state.counters[side->key + "_dropped_per_s"] = measured->dropped / double(Window.count());
            state.counters[side->key + "_sent_per_s"] = measured->sentPerSecond;
            state.counters[side->key + "_warmup_s"] = measured->warmupSeconds;
            state.counters[side->key + "_complete"] = sideRefusals.empty() ? 1 : 0;
            if (xServer)
                state.counters[side->key + "_x_cpu_per_s"] = measured->xServerPerSecond;
            if (const auto* station = dynamic_cast<const StationSide*>(side.get())) {
                stationCost = measured->processorPerSecond;
                state.counters["start_to_live_s"] = station->startUp().toLiveSeconds;
                state.counters["longest_pause_ms"] = station->startUp().longestPauseMs;
                state.counters["longest_tile_pause_ms"] = station->startUp().longestTilePauseMs;
                state.counters["key_frames_only"] = measured->guard ? 1 : 0;
            } else {
                anchorCosts.emplace_back(side->key, measured->processorPerSecond);
            }
        }
        for (const std::string& reason : refusals)
            notes.push_back("no ratio: " + reason);
        if (refusals.empty() && stationCost)
            for (const auto& [key, cost] : anchorCosts)
                state.counters["station_over_" + key] = *stationCost / cost;
        std::string label = "order: " + order + "; tiles of " + sizeText(layout.tiles.front().size());
        for (const std::string& note : notes)
            label += "; " + note;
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
