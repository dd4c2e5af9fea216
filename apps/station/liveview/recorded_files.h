#pragma once

#include <cstdint>

class CBaseAOECommand;

namespace KLV {

// The recording module as the main window reaches it for finished recordings: the command that
// enters one into the event database, and the event database kept open while the window lives.
// Set by the program before the main window starts; none: finished recordings stay unprocessed.
class RecordedFiles {
public:
    virtual ~RecordedFiles() = default;

    // A new record-file command for the recording at path of channel (1 to 36); the command
    // engine takes it. Any thread.
    virtual CBaseAOECommand* makeRecordFileCommand(int32_t channel, const wchar_t* path) = 0;
    // Opens (true) or closes (false) the event database that the window holds. GUI thread.
    virtual void holdEventDatabase(bool hold) = 0;
};

} // namespace KLV
