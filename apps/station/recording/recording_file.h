#pragma once

#include <string>

// Deletes a recording file unless it is still being written (its writer holds the recording
// lock): such a file is kept and, when warnWhenKept, a warning logged. True when no file is left
// at the path.
bool deleteRecordingFile(const std::string& path, bool warnWhenKept = true);
