#pragma once

#include <sys/types.h>

#include <chrono>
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

// Runs a program to its end with standard input from /dev/null.
ProgramResult runProgram(const std::vector<std::string>& arguments);

// Whether a program of that name is on PATH.
bool programOnPath(const std::string& name);

// The command that runs a program refusing to run as root (VLC): as "nobody" when the test runs as
// root, which must then leave the program's files open to that user.
std::vector<std::string> unprivileged(std::vector<std::string> arguments);

// Where the standard streams of a ChildProcess go.
struct ChildStreams {
    // Standard input from a pipe the test holds until closeInput() (a program that ends at the end
    // of its input ends with the test); else /dev/null.
    bool pipeInput = false;
    // Standard output into a pipe the test reads with readLine(); else discarded.
    bool pipeOutput = false;
    // Standard error into the test's own, where it explains a failure; else discarded.
    bool showErrors = false;
};

// A program running beside the test; asked to end with SIGTERM and reaped at destruction at the
// latest.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments, ChildStreams streams = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True while it has not exited.
    bool running();
    // Waits up to bound for it to exit on its own; its exit code, -1 when it has not ended or
    // did not exit normally.
    int waitForExit(std::chrono::milliseconds bound);
    // Closes its input (when piped), sends SIGTERM and waits for the end; a program still running
    // after a minute (an orderly shut-down of a sanitizer build on a loaded machine takes its time)
    // gets SIGKILL. Its exit code as above.
    int stop();

    // The next line of its piped output, without the line end; nothing when none is complete
    // within bound or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds bound);
    // Ends its piped input.
    void closeInput();
    // Processor seconds (user and system) it has used so far; nothing once it has exited.
    std::optional<double> processorSeconds() const;
    // True once it has installed a handler for the signal: a program that handles SIGTERM is ready
    // to be asked to end in order.
    bool handlesSignal(int signal) const;

private:
    bool reap(int options);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int input_ = -1;  // our end of its standard input
    int output_ = -1; // our end of its standard output
    std::string unread_;
};

// Processor seconds (user and system) a process has used so far; nothing when it is gone.
std::optional<double> processorSecondsOf(pid_t pid);

} // namespace testsupport
