#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Programs that tests run: the station, the registration tool, the stand-in camera, peers.
// A program name without '/' is looked up on PATH; the test's environment is passed on.
namespace testsupport {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program could not start or did not exit normally
    std::string output; // what it wrote to standard output and standard error
};

// A TCP port on 127.0.0.1 that was free when asked, for a program the test starts; 0 when none.
uint16_t freeTcpPort();

// Runs a program to its end with standard input from /dev/null.
ProgramResult runProgram(const std::vector<std::string>& arguments);

// A program running beside the test, its input from /dev/null and its output discarded; asked to
// end with SIGTERM and reaped at destruction at the latest.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True while it has not exited.
    bool running();
    // Processor seconds (user and system) it has used so far; none once it has ended.
    std::optional<double> processorSeconds() const;
    // Waits up to bound for it to exit on its own; its exit code, -1 when it has not ended or
    // did not exit normally.
    int waitForExit(std::chrono::milliseconds bound);
    // Sends SIGTERM and waits for the end (SIGKILL after ten seconds); its exit code as above.
    int stop();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

} // namespace testsupport
