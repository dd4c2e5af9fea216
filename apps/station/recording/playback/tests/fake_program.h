#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/station/core/app/outside_program.h"
#include "platform/base/tests/temp_folder.h"

// How long a stand-in player that plays runs: past the time in which the station takes its end for
// a player that could not play.
inline constexpr std::chrono::seconds kPlays = 2 * KLV::kEndedAtOnce;

// A stand-in for a program the station starts (a player, the desktop's opener): a shell script
// that notes the arguments of each run in a file beside it, then runs for runsFor (its standard
// streams closed, so that it holds none of the test's) and ends with the exit code.
class FakeProgram {
public:
    FakeProgram(const std::string& folder, const std::string& name, int exitCode = 0,
                std::chrono::seconds runsFor = {})
        : path_(folder + "/" + name)
    {
        std::filesystem::create_directories(folder);
        // Each run's note goes out in one write, so that runs at the same time do not interleave.
        std::string script = "#!/bin/sh\n"
                             "note=\"run $#\"\n"
                             "for a in \"$@\"; do note=\"$note\n$a\"; done\n"
                             "printf '%s\\n' \"$note\" >> \"$0.runs\"\n";
        if (runsFor.count() > 0) // sleep by its path: a test may leave only its own folder on the PATH
            script += "exec </dev/null >/dev/null 2>&1\n/bin/sleep " + std::to_string(runsFor.count()) + "\n";
        script += "exit " + std::to_string(exitCode) + "\n";
        writeFile(path_, script);
        ::chmod(path_.c_str(), 0755);
    }

    const std::string& path() const { return path_; }

    // The arguments of each complete run so far, in the order they were noted.
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> runs;
        std::istringstream notes(readFile(path_ + ".runs").value_or(""));
        std::string line;
        while (std::getline(notes, line)) {
            if (line.rfind("run ", 0) != 0)
                break;
            std::vector<std::string> arguments(std::stoul(line.substr(4)));
            for (std::string& argument : arguments) {
                if (!std::getline(notes, argument))
                    return runs;
            }
            runs.push_back(std::move(arguments));
        }
        return runs;
    }

    // Waits up to the bound for at least count runs.
    bool waitForRuns(size_t count, std::chrono::seconds bound = std::chrono::seconds(15)) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (runs().size() < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return runs().size() >= count;
    }

private:
    std::string path_;
};

// The PATH holds only the folder while it lives.
struct OnlyOnPath {
    explicit OnlyOnPath(const std::string& folder) { ::setenv("PATH", folder.c_str(), 1); }
    ~OnlyOnPath() { ::setenv("PATH", saved.c_str(), 1); }
    OnlyOnPath(const OnlyOnPath&) = delete;
    OnlyOnPath& operator=(const OnlyOnPath&) = delete;
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
};
