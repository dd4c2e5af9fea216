// MediaClient: the recording operations.
#include "apps/ActiveX/control/streaming/media_client.h"

#include "platform/base/clock.h"
#include "shared/text_helpers.h"

#include <ctime>
#include <utility>

namespace {

// The event source stamped on triggered control records as their software input source.
constexpr int32_t kManualSource = static_cast<int32_t>(EventSource::ManualRecording);
constexpr const wchar_t* kRecordingHeldText =
    L"no video while recording, the recording resumes when the stream plays again";

} // namespace

// Builds a control-owned, enabled and active record of the given type. Only the triggered type
// gets a software input from the manual source on channel 0 with status '1'. Scheduled records
// keep the defaults for those fields. SplitSeconds comes from the current recorder's limit for
// rule 2, which is the rule setRecLimit picks for type 1. With no recorder it keeps its default.
// Timestamp is the current time in whole seconds.
EventRecord MediaClient::manualRecord(int32_t type) const
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    record.Type = type;
    record.Enabled = 1;
    record.Active = 1;
    if (type == kEventTypeTriggered) {
        record.SWInputSource = kManualSource;
        record.SWInputChannel = 0;
        record.SWInputStatus = '1';
    }
    record.IncludeBestEffort = 1;
    record.BestEffortDuration = 0;
    record.Reserved244 = 1;
    if (MediaRecorder* recorder = currentRecorder())
        record.SplitSeconds = recorder->splitLimit(2);
    record.Timestamp = static_cast<int32_t>(std::time(nullptr));
    record.Microseconds = 0;
    return record;
}

bool MediaClient::startRecording(const RecordingStart& start)
{
    MediaRecorder* recorder = currentRecorder();
    // Fails when not playing, when there is no recorder, or when the recorder's folder path cannot
    // be created. The folder is created again before every start.
    if (!playing_ || !recorder || !createDirectoryPath(recorder->folder().c_str()))
        return false;
    return recorder->startRecording(start);
}

bool MediaClient::startRecord()
{
    return startRecording({manualRecord(kEventTypeTriggered)});
}

bool MediaClient::startScheduledRecord(int32_t weekdays, int32_t startHour, int32_t startMinute,
                                       int32_t durationSeconds)
{
    EventRecord record = manualRecord(kEventTypeScheduled);
    // Bit d of weekdays enables day d. For example, 5 (binary 101) enables days 0 and 2.
    for (int day = 0; day < 7; ++day)
        record.Weekdays[day] = (weekdays >> day) & 1;
    // Index 2 holds the hour and index 1 the minute. Index 0 keeps its default.
    record.StartTime[2] = startHour;
    record.StartTime[1] = startMinute;
    // Splits the duration into seconds, minutes and hours. For example, 3725 becomes 5 s, 2 min
    // and 1 h.
    record.Duration[0] = durationSeconds % 60;
    record.Duration[1] = (durationSeconds / 60) % 60;
    record.Duration[2] = durationSeconds / 3600;
    return startRecording({record});
}

bool MediaClient::stopRecord()
{
    // The held recording is dropped first so that restartPendingRecord cannot resume a recording
    // the user stopped.
    heldRecording_.drop();
    MediaRecorder* recorder = currentRecorder();
    return recorder && recorder->closeFile(true);
}

bool MediaClient::isRecording() const
{
    MediaRecorder* recorder = currentRecorder();
    return recorder && recorder->isRecording();
}

int32_t MediaClient::setRecLimit(int32_t type, int32_t value)
{
    MediaRecorder* recorder = currentRecorder();
    if (!recorder || type < 0 || type > 2)
        return 0;
    // Every valid call switches rule 0 off first. Type 0 does only that and returns 0, as does an
    // out-of-range type or a missing recorder.
    recorder->setSplitRule(0, false);
    if (type == 0)
        return 0;
    // Type 1 selects rule 2 and type 2 selects rule 1. The limit is set even when turning the rule
    // on fails. The result is 1 only when it succeeded.
    const int32_t rule = type == 1 ? 2 : 1; // by duration, by size
    const bool on = recorder->setSplitRule(rule, true);
    recorder->setSplitLimit(rule, value);
    return on ? 1 : 0;
}

void MediaClient::setRecordFileName(const std::wstring& name)
{
    if (MediaRecorder* recorder = currentRecorder())
        recorder->setRequestedName(name);
}

std::wstring MediaClient::recordFolder() const
{
    MediaRecorder* recorder = currentRecorder();
    return recorder ? recorder->folder() : std::wstring();
}

void MediaClient::setRecordFolder(const std::wstring& folder)
{
    if (MediaRecorder* recorder = currentRecorder())
        recorder->setFolder(folder);
}

