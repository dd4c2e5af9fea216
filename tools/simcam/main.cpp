/*
 * Starts the camera simulator from the command line: the camera server with its cameras, an
 * optional HTTP server and, when cameras are asked for, the IP finder responder. It then prints
 * each camera's URL and the HTTP address. Afterwards it waits for signals. SIGUSR1 prints the
 * frames sent per camera; SIGINT or SIGTERM stops the finder, the HTTP server and the camera
 * server in that order and prints the counts a last time.
 */
#include "tools/simcam/command_line.h"
#include "tools/simcam/finder_responder.h"
#include "tools/simcam/http/http_server.h"
#include "tools/simcam/server.h"
#include "tools/simcam/talkback_receiver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // An unset variable gives an empty password.
    const char* password = std::getenv("SIMCAM_PASSWORD");
    std::string error;
    const auto line = simcam::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                               password ? password : "", error);
    if (!line) {
        std::fprintf(stderr, "simcam: %s\n\n%s", error.c_str(), simcam::kUsage);
        // Exit code 2 means a bad command line; 1 means any startup failure.
        return 2;
    }
    if (line->help) {
        std::fputs(simcam::kUsage, stdout);
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and the signals wait for
    // sigwait in main instead of ending the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    simcam::Server server(line->server);
    for (const auto& camera : line->cameras)
        if (!server.addCamera(camera, error)) {
            std::fprintf(stderr, "simcam: %s\n", error.c_str());
            return 1;
        }
    if (!server.start(error)) {
        std::fprintf(stderr, "simcam: %s\n", error.c_str());
        return 1;
    }
    simcam::HttpServer http;
    simcam::TalkbackReceiver talkback(http);
    if (line->httpPort && !http.start(*line->httpPort)) {
        std::fprintf(stderr, "simcam: cannot listen for HTTP on port %u\n", unsigned{*line->httpPort});
        return 1;
    }
    simcam::FinderOptions finderOptions = line->finder;
    // With port 0 the HTTP server picks its own port, so the finder advertises the port actually
    // bound.
    if (line->httpPort)
        finderOptions.httpPort = http.port();
    simcam::FinderResponder finder(finderOptions);
    if (finderOptions.cameras > 0 && !finder.start(error)) {
        std::fprintf(stderr, "simcam: %s\n", error.c_str());
        return 1;
    }
    for (const auto& camera : line->cameras)
        std::printf("%s\n", server.url(camera.path).c_str());
    if (line->httpPort)
        std::printf("http://127.0.0.1:%u/\n", unsigned{http.port()});
    std::fflush(stdout);

    const auto printFramesSent = [&] {
        for (const auto& camera : line->cameras)
            std::printf("SENT %s %llu\n", camera.path.c_str(),
                        static_cast<unsigned long long>(server.videoFramesSent(camera.path)));
        std::fflush(stdout);
    };
    int received = 0;
    // Any other signal, or a failing sigwait, ends the loop.
    while (sigwait(&signals, &received) == 0 && received == SIGUSR1)
        printFramesSent();
    finder.stop();
    http.stop();
    server.stop();
    printFramesSent();
    return 0;
}
