#pragma once

#include <string>
#include <vector>

class QWidget;

namespace KLV {

// A program outside the station that the operator asked for: a player, the desktop's opener.
struct OutsideProgram {
    std::string program;
    std::vector<std::string> arguments;
    std::wstring notStarted;  // told when it cannot be started
    std::wstring endedAtOnce; // told when it ends with an error right after its start; "%d" is its exit code
};

// Starts it without waiting for it. When it cannot be started, or ends with an error within a few
// seconds of its start, the operator is told in a warning box owned by owner (while owner exists)
// and in the log. False when it did not start. GUI thread.
bool startForOperator(QWidget* owner, const OutsideProgram& program);

// Opens a file or web address with the desktop's default application (xdg-open), telling the
// operator as above when that cannot be done.
bool openForOperator(QWidget* owner, const std::string& pathOrUrl);

} // namespace KLV
