/*
 * Turns a finished recording file into event-database rows, and removes the rows of a file whose
 * poster deleted it. The processing command reads the file's events, deletes a recording that
 * isKeptRecording rejects, and for a kept one hands path and creation time to the archive
 * registrar before entering the events. Unreadable files are only logged and registered. The
 * registrar is process-wide state, set through setArchiveRegistrar and guarded by one mutex.
 */
#include "apps/station/recording/record_file_commands.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/recording_events.h"
#include "apps/station/recording/recording_file.h"
#include "apps/station/recording/string_ids.h"
#include "platform/base/files.h"
#include "platform/ui/resources.h"

namespace {

std::mutex registrarMutex;
CRecFileProcessAOECommand::ArchiveRegistrar archiveRegistrar;

void registerArchive(const std::string& path, int64_t creationTime)
{
    // The registrar is copied under the lock and called outside it. A slow registrar then blocks
    // no one, and a registrar that calls setArchiveRegistrar does not lock the non-recursive mutex
    // twice.
    CRecFileProcessAOECommand::ArchiveRegistrar registrar;
    {
        std::lock_guard lock(registrarMutex);
        registrar = archiveRegistrar;
    }
    // Until a registrar is set the function is empty, and calling it would throw
    // std::bad_function_call.
    if (registrar)
        registrar(path, creationTime);
}

std::string format(int stringId)
{
    return toUtf8(platform::ui::loadString(stringId));
}

// A file that nobody writes any more and that cannot be entered is still recycled by age.
void keepUnreadable(const std::string& path)
{
    logError(format(StringId::CannotParseEvents).c_str(), path.c_str());
    // A file still being written is neither registered nor recycled.
    if (platform::fs::isBeingWritten(path))
        return;
    if (const std::optional<int64_t> created = platform::fs::creationTime(path))
        registerArchive(path, *created);
}

} // namespace

void CRecFileProcessAOECommand::setArchiveRegistrar(ArchiveRegistrar registrar)
{
    std::lock_guard lock(registrarMutex);
    archiveRegistrar = std::move(registrar);
}

CRecFileProcessAOECommand::CRecFileProcessAOECommand(int32_t channel, const wchar_t* path)
    : CBaseAOECommand(AOECommandType::RecordFile), channel_(channel), path_(path ? path : L"")
{
}

int32_t CRecFileProcessAOECommand::execute()
{
    const std::string path = toUtf8(path_);
    // A missing file answers 0, the same as a file that was entered.
    if (path.empty() || !platform::fs::exists(path))
        return 0;
    const std::optional<RecordingEvents> events = readRecordingEvents(path, channel_);
    if (!events) {
        keepUnreadable(path);
        return -1;
    }
    // The kept check comes before the empty check. Example: 3 samples and 10 seconds, all three of
    // the wrong size, give no records, so the file is kept and logged. 0 samples means the file is
    // deleted.
    if (!isKeptRecording(*events)) {
        deleteRecordingFile(path);
        return -1;
    }
    if (events->records.empty()) {
        keepUnreadable(path);
        return -1;
    }
    // Without a creation time the file is neither registered nor entered, yet the command still
    // logs it and answers 0.
    if (const std::optional<int64_t> created = platform::fs::creationTime(path)) {
        registerArchive(path, *created);
        EventDatabase database;
        enterRecordingEvents(database, path, *events, *created);
    }
    // durationSeconds is 64-bit unsigned and is clamped to INT_MAX for the int format argument.
    const int seconds = int(std::min<uint64_t>(events->durationSeconds, INT_MAX));
    logInfo(format(StringId::MediaRecorded).c_str(), seconds, path.c_str());
    return 0;
}

CDeleteFileAOECommand::CDeleteFileAOECommand(const char* path)
    : CBaseAOECommand(AOECommandType::DeleteFile),
      path_(path ? std::optional<std::string>(path) : std::nullopt)
{
}

int32_t CDeleteFileAOECommand::execute()
{
    // A command made with a null path deletes nothing.
    if (!path_)
        return 0;
    EventDatabase database;
    // A search row with its defaults and only Path set.
    EventSearchRow row = initEventSearchRow();
    row.Path = *path_;
    database.deleteMedia(row);
    return 0;
}
