#pragma once

#include <chrono>
#include <string>
#include <vector>

class QWidget;

namespace KLV {

// A program outside the station that the operator asked for: a player, the desktop's opener.
struct OutsideProgram {
    std::string program;
    std::vector<std::string> arguments;
    std::wstring notStarted;  // told when it cannot be started
    // Told when it ends with an error right after its start; "%d" is its exit code. An end without
    // an error is no failure: an opener hands the document on and ends, a player may be closed by
    // the operator as soon as it plays.
    std::wstring endedAtOnce;
};

// How soon after its start a program's end counts as "at once". A player that refuses to run (VLC
// started as root or without its window interface, a file it cannot open) ends within it.
inline constexpr std::chrono::seconds kEndedAtOnce{5};

// Starts it without waiting for it. When it cannot be started, or ends at once with an error, the
// operator is told in a warning box owned by owner (while owner exists) and in the log. False when
// it did not start. GUI thread.
bool startForOperator(QWidget* owner, const OutsideProgram& program);

// Opens a file or web address with the desktop's default application (xdg-open), telling the
// operator as above when that cannot be done.
bool openForOperator(QWidget* owner, const std::string& pathOrUrl);

} // namespace KLV
