/*
 * Deletes recording files that are no longer being written; a failed removal still succeeds when
 * nothing remains at the path.
 */
#include "apps/station/recording/recording_file.h"

#include "apps/station/core/logging/logging.h"
#include "platform/base/files.h"

bool deleteRecordingFile(const std::string& path, bool warnWhenKept)
{
    if (platform::fs::isBeingWritten(path)) {
        if (warnWhenKept)
            logWarn("%s is still being recorded and is kept", path.c_str());
        return false;
    }
    return platform::fs::removeFile(path) || !platform::fs::exists(path);
}
