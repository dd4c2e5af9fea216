#pragma once

#include "tools/simcam/camera.h"
#include "tools/simcam/finder_responder.h"
#include "tools/simcam/server.h"

#include <optional>
#include <string>
#include <vector>

namespace simcam {

struct CommandLine {
    ServerOptions server;
    std::vector<CameraConfig> cameras;
    std::optional<uint16_t> httpPort; // the camera HTTP requests, on 127.0.0.1
    FinderOptions finder;             // no IP finder responder without cameras
    bool help = false;
};

// Parses the program's arguments (without the program name). password is what --auth uses.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments,
                                            const std::string& password, std::string& error);

extern const char* const kUsage;

} // namespace simcam
