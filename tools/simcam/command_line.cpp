#include "tools/simcam/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace simcam {

const char* const kUsage = R"(Usage: simcam [options] --camera CAMERA [--camera CAMERA ...]

A stand-in network camera: serves each camera at rtsp://ADDRESS:PORT/PATH until interrupted.

Options:
  --port N              RTSP port (default 8554; 0 picks a free port)
  --bind ADDRESS        IPv4 address to listen on (default 127.0.0.1)
  --http-port N         also answer the camera HTTP requests on 127.0.0.1:N
  --rtcp-interval SECONDS
                        each viewer's sender reports come every SECONDS (0.001 to 3600,
                        default 1), the first a random part of it after PLAY
  --camera CAMERA       PATH:VIDEO[:AUDIO][:events][:marks][:g722=BITRATE][:slices=N][:size=WxH]
                        [:fps=RATE][:sdp-sets][:bframes=N][:sound-ppm=PPM]
                          VIDEO  H264, MP4V-ES, JPEG or H263-1998
                          AUDIO  PCMU, PCMA, G726-24, G726-32, G722 or L16
                          events an "event" stream (EVET) with a motion, alarm-input and
                                 blinding record every 10 s
                          marks  audio of noise that never repeats with a click at every
                                 whole second, and the video frame of that second marked
                                 with a bright square in its bottom right corner
                          g722   48000, 56000 or 64000 (default 64000)
                          slices H264 pictures cut into N slices, 1 to 32 (default 1)
                          size   picture width and height, even, from 64x48 to 1280x720
                                 (default 640x480)
                          fps    pictures a second, a decimal or a fraction from 0.2 (1/5: one
                                 picture every 5 s) to 60 (default 25)
                          sdp-sets  H.264 parameter sets or the MPEG-4 configuration in the SDP
                                    only, never in the stream
                          bframes   H264 and MP4V-ES: N consecutive B-pictures, 0 to 3 (default
                                    0; H264 then in main profile). Pictures go out in decode
                                    order as the encoder gives them, each stamped with its
                                    capture time, so a B-picture's time stamp goes back
                          sound-ppm the sound's sample clock runs PPM parts per million fast
                                    (positive) or slow (negative) against the camera's clock,
                                    -100000 to 100000 (default 0): its time stamps count the
                                    samples, its sender reports tell the RTP time of the
                                    samples produced by then, and the click of marks comes at
                                    every whole second of the camera's clock
  --auth PATH:MODE:USER require authentication for PATH; MODE is basic, digest or any; the
                        password is taken from the environment variable SIMCAM_PASSWORD
  --fault PATH:FAULT[@ON[-OFF]]
                        switch FAULT on ON seconds after start (default 0) and off at OFF
                        (decimal seconds): refuse-play, stop-sending, stall-answers,
                        jump-timestamps, jump-timestamps-back, malformed-packets, short-packets,
                        path-missing, refuse-udp, refuse-tcp (SETUP answered 461), refuse-login
                        (every DESCRIBE answered 401, whatever its credentials), lose-video,
                        lose-audio (that medium's packets lost on their way, the rest goes on)
  --fault PATH:STEP=SECONDS[@ON]
                        step the camera's clock by SECONDS (signed decimal, up to a day either
                        way) once, ON seconds after start (default 0):
                          rtp-step    the RTP time stamps; sender reports give the true
                                      wall-clock time of the stepped stamps
                          clock-step  the RTP time stamps and the sender reports' wall-clock
                                      time together
  --damage PATH:KIND[@ON[-OFF]][/EVERY]
                        damage the video ON seconds after start (default 0): once; every picture
                        until OFF; or every EVERY seconds until OFF (or for good):
                          flip-bytes      one byte in the middle of the next picture inverted
                          truncate        the next picture sent cut to half its length
                          garbage         the next picture's data after its first header random
                          lose-key-frame  the next key picture's packets lost on the way (in a
                                          window: every key picture's)
  --finder N            answer the IP finder on UDP port 4000 as N cameras (1 to 1000), each
                        with its own MAC address, name and address; their HTTP port is the
                        one of --http-port, else 80. Without --camera only the finder runs
  --finder-address A[,B...]
                        the first cameras' addresses (default 10.0.0.2); later ones count up
  --finder-name PREFIX  camera k is named PREFIX followed by k (default simcam-)
  --finder-fault FAULT  late:MS (all answer MS after the query), spread:MS (camera k answers
                        k x MS after it), twice (each answers twice) or junk (after the first
                        query, datagrams that are no replies every 20 ms)
  --help                show this text