std::wstring MediaClient::recordPrefix() const
{
    MediaRecorder* recorder = currentRecorder();
    return recorder ? recorder->prefix() : std::wstring();
}

void MediaClient::setRecordPrefix(const std::wstring& prefix)
{
    if (MediaRecorder* recorder = currentRecorder())
        recorder->setPrefix(prefix);
}

int32_t MediaClient::setRecordFormat(int32_t format)
{
    // Format 1 selects the MP4 recorder and 2 the AVI one. Any other value, or the recorder
    // already in use, leaves mediaFileFormat_ unchanged and returns it.
    MediaRecorder* target = format == 1   ? parts_.mp4Recorder.get()
                            : format == 2 ? parts_.aviRecorder.get()
                                          : nullptr;
    MediaRecorder* current = currentRecorder();
    if (!target || target == current)
        return mediaFileFormat_;
    std::optional<RecordingStart> carried;
    bool wasRecording = false;
    if (current) {
        RecorderSettings settings;
        {
            // One recorder's lock at a time: the two are never locked in both orders.
            ThreadSyncGuard guard(*current);
            // The continuation is taken before the file is closed, so a running recording can be
            // restarted on the new recorder. The settings are copied into the target only after
            // the guard is gone.
            wasRecording = current->isRecording();
            if (wasRecording) {
                carried = current->continuation();
                current->closeFile(false);
            }
            settings = current->settings();
        }
        target->copySettings(settings);
    }
    // The target's audio type is set to 1 on every switch, whether or not settings were copied.
    target->setAudioType(1);
    mediaFileFormat_ = format;
    if (wasRecording && carried) {
        // A carried recording with no first event gets a fresh triggered record. A control-owned
        // first event gets the current time. Any other first event keeps its own.
        if (!carried->firstEvent)
            carried->firstEvent = manualRecord(kEventTypeTriggered);
        else if (isControlRecord(*carried->firstEvent))
            carried->firstEvent->Timestamp = static_cast<int32_t>(std::time(nullptr));
        startRecording(*carried);
    }
    return mediaFileFormat_;
}

bool MediaClient::setFreeSpaceLimit(int32_t megabytes)
{
    // The limit is stored even when there is no recorder, though the call then returns false.
    freeSpaceLimitMb_ = megabytes;
    MediaRecorder* recorder = currentRecorder();
    if (!recorder)
        return false;
    recorder->setReserve(megabytes);
    return true;
}

bool MediaClient::setFreeSpaceRecycle(bool on)
{
    MediaRecorder* recorder = currentRecorder();
    if (!recorder)
        return false;
    recorder->setRecyclePermission(on);
    return true;
}

std::vector<std::wstring> MediaClient::popFinishedFiles()
{
    std::vector<std::wstring> files;
    // Both recorders are polled, not only the current one, so a file finished before a format
    // switch is still collected. Each call takes at most one path per recorder.
    for (MediaRecorder* recorder : {parts_.mp4Recorder.get(), parts_.aviRecorder.get()})
        if (recorder)
            if (std::wstring path = recorder->popFinishedFile(); !path.empty())
                files.push_back(std::move(path));
    return files;
}

// Reads the host's status word before and after the operation. fireStatusChange(after, before)
// runs only when the operation succeeded and the word changed. Without a host, only the operation
// runs.
bool MediaClient::notifyingStatus(const std::function<bool()>& operation)
{
    ControlHost* host = host_;
    const bool withControl = host != nullptr;
    const int32_t before = withControl ? host->statusWord() : 0;
    const bool succeeded = operation();
    if (succeeded && withControl) {
        const int32_t after = host->statusWord();
        if (after != before)
            host->fireStatusChange(after, before);
    }
    return succeeded;
}

void MediaClient::restartPendingRecord()
{
    // The recording goes on as what it was: manual, scheduled, or timed with the time it has left.
    std::optional<RecordingStart> start = heldRecording_.release(platform::tickMs());
    if (!start)
        return;
    // The file, opened at the first key frame, gives a control record its time.
    if (!start->firstEvent)
        start->firstEvent = manualRecord(kEventTypeTriggered);
    // Marks the restart to begin at a key frame.
    start->atKeyFrame = true;
    notifyingStatus([&] { return startRecording(*start); });
}

void MediaClient::stopRecordAndNotify()
{
    MediaRecorder* recorder = currentRecorder();
    if (!recorder)
        return;
    // The continuation is offered to heldRecording_ before the file is closed. The warning is
    // posted only when hold accepts it.
    if (heldRecording_.hold(recorder->continuation()))
        messages_.post(kMessageWarning, kRecordingHeldText);
    // Closes only a recording that runs, and reports any status change through notifyingStatus.
    notifyingStatus([&] { return recorder->isRecording() && recorder->closeFile(true); });
}
