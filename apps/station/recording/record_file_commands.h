#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "apps/station/core/app/command_engine.h"

// Enters one finished recording into the event database: its events, its file and their
// relations. A recording without event samples or without time is deleted; a file that cannot be
// read as a recording, or none of whose events can be read, stays on disk, is logged and is told
// to the registrar all the same, so that it is recycled by age like the others.
class CRecFileProcessAOECommand : public CBaseAOECommand {
public:
    // Told each recording that is kept, with its creation time in seconds since 1970 (UTC); the
    // storage-space manager sets it to list the recordings it may recycle.
    using ArchiveRegistrar = std::function<void(const std::string& path, int64_t creationTime)>;
    static void setArchiveRegistrar(ArchiveRegistrar registrar);

    // channel is the viewer (1 to 36) whose control recorded the file; a null path is empty.
    CRecFileProcessAOECommand(int32_t channel, const wchar_t* path);

    // 0 when the file is missing or was entered; -1 when it cannot be read or was deleted as empty.
    int32_t execute() override;

private:
    const int32_t channel_;
    const std::wstring path_;
};

// Removes the rows of a recording file that its poster has deleted; the file is not touched.
class CDeleteFileAOECommand : public CBaseAOECommand {
public:
    // Copies the path (UTF-8); null for none.
    explicit CDeleteFileAOECommand(const char* path);

    int32_t execute() override;

private:
    const std::optional<std::string> path_;
};
