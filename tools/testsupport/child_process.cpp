/*
 * Starts programs for tests with posix_spawnp. runProgram runs one to the end, with its output and
 * errors collected in a temporary file. ChildProcess keeps a started program, optionally with
 * pipes to its input and from its output. It caches the exit in exited_ and status_, so running,
 * waitForExit, stop and the destructor may be called in any order while waitpid succeeds at most
 * once. readLine keeps partial output in unread_ between calls, and /proc gives the processor time
 * and the caught signals.
 */
#include "tools/testsupport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp, so children inherit the test's environment.
extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptors a program's standard input, output and error come from; -1 for /dev/null.
struct StandardFiles {
    int input = -1;
    int output = -1;
    int error = -1;
};

// The pointers point into arguments, which must outlive argv; spawn keeps both as locals until
// posix_spawnp returns.
std::vector<char*> argumentVector(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// nullMode opens /dev/null read-only for input and write-only for output and errors.
void redirect(posix_spawn_file_actions_t& actions, int from, int to, int nullMode)
{
    if (from >= 0)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    else
        posix_spawn_file_actions_addopen(&actions, to, "/dev/null", nullMode, 0);
}

pid_t spawn(std::vector<std::string> arguments, StandardFiles files)
{
    // Without this, argv[0] would be the terminating null pointer.
    if (arguments.empty())
        return -1;
    std::vector<char*> argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(actions, files.input, STDIN_FILENO, O_RDONLY);
    redirect(actions, files.output, STDOUT_FILENO, O_WRONLY);
    redirect(actions, files.error, STDERR_FILENO, O_WRONLY);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Death by a signal gives -1, as does a failed start.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Resetting to -1 makes a second close of the same descriptor do nothing.
void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

bool programOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // This fallback is used when PATH is unset.
    const std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Uses <= so the folder after the last colon is tried: for "/a:/b", start goes 0, then 3, then
    // 6, which ends the loop.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (::access((folders.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> unprivileged(std::vector<std::string> arguments)
{
    // When running as root, the program is started as nobody through runuser.
    if (::geteuid() == 0)
        arguments.insert(arguments.begin(), {"runuser", "-u", "nobody", "--"});
    return arguments;
}

ProgramResult runProgram(const std::vector<std::string>& arguments)
{
    ProgramResult result;
    // The output goes to an unnamed temporary file, so a talkative program never blocks on a pipe.
    std::FILE* output = std::tmpfile();
    if (output == nullptr)
        return result;
    // Input comes from /dev/null; output and errors share the temporary file.
    const pid_t pid = spawn(arguments, {-1, ::fileno(output), ::fileno(output)});
    int status = 0;
    // exitCode is set only after a successful wait; otherwise it keeps ProgramResult's initial
    // value.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        result.exitCode = exitCodeOf(status);
    std::rewind(output);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
        result.output.append(buffer, got);
    std::fclose(output);
    if (pid <= 0)
        result.output = "cannot start " + (arguments.empty() ? std::string() : arguments.front());
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, ChildStreams streams)
{
    // The child's ends are closed here after the start; ours are never inherited by later children.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // If either pipe fails, whatever was opened is closed and no child is started.
    if ((streams.pipeInput && ::pipe2(input, O_CLOEXEC) != 0) ||
        (streams.pipeOutput && ::pipe2(output, O_CLOEXEC) != 0)) {
        for (int fd : {input[0], input[1], output[0], output[1]})
            closeIfOpen(fd);
        return;
    }
    // The child gets the input pipe's read end and the output pipe's write end; its errors go to
    // ours only with showErrors.
    pid_ = spawn(arguments, {input[0], output[1], streams.showErrors ? STDERR_FILENO : -1});
    closeIfOpen(input[0]);
    // Dropping our copy of the child's write end lets read return 0 once the child exits.
    closeIfOpen(output[1]);
    input_ = input[1];
    output_ = output[0];
}

ChildProcess::~ChildProcess()
{
    stop();
    closeIfOpen(output_);
}

bool ChildProcess::reap(int options)
{
    // After the exit has been reaped, waitpid is not called again, since the pid may have been
    // reused.
    if (pid_ <= 0 || exited_)
        return exited_;
    if (::waitpid(pid_, &status_, options) == pid_)
        exited_ = true;
    return exited_;
}

bool ChildProcess::running()
{
    return pid_ > 0 && !reap(WNOHANG);
}

int ChildProcess::waitForExit(std::chrono::milliseconds bound)
{
    const auto giveUp = Clock::now() + bound;
    while (running() && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives -1 both on a timeout and on death by a signal.
    return exited_ ? exitCodeOf(status_) : -1;
}

int ChildProcess::stop()
{
    // Closing input first lets a child that is reading its input see end of file.
    closeInput();
    if (pid_ <= 0)
        return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        // After 60 seconds without an exit following SIGTERM, sends SIGKILL and waits without a
        // bound.
        if (waitForExit(std::chrono::seconds(60)) == -1 && running()) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    return exited_ ? exitCodeOf(status_) : -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds bound)
{
    const auto giveUp = Clock::now() + bound;
    for (;;) {
        // Lines come back without their newline; any rest stays in unread_ for later calls.
        if (const size_t end = unread_.find('\n'); end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (output_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        // On a timeout or an interrupted poll, the loop recomputes the time left and gives up once
        // none remains.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[512];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        // End of file or a read error; any partial line stays in unread_.
        if (got <= 0)
            return std::nullopt;
        unread_.append(chunk, static_cast<size_t>(got));
    }
}

void ChildProcess::closeInput()
{
    closeIfOpen(input_);
}

std::optional<double> ChildProcess::processorSeconds() const
{
    if (pid_ <= 0 || exited_)
        return std::nullopt;
    return processorSecondsOf(pid_);
}

std::optional<double> processorSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // rfind is used because the command name itself may contain ')'.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return std::nullopt;
    // The fields after the command name (which may hold blanks) start with the state, field 3;
    // user and system clock ticks are fields 14 and 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            userTicks = std::stoull(field);
        if (number == 15)
            systemTicks = std::stoull(field);
    }
    // For example, 250 ticks at 100 ticks a second gives 2.5 seconds.
    return double(userTicks + systemTicks) / double(::sysconf(_SC_CLK_TCK));
}

bool ChildProcess::handlesSignal(int signal) const
{
    if (pid_ <= 0 || exited_ || signal < 1 || signal > 64)
        return false;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    return false;
}

} // namespace testsupport