A session that sends no RTSP request for 60 s ends, as the SETUP answer announces; receiver reports
do not count.

On SIGUSR1 it prints a line "SENT PATH N" for each camera: the video frames it has sent so far.
On SIGTERM or SIGINT it stops sending and prints the same lines once more, with the final counts.

Example:
  simcam --port 8554 --camera cam1:H264:PCMU:events --camera cam2:JPEG
)";

namespace {

constexpr int64_t kMaxSoundClockPpm = 100000;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A whole number, signed when allowed ("-5", "+5").
std::optional<int64_t> parseNumber(std::string_view text, bool allowSign = false)
{
    const bool plus = allowSign && text.size() > 1 && text[0] == '+' && text[1] != '-';
    if (plus)
        text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || (value < 0 && !allowSign))
        return std::nullopt;
    return value;
}

// Signed decimal seconds ("5", "-1.5", "+0.3") up to a day either way, in microseconds.
std::optional<int64_t> parseSeconds(std::string_view text)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || text[0] == '+' || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds) || std::abs(seconds) > 86400)
        return std::nullopt;
    return std::llround(seconds * 1e6);
}

// Pictures a second: a decimal ("12.5") or a fraction ("1/3"), from one picture every 5 s to 60 a
// second.
std::optional<double> parseFrameRate(std::string_view text)
{
    const size_t slash = text.find('/');
    double rate = 0;
    if (slash == std::string_view::npos) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
    } else {
        const auto pictures = parseNumber(text.substr(0, slash));
        const auto seconds = parseNumber(text.substr(slash + 1));
        if (!pictures || !seconds || *seconds == 0)
            return std::nullopt;
        rate = double(*pictures) / double(*seconds);
    }
    if (!(rate >= 0.2 && rate <= 60))
        return std::nullopt;
    return rate;
}

// "WxH": even numbers within what the stand-in camera draws and encodes in real time.
bool parseSize(std::string_view text, CameraConfig& camera)
{
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos)
        return false;
    const auto width = parseNumber(text.substr(0, cross));
    const auto height = parseNumber(text.substr(cross + 1));
    if (!width || !height || *width < 64 || *width > 1280 || *height < 48 || *height > 720 ||
        *width % 2 != 0 || *height % 2 != 0)
        return false;
    camera.width = static_cast<int>(*width);
    camera.height = static_cast<int>(*height);
    return true;
}

