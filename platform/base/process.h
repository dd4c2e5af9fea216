#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::process {

// Told once, on a background thread, that a started program ended: its exit code, or 128 plus the
// number of the signal that ended it.
using ExitHandler = std::function<void(int exitCode)>;

// Starts program with the given arguments (no shell is involved); a name without '/' is looked for
// on the PATH. Returns the process id, or -1. The child is reaped in the background so that it
// never lingers as a zombie; onExit, when given, is told when it ends.
int start(const std::string& program, const std::vector<std::string>& arguments, ExitHandler onExit = {});

// The full path of the executable file name names on the PATH; empty when there is none.
std::string findOnPath(const std::string& name);

// Whether path is a regular file the user may execute.
bool isExecutableFile(const std::string& path);

// Opens a document or web address with the desktop's default application (xdg-open).
bool openDocument(const std::string& pathOrUrl, ExitHandler onExit = {});

} // namespace platform::process
