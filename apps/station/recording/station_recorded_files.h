#pragma once

#include <memory>

#include "apps/station/liveview/recorded_files.h"

class EventDatabase;

// Finished recordings of the main window's viewers go to the event database through the
// record-file command; the main window keeps the database open while it lives. Plugged into the
// main window for the object's lifetime; GUI thread.
class StationRecordedFiles final : public KLV::RecordedFiles {
public:
    StationRecordedFiles();
    ~StationRecordedFiles() override;
    StationRecordedFiles(const StationRecordedFiles&) = delete;
    StationRecordedFiles& operator=(const StationRecordedFiles&) = delete;

    CBaseAOECommand* makeRecordFileCommand(int32_t channel, const wchar_t* path) override;
    void holdEventDatabase(bool hold) override;

private:
    std::unique_ptr<EventDatabase> held_;
};
