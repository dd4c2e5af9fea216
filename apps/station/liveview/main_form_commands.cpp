// The main window's own commands: recording by hand, talk-back, the sequence, the channel strip,
// exit and the move of a channel by drag and drop.
#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/station_parts.h"
#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_move.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/drop_down_list.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/string_ids.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/liveview/viewer_layout.h"
#include "platform/com/control_host.h"
#include "platform/ui/message_box.h"

namespace KLV {

namespace {

// One character per viewer: position i of a group's mask goes with the i-th viewer of
// getViewers(), and toggleTalkBack turns down any mask shorter than this.
constexpr size_t ChannelMaskLength = 36;
// Only this character makes a viewer a member of the group; any other character leaves it out.
constexpr wchar_t Member = L'1';
// HostFedTalkBack is set before AudioTransmitStart; NoTalkBack is set after AudioTransmitStop.
constexpr int32_t HostFedTalkBack = 1;
constexpr int32_t NoTalkBack = 0;

} // namespace

// The flag changes only when the viewer's call succeeds. A failure is logged and the old state is
// returned, so a failed StartRecord with the flag clear returns false.
bool MainForm::toggleRecording()
{
    Viewer* viewer = getCurrentViewer();
    if (viewer == nullptr)
        return false;
    const int32_t number = viewer->getNumber();
    // Viewer numbers start at 1, so viewer 1 uses slot 0.
    std::atomic<bool>& flag = recordingByHand_[size_t(number - 1)];
    if (flag) {
        if (viewer->StopRecord())
            flag = false;
        else
            logError(toUtf8(loadString(StringId::StopRecordingFailed)).c_str(), number);
    } else {
        if (viewer->StartRecord())
            flag = true;
        else
            logWarn(toUtf8(loadString(StringId::StartRecordingFailed)).c_str(), number);
    }
    return flag;
}

bool MainForm::isRecordingByHand(int32_t number) const
{
    // The range check comes before the index, so 0 or 37 return false without touching the array.
    return number >= 1 && number <= ViewerCount && recordingByHand_[size_t(number - 1)];
}

void MainForm::toggleTalkBack()
{
    // setTalkBack(false) stops the microphone only while talkBack_ exists, so the pair is reset
    // after that call, not before.
    if (talkBack_ != nullptr) {
        setTalkBack(false, {});
        talkBack_.reset();
        // The list is emptied here and refilled by fillAudioGroups when it drops down again.
        audioGroups_->clear();
        talkButton_->setText(QString::fromStdWString(loadString(StringId::TalkOff)));
        return;
    }
    AppObject* app = AppObject::getInstance();
    if (app == nullptr || audioGroups_->currentIndex() < 0)
        return;
    const std::wstring mask =
        app->getAudioUploadGroups().getGroupChannels(audioGroups_->currentText().toStdWString());
    // A mask shorter than 36 characters, an empty one included, leaves talk-back off without
    // making a pair.
    if (mask.size() < ChannelMaskLength)
        return;
    talkBack_ = app->makeTalkBackPair();
    // The group's viewers start transmitting before the pair is checked. rollBackTalkBack undoes
    // this when the pair is null or fails to start.
    setTalkBack(true, mask);
    if (talkBack_ == nullptr || !talkBack_->start()) {
        rollBackTalkBack(mask);
        return;
    }
    talkButton_->setText(QString::fromStdWString(loadString(StringId::TalkOn)));
}

void MainForm::setTalkBack(bool on, const std::wstring& channelMask)
{
    const std::vector<Viewer*> viewers = getViewers();
    if (on) {
        // The loop is bounded by both sizes, so extra mask characters are ignored. Members that
        // are not connected are skipped.
        for (size_t i = 0; i < viewers.size() && i < channelMask.size(); ++i) {
            if (channelMask[i] != Member || !viewers[i]->IsConnected())
                continue;
            viewers[i]->SetAudioTransmitType(HostFedTalkBack);
            viewers[i]->AudioTransmitStart();
        }
        return;
    }
    // Switching off ignores the mask and stops every viewer.
    for (Viewer* viewer : viewers) {
        viewer->AudioTransmitStop();
        viewer->SetAudioTransmitType(NoTalkBack);
    }
    if (talkBack_ != nullptr)
        talkBack_->stop();
}

// No microphone could be had: the group's viewers stop talking and the button stays as it was.
void MainForm::rollBackTalkBack(const std::wstring& channelMask)
{
    const std::vector<Viewer*> viewers = getViewers();
    // Every mask member is stopped, including the unconnected ones that switching on skipped.
    for (size_t i = 0; i < viewers.size() && i < channelMask.size(); ++i) {
        if (channelMask[i] != Member)
            continue;
        viewers[i]->AudioTransmitStop();
        viewers[i]->SetAudioTransmitType(NoTalkBack);
    }
    // With the pair gone, isTalkingBack is false again, and the button text is left untouched.
    talkBack_.reset();
    logWarn("talk-back is off: the microphone cannot be captured");
}

void MainForm::fillAudioGroups()
{
    // A running talk-back is switched off first, because the list holding its group is about to be
    // cleared.
    if (talkBack_ != nullptr)
        toggleTalkBack();
    audioGroups_->clear();
    AppObject* app = AppObject::getInstance();
    if (app == nullptr)
        return;
    const AudioUploadGroups& groups = app->getAudioUploadGroups();
    QStringList names;
    // Groups with empty names are left out. The rest are sorted, and the first is selected when
    // there is one.
    for (int32_t index = 0; index < groups.getGroupCount(); ++index) {
        const std::wstring name = groups.getGroupName(index);
        if (!name.empty())
            names.append(QString::fromStdWString(name));
    }
    names.sort();
    audioGroups_->addItems(names);
    if (!names.isEmpty())
        audioGroups_->setCurrentIndex(0);
}

void MainForm::onSequenceSelected()
{
    if (sequence_ == nullptr || sequence_->currentIndex() < 0)
        return;
    sequenceIndex_ = sequence_->currentIndex();
    ViewerLayout* layout = getLayout();
    // Choice 0 ends cycling. The layout is rearranged only if it was cycling.
    if (sequenceIndex_ == 0) {
        if (layout->isSequence()) {
            layout->setSequence(false);
            layout->arrange(viewMode_, getCurrentViewer());
        }
        return;
    }
    // Nothing happens when the layout already cycles or already shows all 36 viewers.
    if (layout->isSequence() || layout->getViewerCount() >= ViewerCount)
        return;
    // The cycle's step timing starts from now.
    lastSequenceStep_ = tickMs();
    layout->setSequence(true);
    layout->arrange(viewMode_, getCurrentViewer());
}

bool MainForm::scrollChannelButtonsRight(int32_t step)
{
    // The strip decides from the tick whether it moves. When it refuses, the buttons are not
    // placed again.
    if (!strip_.scrollForward(step, tickMs()))
        return false;
    placeChannelStrip();
    return true;
}

bool MainForm::scrollChannelButtonsLeft(int32_t step)
{
    if (!strip_.scrollBack(step, tickMs()))
        return false;
    placeChannelStrip();
    return true;
}

void MainForm::confirmExit()
{
    const std::wstring caption = loadString(StringId::Warning);
    if (platform::ui::messageBox(this, loadString(StringId::QuitProgram), caption.c_str(),
                                 platform::ui::MbYesNo | platform::ui::MbIconQuestion) == platform::ui::IdYes)
        exitSession();
}

Viewer* MainForm::viewerAtWindowPoint(QPoint point) const
{
    // The first visible tile whose geometry, in its parent's coordinates, contains the point wins.
    for (Viewer* viewer : getViewers()) {
        const QWidget* tile = viewer->hostedControl()->widget();
        if (tile->isVisible() && tile->geometry().contains(point))
            return viewer;
    }
    return nullptr;
}

// On the GUI thread: the operator confirms the move the drop asks for, and the worker gets it.
void MainForm::requestChannelMove(int32_t source, int32_t target)
{
    // Only one move is handled at a time, and none once shut-down began.
    if (moveWorker_.isPending() || shuttingDown_)
        return;
    // source and target are zero-based tile positions; channel numbers start at 1.
    const Channel* sourceChannel = getChannel(source + 1);
    const Channel* targetChannel = getChannel(target + 1);
    if (sourceChannel == nullptr || targetChannel == nullptr || sourceChannel->getIP().empty())
        return;
    // An empty target address asks to move, otherwise to swap. Dropping tile 0 with an address
    // onto tile 4 with none asks MoveChannel.
    const MoveKind kind = targetChannel->getIP().empty() ? MoveKind::Move : MoveKind::Swap;
    const std::wstring caption = loadString(StringId::Warning);
    const int answer = platform::ui::messageBox(
        this, loadString(kind == MoveKind::Move ? StringId::MoveChannel : StringId::SwitchChannels),
        caption.c_str(), platform::ui::MbYesNo);
    if (answer != platform::ui::IdYes)
        return;
    // The confirmed move runs on the worker, so the GUI thread does not wait for the viewers to
    // restart.
    moveWorker_.post([this, source, target, kind] { moveChannel(source, target, kind); });
}

// On the channel-move worker: the move as confirmed, when the channels still call for it.
void MainForm::moveChannel(int32_t source, int32_t target, MoveKind confirmed)
{
    // moveLock_ is held for the whole move.
    std::lock_guard lock(moveLock_);
    Channel* sourceChannel = getChannel(source + 1);
    Channel* targetChannel = getChannel(target + 1);
    Viewer* sourceViewer = getViewer(source + 1);
    Viewer* targetViewer = getViewer(target + 1);
    if (sourceChannel == nullptr || targetChannel == nullptr || sourceViewer == nullptr ||
        targetViewer == nullptr || sourceChannel->getIP().empty())
        return;
    // The kind is derived again because the channels may have changed while the operator answered.
    // A kind other than the confirmed one is not carried out.
    const MoveKind kind = targetChannel->getIP().empty() ? MoveKind::Move : MoveKind::Swap;
    if (kind != confirmed)
        return;
    // A moved source is stopped and given its emptied channel without reconnecting; a swapped
    // source reconnects with the target's old channel.
    if (kind == MoveKind::Move) {
        moveChannelSettings(sourceChannel, targetChannel);
        sourceViewer->Stop();
        sourceViewer->applyChannel(sourceChannel);
    } else {
        swapChannels(sourceChannel, targetChannel);
        sourceViewer->Stop();
        sourceViewer->applyChannel(sourceChannel);
        sourceViewer->connect();
    }
    sourceChannel->setModified(true);
    // The target always restarts with its new channel.
    targetViewer->Stop();
    targetViewer->applyChannel(targetChannel);
    targetViewer->connect();
    targetChannel->setModified(true);
    // All channels are saved once both are marked modified.
    saveAllChannels(nullptr);
}

} // namespace KLV
