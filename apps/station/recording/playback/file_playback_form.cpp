/*
 * Drives the Media page, a single form reached through getInstance that fills its channel list,
 * file columns, radio buttons and calendars on init and routes button ids through onCommand.
 * Choosing a channel, switching between video and snapshots, or searching by date all end in
 * postListing, which queues a ListFileCommand on the command engine. Its execute runs listFiles
 * and posts the rows back to showFiles on the GUI thread, through a QPointer guard so a destroyed
 * form receives nothing. Each row stores its file path as item data, which playSelection and
 * deleteSelection read back through selectedPaths.
 */
#include "apps/station/recording/playback/file_playback_form.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>

#include <ctime>

#include "apps/station/core/app/outside_program.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/recording/playback/playback_context.h"
#include "apps/station/recording/playback/playlist.h"
#include "apps/station/recording/playback/string_ids.h"
#include "apps/station/recording/record_file_commands.h"
#include "apps/station/recording/recording_file.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"

namespace KLV {

namespace {

// The one form; the destructor clears it, so instance() returns null once the form is deleted.
FilePlaybackForm* theForm = nullptr;

// Rows 0 to 35 of the channel list stand for channels 1 to 36.
constexpr int32_t kChannelCount = 36;
// 86399, so a searched day ends at 23:59:59 and its last second is included.
constexpr int kLastSecondOfDay = 23 * 3600 + 59 * 60 + 59;
constexpr wchar_t kSnapshotPattern[] = L"*.jpg";

using Alignment = platform::ui::ReportListView::Alignment;

std::wstring formatTime(const char* format, const std::tm& fields)
{
    char text[128];
    // strftime returns 0 when the text would not fit the buffer, which gives an empty string.
    const size_t length = std::strftime(text, sizeof text, format, &fields);
    return fromUtf8(std::string_view(text, length));
}

std::wstring creationTimeText(int64_t seconds)
{
    const std::time_t time = seconds;
    std::tm local{};
    // If the seconds cannot be converted to local time, the cell is left empty.
    return localtime_r(&time, &local) ? formatTime("%c", local) : std::wstring();
}

// Hours of the day, minutes and seconds: a day or more wraps.
std::wstring durationText(const std::optional<uint64_t>& seconds)
{
    if (!seconds)
        return {};
    // gmtime keeps the time zone out of a length: 3725 seconds show as 01:02:05s, and 90000 wraps
    // to 3600, showing 01:00:00s.
    const std::time_t time = std::time_t(*seconds % 86400);
    std::tm elapsed{};
    gmtime_r(&time, &elapsed);
    return formatTime("%H:%M:%Ss", elapsed);
}

} // namespace

FilePlaybackForm* FilePlaybackForm::getInstance(QWidget* parent)
{
    // Creation is retried on every call until it succeeds; a failure marks the form FormFailed but
    // still returns it.
    if (!theForm)
        theForm = new FilePlaybackForm(parent);
    if (!theForm->isCreated() && !theForm->create())
        theForm->setState(FormFailed);
    return theForm;
}

FilePlaybackForm* FilePlaybackForm::instance()
{
    return theForm;
}

// Any other format gives an empty pattern, which listFiles answers with no files.
std::wstring FilePlaybackForm::filePattern(int32_t mediaFileFormat)
{
    switch (mediaFileFormat) {
    case 1:
        return L"*.mp4";
    case 2:
        return L"*.avi";
    default:
        return {};
    }
}

FilePlaybackForm::FilePlaybackForm(QWidget* parent) : Form(DialogId, parent)
{
    setIgnoresEnterAndEscape(true);
}

FilePlaybackForm::~FilePlaybackForm()
{
    // Only the registered instance clears the pointer.
    if (theForm == this)
        theForm = nullptr;
}

platform::ui::ReportListView* FilePlaybackForm::fileList() const
{
    return item<platform::ui::ReportListView>(FileList);
}

void FilePlaybackForm::onInitDialog()
{
    const std::wstring caption = loadString(StringId::MediaPageCaption);
    setCaption(caption.c_str());
    // Non-administrators get the delete button disabled once, at init.
    if (!playback::currentUserIsAdministrator())
        item(DeleteButton)->setEnabled(false);
    if (auto* channels = item<QListWidget>(ChannelList)) {
        for (int32_t channel = 1; channel <= kChannelCount; ++channel)
            channels->addItem(QString::number(channel));
        QObject::connect(channels, &QListWidget::currentRowChanged, this, [this] { onChannelSelected(); });
    }
    if (platform::ui::ReportListView* list = fileList()) {
        list->insertColumn(0, loadString(StringId::FileNameColumn), Alignment::Center, 300);
        list->insertColumn(1, loadString(StringId::CreationTimeColumn), Alignment::Center, 200);
        list->insertColumn(2, loadString(StringId::DurationColumn), Alignment::Center, 100);
        list->setGridLines(true);
        list->setDoubleClickHandler([this](int) { onItemDoubleClick(); });
    }
    setItemText(PlayButton, loadString(StringId::Play));
    if (auto* video = item<QRadioButton>(VideoChoice))
        video->setChecked(true);
    // Limits each calendar to the days recordings can have and binds its day selection to the
    // given member handler through a pointer to member.
    const auto connectCalendar = [this](int id, void (FilePlaybackForm::*handler)(const QDate&)) {
        if (auto* calendar = item<platform::ui::MonthCalendar>(id)) {
            playback::limitToRecordingDays(calendar);
            calendar->setDaySelectedHandler([this, handler](const QDate& day) { (this->*handler)(day); });
        }
    };
    connectCalendar(StartDayCalendar, &FilePlaybackForm::onStartDateSelected);
    connectCalendar(EndDayCalendar, &FilePlaybackForm::onEndDateSelected);
}

void FilePlaybackForm::onCommand(int id)
{
    switch (id) {
    case VideoChoice:
        onVideoChosen();
        break;
    case SnapshotChoice:
        onSnapshotChosen();
        break;
    case PlayButton:
        playSelection();
        break;
    case DeleteButton:
        deleteSelection();
        break;
    case SearchButton:
        searchByDate();
        break;
    default:
        // Ids not handled here go to the base form.
        Form::onCommand(id);
    }
}

bool FilePlaybackForm::isVideoChosen() const
{
    const auto* video = item<QRadioButton>(VideoChoice);
    return video && video->isChecked();
}

void FilePlaybackForm::onChannelSelected()
{
    auto* channels = item<QListWidget>(ChannelList);
    int32_t channel = 1;
    // No selection (-1) or a row out of range selects row 0 with signals blocked, so
    // onChannelSelected isn't re-entered, and channel 1 is listed.
    if (const int row = channels->currentRow(); row < 0 || row >= kChannelCount) {
        const QSignalBlocker quiet(channels);
        channels->setCurrentRow(0);
    } else {
        channel = row + 1;
    }
    // When getChannel returns null, nothing is posted and the previous rows remain.
    currentChannel_ = getChannel(channel);
    if (currentChannel_)
        postListing(0, 0);
}

void FilePlaybackForm::onVideoChosen()
{
    if (!currentChannel_)
        return;
    setItemText(PlayButton, loadString(StringId::Play));
    postListing(0, 0);
}

void FilePlaybackForm::onSnapshotChosen()
{
    if (!currentChannel_)
        return;
    setItemText(PlayButton, loadString(StringId::Open));
    postListing(0, 0);
}

void FilePlaybackForm::searchByDate()
{
    if (!currentChannel_)
        return;
    // The calendars may be picked in either order; the earlier day always starts the range.
    const QDate first = std::min(startDate_, endDate_);
    const QDate last = std::max(startDate_, endDate_);
    const std::optional<int64_t> start = playback::localTime(first, 0);
    // The range runs from 00:00:00 of the earlier day to 23:59:59 of the later one; if either
    // conversion fails, nothing is listed.
    const std::optional<int64_t> end = playback::localTime(last, kLastSecondOfDay);
    if (start && end)
        postListing(*start, *end);
}

void FilePlaybackForm::postListing(int64_t startTime, int64_t endTime)
{
    const bool video = isVideoChosen();
    const std::wstring folder =
        video ? currentChannel_->getMediaFilePath() : currentChannel_->getSnapshotFilePath();
    // An unknown media file format gives an empty pattern, and so an empty listing.
    const std::wstring pattern =
        video ? filePattern(currentChannel_->getMediaFileFormat()) : kSnapshotPattern;
    auto* command = new ListFileCommand(this, toUtf8(folder), toUtf8(pattern), startTime, endTime);
    // Queued with priority 1; if the engine refuses it, the command is deleted here, otherwise it
    // is left to the engine.
    if (!CActiveObjectEngine::getInstance()->push(command, 1))
        delete command;
}

void FilePlaybackForm::showFiles(const std::vector<ListedFile>& files)
{
    std::vector<platform::ui::ReportListView::Row> rows;
    rows.reserve(files.size());
    for (const ListedFile& file : files) {
        rows.push_back(
            {{fromUtf8(file.name), creationTimeText(file.time), durationText(file.durationSeconds)},
             QString::fromStdString(file.path)});
    }
    // All rows are replaced in one call, so a newer listing overwrites an older one completely.
    fileList()->setItems(std::move(rows));
}

std::vector<std::string> FilePlaybackForm::selectedPaths() const
{
    std::vector<std::string> paths;
    const platform::ui::ReportListView* list = fileList();
    for (const int row : list->selectedItems())
        paths.push_back(list->itemData(row).toString().toStdString());
    return paths;
}

void FilePlaybackForm::playSelection()
{
    const std::string login = playback::currentLoginId();
    if (isVideoChosen()) {
        const PlayerChoice player = choosePlayer();
        const std::string text = buildPlaylist(player.format, selectedPaths());
        // An empty playlist means nothing is played or logged.
        if (text.empty())
            return;
        playPlaylist(player, text, this);
        logInfo("%s", playback::formatString(StringId::PlayMediaFiles, login.c_str()).c_str());
        return;
    }
    std::vector<std::string> paths = selectedPaths();
    const platform::ui::ReportListView* list = fileList();
    // With no snapshot selected, the first row is opened instead.
    if (paths.empty() && list->itemCount() > 0)
        paths.push_back(list->itemData(0).toString().toStdString());
    if (paths.empty())
        return;
    logInfo("%s",
            playback::formatString(StringId::OpenSnapshot, login.c_str(), paths.front().c_str()).c_str());
    // Only the first path is opened, even when several rows are selected.
    KLV::openForOperator(this, paths.front());
}

void FilePlaybackForm::deleteSelection()
{
    // Taken before the question: a listing arriving while it is open replaces the rows.
    const std::vector<std::string> paths = selectedPaths();
    if (paths.empty())
        return;
    if (platform::ui::messageBox(this, loadString(StringId::DeleteFilesQuestion), L"",
                                 platform::ui::MbYesNo) != platform::ui::IdYes)
        return;
    // The logged line depends on the user's role at the moment of deletion.
    const int deleteLine =
        playback::currentUserIsAdministrator() ? StringId::AdministratorDelete : StringId::GuestDelete;
    for (const std::string& path : paths) {
        // A recording still being written is kept, and so are its rows.
        if (!deleteRecordingFile(path))
            continue;
        // Queued with priority 2, and only for paths that deleteRecordingFile accepted; a refused
        // command is deleted here.
        auto* command = new CDeleteFileAOECommand(path.c_str());
        if (!CActiveObjectEngine::getInstance()->push(command, 2))
            delete command;
        logInfo("%s", playback::formatString(deleteLine, path.c_str()).c_str());
    }
    // Relists the current channel whole, which drops any date range searched before.
    onChannelSelected();
}

void FilePlaybackForm::onItemDoubleClick()
{
    playSelection();
}

void FilePlaybackForm::onStartDateSelected(const QDate& day)
{
    startDate_ = day;
}

void FilePlaybackForm::onEndDateSelected(const QDate& day)
{
    endDate_ = day;
}

void FilePlaybackForm::resetView(int32_t channelIndex)
{
    if (auto* video = item<QRadioButton>(VideoChoice))
        video->setChecked(true);
    if (auto* snapshot = item<QRadioButton>(SnapshotChoice))
        snapshot->setChecked(false);
    setItemText(PlayButton, loadString(StringId::Play));
    if (auto* channels = item<QListWidget>(ChannelList)) {
        // Signals are blocked so setting the row doesn't trigger a listing; the onChannelSelected
        // call at the end lists once and turns an index out of range into channel 1.
        const QSignalBlocker quiet(channels);
        channels->setCurrentRow(channelIndex);
    }
    // Both stored dates are reset along with the calendars, so a later search without new picks
    // covers today.
    startDate_ = endDate_ = QDate::currentDate();
    for (const int id : {StartDayCalendar, EndDayCalendar}) {
        if (auto* calendar = item<platform::ui::MonthCalendar>(id))
            calendar->selectToday();
    }
    onChannelSelected();
}

FilePlaybackForm::ListFileCommand::ListFileCommand(FilePlaybackForm* form, std::string folder,
                                                   std::string pattern, int64_t startTime, int64_t endTime)
    : CBaseAOECommand(AOECommandType::FileList), formGuard_(form), form_(form), folder_(std::move(folder)),
      pattern_(std::move(pattern)), startTime_(startTime), endTime_(endTime)
{
}

int32_t FilePlaybackForm::ListFileCommand::execute()
{
    std::vector<ListedFile> files = listFiles(folder_, pattern_, startTime_, endTime_);
    // The files are moved into the posted task; execute returns 0 whether or not the form still
    // exists.
    platform::ui::postToGui(formGuard_, [form = form_, files = std::move(files)] { form->showFiles(files); });
    return 0;
}

} // namespace KLV
