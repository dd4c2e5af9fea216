/*
 * Plugs itself into the main window as its recorded-files handler for the object's lifetime, makes
 * a record-file command for each finished recording and keeps an event database open on request.
 */
#include "apps/station/recording/station_recorded_files.h"

#include "apps/station/liveview/main_form.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/record_file_commands.h"

StationRecordedFiles::StationRecordedFiles()
{
    KLV::MainForm::setRecordedFiles(this);
}

StationRecordedFiles::~StationRecordedFiles()
{
    KLV::MainForm::setRecordedFiles(nullptr);
}

CBaseAOECommand* StationRecordedFiles::makeRecordFileCommand(int32_t channel, const wchar_t* path)
{
    return new CRecFileProcessAOECommand(channel, path);
}

void StationRecordedFiles::holdEventDatabase(bool hold)
{
    // A second hold keeps the database already open; any release closes it.
    if (hold && !held_)
        held_ = std::make_unique<EventDatabase>();
    else if (!hold)
        held_.reset();
}
