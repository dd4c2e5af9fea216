#pragma once

// The GStreamer RTSP server driven by gst_rtsp_server.py, for interoperability tests. The process's
// standard input is our pipe, so it ends when we close it (or die). It announces its port with a
// line "PORT <n>". The arguments are the script's options, among them those of cameras that reorder
// and drift: {"--bframes", "2"} (H.264 in main profile with two B-pictures in a row) and
// {"--sound-ppm", "1000"} (the sound's clock 1000 parts per million fast; negative: slow).
#include "tools/testsupport/child_process.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace gst_test {

inline constexpr const char* kServerScript = RTSP_TEST_DIR "/gst_rtsp_server.py";

class GstServer {
public:
    explicit GstServer(const std::vector<std::string>& arguments)
        : process_(serverCommand(arguments), {.pipeInput = true, .pipeOutput = true, .showErrors = true})
    {
        const std::optional<std::string> line = process_.readLine(std::chrono::seconds(15));
        if (line && line->starts_with("PORT "))
            port_ = std::atoi(line->c_str() + 5);
    }

    // Whether this machine's Python has the GStreamer RTSP server the script needs.
    static bool available()
    {
        return ::testsupport::runProgram({"/usr/bin/python3", "-c",
                                          "import gi; gi.require_version('GstRtspServer', '1.0'); "
                                          "from gi.repository import GstRtspServer"})
                   .exitCode == 0;
    }

    int port() const { return port_; }
    // How many video pictures the server has sent so far (a picture on its way out counts);
    // nothing when it does not answer.
    std::optional<uint64_t> picturesSent()
    {
        if (::kill(process_.pid(), SIGUSR1) != 0)
            return std::nullopt;
        const std::optional<std::string> line = process_.readLine(std::chrono::seconds(15));
        if (!line || !line->starts_with("SENT "))
            return std::nullopt;
        return std::strtoull(line->c_str() + 5, nullptr, 10);
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
    static std::vector<std::string> serverCommand(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {"/usr/bin/python3", kServerScript};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    ::testsupport::ChildProcess process_;
    int port_ = 0;
};

} // namespace gst_test