bool parseCamera(const std::string& text, CameraConfig& camera, std::string& error)
{
    const auto parts = split(text, ':');
    if (parts.size() < 2 || parts[0].empty()) {
        error = "--camera needs PATH:VIDEO, got " + text;
        return false;
    }
    camera.path = parts[0];
    const auto video = parseVideoCodec(parts[1]);
    if (!video) {
        error = "unknown video codec: " + parts[1];
        return false;
    }
    camera.video = *video;
    for (size_t i = 2; i < parts.size(); ++i) {
        if (strcasecmp(parts[i].c_str(), "events") == 0) {
            camera.events = true;
            camera.eventScript = defaultEventScript();
            camera.eventScriptPeriodMs = kDefaultEventScriptPeriodMs;
        } else if (strcasecmp(parts[i].c_str(), "marks") == 0) {
            camera.syncMarks = true;
        } else if (strcasecmp(parts[i].c_str(), "sdp-sets") == 0) {
            camera.parameterSetsInSdpOnly = true;
        } else if (parts[i].rfind("g722=", 0) == 0) {
            const auto bitrate = parseNumber(std::string_view(parts[i]).substr(5));
            if (!bitrate || (*bitrate != 48000 && *bitrate != 56000 && *bitrate != 64000)) {
                error = "G.722 bit rate is 48000, 56000 or 64000: " + parts[i];
                return false;
            }
            camera.g722Bitrate = static_cast<int>(*bitrate);
        } else if (parts[i].rfind("slices=", 0) == 0) {
            const auto slices = parseNumber(std::string_view(parts[i]).substr(7));
            if (camera.video != VideoCodec::H264 || !slices || *slices < 1 ||
                *slices > VideoEncoder::kMaxSlices) {
                error = "slices=N is for H264, N from 1 to " + std::to_string(VideoEncoder::kMaxSlices) +
                        ": " + parts[i];
                return false;
            }
            camera.slices = static_cast<int>(*slices);
        } else if (parts[i].rfind("size=", 0) == 0) {
            if (!parseSize(std::string_view(parts[i]).substr(5), camera)) {
                error = "size=WxH takes even sizes from 64x48 to 1280x720: " + parts[i];
                return false;
            }
        } else if (parts[i].rfind("fps=", 0) == 0) {
            const auto fps = parseFrameRate(std::string_view(parts[i]).substr(4));
            if (!fps) {
                error = "fps=RATE takes a decimal or a fraction from 0.2 (1/5) to 60: " + parts[i];
                return false;
            }
            camera.fps = *fps;
        } else if (parts[i].rfind("bframes=", 0) == 0) {
            const auto bFrames = parseNumber(std::string_view(parts[i]).substr(8));
            if (!bFrames || *bFrames > VideoEncoder::kMaxBFrames ||
                (*bFrames > 0 && !VideoEncoder::takesBFrames(camera.video))) {
                error = "bframes=N is for H264 and MP4V-ES, N from 0 to " +
                        std::to_string(VideoEncoder::kMaxBFrames) + ": " + parts[i];
                return false;
            }
            camera.bFrames = static_cast<int>(*bFrames);
        } else if (parts[i].rfind("sound-ppm=", 0) == 0) {
            const auto ppm = parseNumber(std::string_view(parts[i]).substr(10), true);
            if (!ppm || std::abs(*ppm) > kMaxSoundClockPpm) {
                error = "sound-ppm=PPM takes a whole number from -" + std::to_string(kMaxSoundClockPpm) +
                        " to " + std::to_string(kMaxSoundClockPpm) + ": " + parts[i];
                return false;
            }
            camera.soundClockPpm = static_cast<int>(*ppm);
        } else if (const auto audio = parseAudioCodec(parts[i]); audio && !camera.audio) {
            camera.audio = audio;
        } else {
            error = "unknown camera option: " + parts[i];
            return false;
        }
    }
    if (camera.soundClockPpm != 0 && !camera.audio) {
        error = "sound-ppm needs an audio codec: " + text;
        return false;
    }
    return true;
}

CameraConfig* findCamera(CommandLine& line, const std::string& path, std::string& error)
{
    for (CameraConfig& camera : line.cameras)
        if (camera.path == path)
            return &camera;
    error = "no camera with path " + path + " (give --camera first)";
    return nullptr;
}

bool parseAuth(CommandLine& line, const std::string& text, const std::string& password, std::string& error)
{
    const auto parts = split(text, ':');
    if (parts.size() != 3 || parts[2].empty()) {
        error = "--auth needs PATH:MODE:USER";
        return false;
    }
    CameraConfig* camera = findCamera(line, parts[0], error);
    if (camera == nullptr)
        return false;
    if (parts[1] == "basic")
        camera->auth = AuthMode::Basic;
    else if (parts[1] == "digest")
        camera->auth = AuthMode::Digest;
    else if (parts[1] == "any")
        camera->auth = AuthMode::Any;
    else {
        error = "unknown authentication mode: " + parts[1];
        return false;
    }
    if (password.empty()) {
        error = "--auth needs a password in SIMCAM_PASSWORD";
        return false;
    }
    camera->user = parts[2];
    camera->password = password;
    return true;
}

