// The main window's event sink for the viewers' controls and its one-second status round.
#include <QProgressBar>
#include <QTimer>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/app/station_parts.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/pure_static.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/recorded_files.h"
#include "apps/station/liveview/string_ids.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/liveview/viewer_event_texts.h"
#include "apps/station/liveview/viewer_layout.h"
#include "platform/com/control_host.h"
#include "platform/ui/gui_dispatcher.h"

namespace KLV {

namespace {

// The events of the controls that the window sinks.
enum ViewerEvent : platform::com::DISPID {
    OnErrorEvent = 0x00000001,
    OnClickEvent = 0x00000003,
    OnDoubleClickEvent = 0x00000004,
    OnMouseDownEvent = 0x00000005,
    OnMouseUpEvent = 0x00000006,
    OnStatusChangeEvent = 0x00000009,
    OnEventEvent = 0x00FF0003,
    OnMediaRecordedEvent = 0x00FF0006,
    OnFullScreenEvent = 0x00FF0007,
    OnRecordEvent = 0x00FF0008,
    OnSnapshotEvent = 0x00FF0009,
};

// Lists the ids that are handled through onViewerEvent; OnMediaRecorded is not here because the
// sink handles it separately.
bool isSunkOnGuiThread(platform::com::DISPID id)
{
    switch (id) {
    case OnErrorEvent:
    case OnClickEvent:
    case OnDoubleClickEvent:
    case OnMouseDownEvent:
    case OnMouseUpEvent:
    case OnStatusChangeEvent:
    case OnEventEvent:
    case OnFullScreenEvent:
    case OnRecordEvent:
    case OnSnapshotEvent:
        return true;
    default:
        return false;
    }
}

// The button argument of the mouse events is compared with this; other buttons are ignored.
constexpr int32_t LeftButton = 1;
// A status records only when both bits are set: 10 (2 | 8) records, while 8 alone or 2 alone does
// not.
constexpr int32_t ConnectedBit = 2;
constexpr int32_t RecordingBit = 8;
// The priority under which a recorded file's command is pushed to the command engine.
constexpr int32_t RecordFilePriority = 2;
// The sequence interval grows with sequenceIndex_: an index of 3 steps only after more than 15000
// ms.
constexpr int32_t SequenceStepMs = 5000;
// These two numbers are only filled into the overload warning text; the guard itself decides the
// switch.
constexpr int32_t OverloadWarningPercent = 99;
constexpr int32_t OverloadWarningSeconds = 30;

bool records(int32_t status)
{
    return (status & ConnectedBit) != 0 && (status & RecordingBit) != 0;
}

// Any level other than error, warn or info is logged at debug.
bool logAtLevel(int32_t level, const char* line)
{
    switch (level) {
    case LogLevel::Error:
        return logError("%s", line);
    case LogLevel::Warn:
        return logWarn("%s", line);
    case LogLevel::Info:
        return logInfo("%s", line);
    default:
        return logDebug("%s", line);
    }
}

StorageSpace* storageSpace()
{
    AppObject* app = AppObject::getInstance();
    return app != nullptr ? app->getStorageSpaceManager() : nullptr;
}

} // namespace

// Builds a two-layer handler. OnMediaRecorded is handled on whatever thread delivers it, without
// going through the GUI thread. Ids that isSunkOnGuiThread rejects are dropped. The rest run at
// once when already on the GUI thread, or else go through the onGuiThread wrapper.
platform::com::EventHandler MainForm::makeEventSink()
{
    const platform::com::EventHandler onGui =
        platform::com::onGuiThread(this, [this](int controlId, platform::com::DISPID id,
                                                const platform::com::EventArguments& arguments) {
            onViewerEvent(controlId, id, arguments);
        });
    return [this, onGui](int controlId, platform::com::DISPID id,
                         const platform::com::EventArguments& arguments) {
        if (id == OnMediaRecordedEvent)
            OnMediaRecorded(controlId, arguments.text(0));
        else if (!isSunkOnGuiThread(id))
            return;
        else if (platform::ui::isGuiThread())
            onViewerEvent(controlId, id, arguments);
        else
            onGui(controlId, id, arguments);
    };
}

void MainForm::onViewerEvent(int controlId, platform::com::DISPID id,
                             const platform::com::EventArguments& arguments)
{
    // Once shutdown has begun, every control event is dropped.
    if (shuttingDown_)
        return;
    switch (id) {
    case OnErrorEvent:
        OnError(controlId, arguments.int32(0), arguments.text(1));
        break;
    case OnDoubleClickEvent:
        OnDoubleClick(controlId);
        break;
    case OnMouseDownEvent:
        OnMouseDown(controlId, arguments.int32(0));
        break;
    case OnMouseUpEvent:
        // Argument 0 is the button and arguments 2 and 3 are the point; argument 1 is not used.
        OnMouseUp(controlId, arguments.int32(0), arguments.int32(2), arguments.int32(3));
        break;
    case OnStatusChangeEvent:
        OnStatusChange(controlId, arguments.int32(0), arguments.int32(1));
        break;
    case OnEventEvent:
        OnEvent(controlId, arguments.text(0));
        break;
    case OnFullScreenEvent:
        OnFullScreen(controlId);
        break;
    case OnRecordEvent:
        OnRecord(controlId, arguments.int32(0));
        break;
    default:
        // OnClick and OnSnapshot do nothing.
        break;
    }
}

void MainForm::OnError(int controlId, int32_t code, const std::wstring& text)
{
    // Control ids are offset by ControlIdBase, so the difference is the channel number used by
    // every handler here.
    const int32_t channel = controlId - Viewer::ControlIdBase;
    // Picture-loss texts go through the throttle, which may return no line, one line or several.
    // Every other error is formatted with the channel-message format, and its code serves as the
    // log level.
    if (const std::optional<PictureLossReport> report = pictureLossReport(text)) {
        logPictureLosses(code, pictureLosses_.report(channel, *report, tickMs()));
        return;
    }
    // snprintf cuts a longer message at 1023 characters plus the terminator.
    char line[1024];
    std::snprintf(line, sizeof line, toUtf8(loadString(StringId::ChannelMessage)).c_str(), channel,
                  toUtf8(controlMessageText(text)).c_str());
    // The lambda holds its own string copy, since the stack buffer ends with this function.
    sinkLog_.post([code, line = std::string(line)] { logAtLevel(code, line.c_str()); });
}

void MainForm::logPictureLosses(int32_t level, const std::vector<PictureLossLog::Line>& lines)
{
    for (const PictureLossLog::Line& loss : lines) {
        char line[1024];
        std::snprintf(line, sizeof line, toUtf8(loadString(StringId::ChannelMessage)).c_str(), loss.channel,
                      loss.text.c_str());
        sinkLog_.post([level, line = std::string(line)] { logAtLevel(level, line.c_str()); });
    }
}

void MainForm::OnDoubleClick(int controlId)
{
    // Going full screen makes the control raise OnFullScreen, which sets the flag that swallows
    // the next release.
    if (Viewer* viewer = getViewer(controlId - Viewer::ControlIdBase))
        viewer->SetFullScreen(true);
}

void MainForm::OnMouseDown(int controlId, int32_t button)
{
    // Presses are ignored in sequence layouts and for any button but the left one.
    if (getLayout()->isSequence() || button != LeftButton)
        return;
    const int32_t number = controlId - Viewer::ControlIdBase;
    AppObject* app = AppObject::getInstance();
    // While the configuration form is open, a press switches its channel page instead of selecting
    // the viewer.
    if (app != nullptr && app->getAppCfgForm().isVisible())
        app->getAppCfgForm().showChannelPage(number);
    else
        selectViewer(getViewer(number));
}

void MainForm::OnMouseUp(int controlId, int32_t button, int32_t x, int32_t y)
{
    if (getLayout()->isSequence() || button != LeftButton)
        return;
    // Set by OnFullScreen: the one release that follows a full-screen switch is consumed here.
    if (ignoreNextMouseUp_) {
        ignoreNextMouseUp_ = false;
        return;
    }
    const AppObject* app = AppObject::getInstance();
    if (app == nullptr || !app->isAdministrator())
        return;
    // The release arrives at the tile that got the press: the drop target is the tile under it.
    Viewer* pressed = getViewer(controlId - Viewer::ControlIdBase);
    if (pressed == nullptr)
        return;
    // The point comes in the pressed control's widget coordinates and is mapped into the form's
    // before the tile is looked up.
    Viewer* target = viewerAtWindowPoint(pressed->hostedControl()->widget()->mapTo(this, QPoint(x, y)));
    // The source is the current viewer, which the matching press selected through OnMouseDown.
    const int32_t sourceIndex = indexOfViewer(getCurrentViewer());
    const int32_t targetIndex = indexOfViewer(target);
    // A drop outside any tile, with no current viewer, or on the same tile does nothing.
    if (targetIndex < 0 || sourceIndex < 0 || sourceIndex == targetIndex)
        return;
    selectViewer(target);
    // Asked after the control's own handling of the release.
    QTimer::singleShot(0, this,
                       [this, sourceIndex, targetIndex] { requestChannelMove(sourceIndex, targetIndex); });
}

void MainForm::OnStatusChange(int controlId, int32_t current, int32_t previous)
{
    const int32_t number = controlId - Viewer::ControlIdBase;
    // Numbers outside 1..ViewerCount are ignored, so number - 1 is always a valid index.
    if (number < 1 || number > ViewerCount)
        return;
    // Updated on every status change, before the check for a stop.
    recordingByHand_[size_t(number - 1)] = records(current);
    // Goes on only when recording stops: for example, previous 10 and current 2 warn if the media
    // path is full, while previous 2 and current 10 do not.
    if (!records(previous) || records(current))
        return;
    StorageSpace* storage = storageSpace();
    if (storage != nullptr && storage->isPathFull(storage->getCurrentPath(), 0))
        sinkLog_.post([number] { logWarn("channel[%d] stop recording due to space full", number); });
}

void MainForm::OnEvent(int controlId, const std::wstring& text)
{
    if (std::optional<std::string> line = cameraEventLine(controlId - Viewer::ControlIdBase, text))
        sinkLog_.post([line = std::move(*line)] { logWarn("%s", line.c_str()); });
}

void MainForm::OnMediaRecorded(int controlId, const std::wstring& path)
{
    const int32_t channel = controlId - Viewer::ControlIdBase;
    RecordedFiles* files = recordedFiles();
    // Without the recorded-files object no command is made, and the file is only logged.
    CBaseAOECommand* command =
        files != nullptr ? files->makeRecordFileCommand(channel, path.c_str()) : nullptr;
    if (command == nullptr) {
        logWarn("channel[%d] the recording %s is kept without entering it into the event database", channel,
                toUtf8(path).c_str());
    } else if (!CActiveObjectEngine::getInstance()->push(command, RecordFilePriority)) {
        delete command;
        logWarn("channel[%d] the recording %s is kept: the command engine does not run", channel,
                toUtf8(path).c_str());
    }
    // The awaited set is keyed by control id, and waiters are woken only when this control's
    // recording was awaited.
    std::lock_guard lock(handOverLock_);
    if (awaitedRecordings_.erase(controlId) > 0)
        handedOver_.notify_all();
}

void MainForm::OnFullScreen(int)
{
    ignoreNextMouseUp_ = true;
}

void MainForm::OnRecord(int controlId, int32_t status)
{
    // A status of 0 means the start failed; the warning format gets the channel number.
    if (status == 0)
        logWarn(toUtf8(loadString(StringId::StartRecordingFailed)).c_str(),
                controlId - Viewer::ControlIdBase);
}

void MainForm::onStatusTimer()
{
    // A sample with no value counts as a load of 0 for both the guard and the status line.
    const std::optional<int> measured = processorLoad_.sample(sources_.processorStat());
    const int32_t load = measured.value_or(0);
    guardCpuOverload(load);
    if (statusText_ != nullptr)
        statusText_->setText(QString::fromStdWString(
            statusLine(std::time(nullptr), load, loadString(StringId::StatusCpuLoad))));
    showDiskGauge();

    // Reads the pending keyboard viewer and clears it in one step, so each keyboard choice is
    // acted on once.
    const int32_t keyboardViewer = pendingKeyboardViewer_.exchange(NoPendingViewer);
    if (keyboardViewer != NoPendingViewer) {
        Viewer* viewer = getViewer(keyboardViewer);
        if (viewer != nullptr && viewer != getCurrentViewer())
            selectViewer(viewer);
    }

    const int64_t now = tickMs();
    // Gathered picture-loss lines whose quiet minute has passed are logged at warn level.
    logPictureLosses(LogLevel::Warn, pictureLosses_.due(now));
    // A sequenceIndex_ of 0 turns stepping off; the step time moves on even when the layout is not
    // a sequence.
    if (sequenceIndex_ != 0 && now - lastSequenceStep_ > int64_t(sequenceIndex_) * SequenceStepMs) {
        if (getLayout()->isSequence())
            getLayout()->arrange(viewMode_, getCurrentViewer());
        lastSequenceStep_ = now;
    }
}

void MainForm::showDiskGauge()
{
    AppObject* app = AppObject::getInstance();
    const std::wstring path = app != nullptr ? app->getCurrentMediaPath() : std::wstring();
    // The gauge is left as it is when there is no media path or either widget is missing.
    if (path.empty() || diskUsage_ == nullptr || freeSpaceText_ == nullptr)
        return;
    const std::optional<MediaDisk> disk = sources_.mediaDisk(toUtf8(path));
    if (!disk)
        return;
    // When no gauge can be made from the disk figures, both widgets keep their old values.
    if (const std::optional<DiskGauge> gauge = diskGauge(*disk, loadString(StringId::FreeSpace))) {
        diskUsage_->setValue(gauge->usedPercent);
        freeSpaceText_->setText(QString::fromStdWString(gauge->freeText));
    }
}

void MainForm::guardCpuOverload(int32_t load)
{
    AppConfig* config = AppConfig::getInstance();
    if (config == nullptr)
        return;
    // The guard decides from the load and the current key-frames-only setting; both switch actions
    // store the new setting and apply it through the use case.
    switch (overloadGuard_.onLoad(load, config->decodesKeyFramesOnly())) {
    case CpuOverloadGuard::Action::SwitchOn:
        config->setOverloadKeyFramesOnly(true);
        AppUseCase::getInstance()->applyPlayKeyFrameOnly();
        logWarn(toUtf8(loadString(StringId::CpuOverload)).c_str(), OverloadWarningPercent,
                OverloadWarningSeconds);
        break;
    case CpuOverloadGuard::Action::SwitchOff:
        config->setOverloadKeyFramesOnly(false);
        AppUseCase::getInstance()->applyPlayKeyFrameOnly();
        break;
    case CpuOverloadGuard::Action::None:
        break;
    }
}

} // namespace KLV
