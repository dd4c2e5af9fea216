#include "tools/testsupport/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> argumentVector(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts a program whose standard output and error go to outputFd (-1: /dev/null).
pid_t spawn(std::vector<std::string> arguments, int outputFd)
{
    if (arguments.empty())
        return -1;
    std::vector<char*> argv = argumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments)
{
    ProgramResult result;
    // The output goes to an unnamed temporary file, so a talkative program never blocks on a pipe.
    std::FILE* output = std::tmpfile();
    if (output == nullptr)
        return result;
    const pid_t pid = spawn(arguments, ::fileno(output));
    int status = 0;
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

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) : pid_(spawn(arguments, -1)) {}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::reap(int options)
{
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
    return exited_ ? exitCodeOf(status_) : -1;
}

int ChildProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (waitForExit(std::chrono::seconds(10)) == -1 && running()) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    return exited_ ? exitCodeOf(status_) : -1;
}

uint16_t freeTcpPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

std::optional<double> ChildProcess::processorSeconds() const
{
    if (pid_ <= 0 || exited_)
        return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return std::nullopt;
    // The command name may hold blanks: the fields are counted from its closing parenthesis, where
    // field 3 (the state) begins; fields 14 and 15 are the user and system clock ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

} // namespace testsupport