// "ON[-OFF]": whole seconds after start, OFF after ON.
struct Window {
    int64_t onMs = 0;
    std::optional<int64_t> offMs;
};
// "ON[-OFF]" in decimal seconds from 0, OFF after ON.
std::optional<Window> parseWindow(std::string_view times)
{
    const size_t dash = times.find('-');
    const auto unsignedSeconds = [](std::string_view text) {
        return text.empty() || text[0] == '+' ? std::nullopt : parseSeconds(text);
    };
    const std::optional<int64_t> on = unsignedSeconds(times.substr(0, dash));
    if (!on || *on < 0)
        return std::nullopt;
    Window window{*on / 1000, {}};
    if (dash == std::string_view::npos)
        return window;
    const std::optional<int64_t> off = unsignedSeconds(times.substr(dash + 1));
    if (!off || *off <= *on)
        return std::nullopt;
    window.offMs = *off / 1000;
    return window;
}

bool parseFaultOption(CommandLine& line, const std::string& text, std::string& error)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "--fault needs PATH:FAULT";
        return false;
    }
    CameraConfig* camera = findCamera(line, text.substr(0, colon), error);
    if (camera == nullptr)
        return false;
    std::string rest = text.substr(colon + 1);
    ScriptedFault scripted{};
    const size_t at = rest.find('@');
    if (at != std::string::npos) {
        const std::string times = rest.substr(at + 1);
        rest.resize(at);
        const auto window = parseWindow(times);
        if (!window) {
            error = "bad fault times: " + times;
            return false;
        }
        scripted.atMs = window->onMs;
        scripted.offMs = window->offMs;
    }
    const size_t equals = rest.find('=');
    if (const auto step = parseClockStep(std::string_view(rest).substr(0, equals))) {
        const auto stepUs = equals == std::string::npos
                                ? std::nullopt
                                : parseSeconds(std::string_view(rest).substr(equals + 1));
        if (!stepUs || *stepUs == 0) {
            error = rest.substr(0, equals) +
                    " needs =SECONDS, a non-zero step of up to a day either way: " + rest;
            return false;
        }
        if (scripted.offMs) {
            error = "a clock step happens once, at @ON only: " + text;
            return false;
        }
        camera->clockStepScript.push_back({*step, *stepUs, scripted.atMs});
        return true;
    }
    const auto fault = parseFault(rest);
    if (!fault) {
        error = "unknown fault: " + rest;
        return false;
    }
    scripted.fault = *fault;
    camera->faultScript.push_back(scripted);
    return true;
}

// PATH:KIND[@ON[-OFF]][/EVERY]
bool parseDamageOption(CommandLine& line, const std::string& text, std::string& error)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "--damage needs PATH:KIND";
        return false;
    }
    CameraConfig* camera = findCamera(line, text.substr(0, colon), error);
    if (camera == nullptr)
        return false;
    std::string_view rest = std::string_view(text).substr(colon + 1);
    ScriptedDamage scripted{};
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        const auto every = parseNumber(rest.substr(slash + 1));
        if (!every || *every == 0) {
            error = "--damage takes /EVERY in whole seconds from 1: " + text;
            return false;
        }
        scripted.everyMs = *every * 1000;
        rest = rest.substr(0, slash);
    }
    if (const size_t at = rest.find('@'); at != std::string_view::npos) {
        const auto window = parseWindow(rest.substr(at + 1));
        if (!window) {
            error = "bad damage times: " + text;
            return false;
        }
        scripted.atMs = window->onMs;
        scripted.offMs = window->offMs;
        rest = rest.substr(0, at);
    }
    const auto kind = parseVideoDamage(rest);
    if (!kind) {
        error = "unknown damage: " + std::string(rest);
        return false;
    }
    scripted.kind = *kind;
    camera->damageScript.push_back(scripted);
    return true;
}

std::optional<std::array<uint8_t, 4>> parseAddress(const std::string& text)
{
    const auto parts = split(text, '.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<uint8_t, 4> address{};
    for (size_t i = 0; i < 4; ++i) {
        const auto octet = parseNumber(parts[i]);
        if (!octet || *octet > 255)
            return std::nullopt;
        address[i] = static_cast<uint8_t>(*octet);
    }
    return address;
}

bool parseFinderOption(FinderOptions& finder, const std::string& option, const std::string& value,
                       std::string& error)
{
    if (option == "--finder") {
        const auto count = parseNumber(value);
        if (!count || *count < 1 || *count > 1000) {
            error = "--finder takes 1 to 1000 cameras: " + value;
            return false;
        }
        finder.cameras = static_cast<int>(*count);
    } else if (option == "--finder-address") {
        finder.addresses.clear();
        for (const std::string& text : split(value, ',')) {
            const auto address = parseAddress(text);
            if (!address) {
                error = "bad IPv4 address: " + text;
                return false;
            }
            finder.addresses.push_back(*address);
        }
    } else if (option == "--finder-name") {
        finder.namePrefix = value;
    } else {
        const size_t colon = value.find(':');
        const std::string kind = value.substr(0, colon);
        const int64_t delay = colon == std::string::npos
                                  ? -1
                                  : parseNumber(std::string_view(value).substr(colon + 1)).value_or(-1);
        if (value == "twice")
            finder.fault = FinderFault::Twice;
        else if (value == "junk")
            finder.fault = FinderFault::Junk;
        else if ((kind == "late" || kind == "spread") && delay >= 0 && delay <= 60000) {
            finder.fault = kind == "late" ? FinderFault::Late : FinderFault::Spread;
            finder.delayMs = static_cast<int>(delay);
        } else {
            error = "unknown finder fault: " + value;
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments,
                                            const std::string& password, std::string& error)
{
    CommandLine line;
    line.server.port = 8554;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            line.help = true;
            return line;
        }
        if (i + 1 >= arguments.size()) {
            error = "missing value after " + option;
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        bool good = true;
        if (option == "--port" || option == "--http-port") {
            const auto port = parseNumber(value);
            good = port && *port <= 65535;
            if (!good)
                error = "bad port: " + value;
            else if (option == "--port")
                line.server.port = static_cast<uint16_t>(*port);
            else
                line.httpPort = static_cast<uint16_t>(*port);
        } else if (option == "--rtcp-interval") {
            const auto intervalUs = parseSeconds(value);
            good = intervalUs && *intervalUs >= 1000 && *intervalUs <= 3600 * int64_t{1000000};
            if (!good)
                error = "--rtcp-interval takes 0.001 to 3600 seconds: " + value;
            else
                line.server.senderReportIntervalUs = *intervalUs;
        } else if (option == "--bind") {
            line.server.bindAddress = value;
        } else if (option == "--camera") {
            CameraConfig camera;
            good = parseCamera(value, camera, error);
            line.cameras.push_back(camera);
        } else if (option == "--auth") {
            good = parseAuth(line, value, password, error);
        } else if (option == "--fault") {
            good = parseFaultOption(line, value, error);
        } else if (option == "--damage") {
            good = parseDamageOption(line, value, error);
        } else if (option == "--finder" || option == "--finder-address" || option == "--finder-name" ||
                   option == "--finder-fault") {
            good = parseFinderOption(line.finder, option, value, error);
        } else {
            error = "unknown option: " + option;
            good = false;
        }
        if (!good)
            return std::nullopt;
    }
    if (line.cameras.empty() && line.finder.cameras == 0) {
        error = "give at least one --camera or --finder";
        return std::nullopt;
    }
    return line;
}

} // namespace simcam
