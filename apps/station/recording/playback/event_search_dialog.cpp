/*
 * The Event page of the playback window. onInitDialog fills the texts, columns, lists, pickers and
 * calendars, then opens the EventDatabase; onCommand dispatches the buttons and check boxes.
 * criteria turns the checked controls into a from/to pair; OnSearch passes it to the database and
 * lists the results with each event id as item data, which open and delete read back. A rebuild is
 * owned through rebuild_, and its listener posts progress and its end to the GUI thread through a
 * QPointer guard. Deletion runs as a command on the command engine and refreshes the list through
 * the same kind of guard.
 */
#include "apps/station/recording/playback/event_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <set>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/recording/event_database.h"
#include "apps/station/recording/playback/database_rebuild.h"
#include "apps/station/recording/playback/event_list_texts.h"
#include "apps/station/recording/playback/playback_context.h"
#include "apps/station/recording/playback/playlist.h"
#include "apps/station/recording/playback/string_ids.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/month_calendar.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/time_picker.h"

namespace {

using platform::ui::loadString;
using Alignment = platform::ui::ReportListView::Alignment;

constexpr int kChannelCount = 36;
constexpr int kMediaPathCount = 5;
// 86,399 s, the end time used when the end picker is missing.
constexpr int kLastSecondOfDay = 23 * 3600 + 59 * 60 + 59;
// Items of the criteria lists.
constexpr int kScheduledItem = 0;
constexpr int kTriggeredItem = 1;

struct ResultColumn {
    int title;
    Alignment alignment;
    int width;
};
// Column order must match the texts built by eventListTexts.
constexpr ResultColumn kColumns[] = {
    {StringId::IndexColumn, Alignment::Center, 50},
    {StringId::EventTypeColumn, Alignment::Left, 100},
    {StringId::TriggerTypeColumn, Alignment::Left, 125},
    {StringId::TriggerStatusColumn, Alignment::Center, 120},
    {StringId::HardwareTriggerColumn, Alignment::Center, 135},
    {StringId::EventStartColumn, Alignment::Left, 220},
    {StringId::EventDurationColumn, Alignment::Center, 150},
    {StringId::ChannelColumn, Alignment::Center, 75},
    {StringId::EventIdColumn, Alignment::Left, 75},
};

// Controls whose texts come from the string table.
constexpr std::pair<int, int> kControlTexts[] = {
    {CDBPlayback::QueryCriteriaGroup, StringId::QueryCriteriaGroup},
    {CDBPlayback::DateTimeRangeBox, StringId::DateTimeRangeBox},
    {CDBPlayback::ChannelBox, StringId::DateTimeRangeBox + 1},
    {CDBPlayback::EventTypeBox, StringId::DateTimeRangeBox + 2},
    {CDBPlayback::SoftwareTriggerGroup, StringId::SoftwareTriggerGroup},
    {CDBPlayback::TriggerTypeBox, StringId::DateTimeRangeBox + 3},
    {CDBPlayback::TriggerStatusBox, StringId::DateTimeRangeBox + 4},
    {CDBPlayback::HardwareTriggerGroup, StringId::HardwareTriggerGroup},
    {CDBPlayback::PinBoxes[0], StringId::DateTimeRangeBox + 5},
    {CDBPlayback::PinBoxes[1], StringId::DateTimeRangeBox + 6},
    {CDBPlayback::PinBoxes[2], StringId::DateTimeRangeBox + 7},
    {CDBPlayback::PinBoxes[3], StringId::DateTimeRangeBox + 8},
    {CDBPlayback::RebuildButton, StringId::DateTimeRangeBox + 9},
    {CDBPlayback::OpenEventButton, StringId::DateTimeRangeBox + 10},
    {CDBPlayback::DeleteEventButton, StringId::DateTimeRangeBox + 11},
    {CDBPlayback::SearchButton, StringId::DateTimeRangeBox + 12},
};

// The controls a rebuild disables.
constexpr int kSearchControls[] = {CDBPlayback::RebuildButton, CDBPlayback::SearchButton,
                                   CDBPlayback::OpenEventButton, CDBPlayback::DeleteEventButton,
                                   CDBPlayback::ResultList};

// Always five entries, empty ones included; the rebuild skips those.
std::vector<std::string> mediaPaths()
{
    std::vector<std::string> paths;
    for (int index = 0; index < kMediaPathCount; ++index)
        paths.push_back(toUtf8(KLV::AppConfig::getInstance()->getMediaPath(index)));
    return paths;
}

} // namespace

CDBPlayback::CDBPlayback(QWidget* parent) : Dialog(DialogId, parent)
{
    setIgnoresEnterAndEscape(true);
}

// The rebuild goes first: its destructor cancels it and waits up to StopWait before the page's own
// database is closed.
CDBPlayback::~CDBPlayback()
{
    rebuild_.reset();
    database_.reset();
}

platform::ui::ReportListView* CDBPlayback::resultList() const
{
    return item<platform::ui::ReportListView>(ResultList);
}

void CDBPlayback::onInitDialog()
{
    for (const auto& [id, stringId] : kControlTexts)
        setItemText(id, loadString(stringId));
    if (platform::ui::ReportListView* list = resultList()) {
        for (size_t i = 0; i < std::size(kColumns); ++i)
            list->insertColumn(int(i), loadString(kColumns[i].title), kColumns[i].alignment,
                               kColumns[i].width);
        list->setGridLines(true);
        // A double click on any row opens the selected events, the same as Open Event.
        list->setDoubleClickHandler([this](int) { OnOpenEvent(); });
    }

    if (auto* channels = item<QComboBox>(ChannelList)) {
        for (int channel = 1; channel <= kChannelCount; ++channel)
            channels->addItem(QString::asprintf("%02d", channel));
    }
    // Runs after the channel list is filled, since setting the current index needs the items to
    // exist.
    selectCurrentChannel();
    for (const int id :
         {TriggerTypeList, TriggerStatusList, PinLists[0], PinLists[1], PinLists[2], PinLists[3]}) {
        if (auto* list = item<QComboBox>(id))
            list->setCurrentIndex(0);
    }
    if (auto* eventType = item<QComboBox>(EventTypeList)) {
        // activated fires only on a user's choice, so this default does not run
        // OnEventTypeChanged.
        eventType->setCurrentIndex(kTriggeredItem);
        QObject::connect(eventType, &QComboBox::activated, this, [this] { OnEventTypeChanged(); });
    }

    for (const int id : {StartTimePicker, EndTimePicker}) {
        if (auto* picker = item<platform::ui::TimePicker>(id))
            picker->setFormat(platform::ui::TimePicker::DefaultFormat);
    }
    if (auto* picker = item<platform::ui::TimePicker>(StartTimePicker))
        picker->setTimeOfDay(0, 0, 0);
    if (auto* picker = item<platform::ui::TimePicker>(EndTimePicker))
        picker->setTimeOfDay(23, 59, 59);

    // The day handler writes the picked day straight into the member passed to it, startDate_ or
    // endDate_, which criteria reads later.
    const auto connectCalendar = [this](int id, QDate& day) {
        if (auto* calendar = item<platform::ui::MonthCalendar>(id)) {
            playback::limitToRecordingDays(calendar);
            calendar->setDaySelectedHandler([&day](const QDate& picked) { day = picked; });
        }
    };
    connectCalendar(StartDayCalendar, startDate_);
    connectCalendar(EndDayCalendar, endDate_);
    // Runs after the handlers are connected; it sets both dates to today and selects today on both
    // calendars.
    resetCalendars();

    database_ = std::make_unique<EventDatabase>();
    setChecked(DateTimeRangeBox, true);
    setChecked(ChannelBox, true);
    // Non-administrators cannot rebuild or delete; enableSearchControls keeps this rule.
    if (!playback::currentUserIsAdministrator()) {
        for (const int id : {RebuildButton, DeleteEventButton})
            item(id)->setEnabled(false);
    }
}

void CDBPlayback::onCommand(int id)
{
    switch (id) {
    case SearchButton:
        OnSearch();
        break;
    case OpenEventButton:
        OnOpenEvent();
        break;
    case DeleteEventButton:
        OnDeleteEvent();
        break;
    case RebuildButton:
        OnRebuildDatabase();
        break;
    case TriggerTypeBox:
    case TriggerStatusBox:
        OnSoftwareCriterionClicked();
        break;
    default:
        // The pin boxes are an array rather than single cases, so they are matched here; anything
        // else goes to the base dialog.
        if (std::find(std::begin(PinBoxes), std::end(PinBoxes), id) != std::end(PinBoxes))
            OnPinClicked();
        else
            Dialog::onCommand(id);
    }
}

void CDBPlayback::selectCurrentChannel()
{
    if (auto* channels = item<QComboBox>(ChannelList))
        channels->setCurrentIndex(playback::currentViewerIndex());
}

void CDBPlayback::resetCalendars()
{
    startDate_ = endDate_ = QDate::currentDate();
    for (const int id : {StartDayCalendar, EndDayCalendar}) {
        if (auto* calendar = item<platform::ui::MonthCalendar>(id))
            calendar->selectToday();
    }
}

// Both rows start blank, and only checked boxes fill in a criterion, so an unchecked box leaves
// that field at its blank value.
std::pair<EventSearchRow, EventSearchRow> CDBPlayback::criteria() const
{
    EventSearchRow from = initEventSearchRow();
    EventSearchRow to = initEventSearchRow();
    if (isChecked(DateTimeRangeBox)) {
        const auto secondsOfDay = [this](int id, int fallback) {
            const auto* picker = item<platform::ui::TimePicker>(id);
            return picker ? picker->secondsOfDay() : fallback;
        };
        const std::optional<int64_t> start =
            playback::localTime(startDate_, secondsOfDay(StartTimePicker, 0));
        const std::optional<int64_t> end =
            playback::localTime(endDate_, secondsOfDay(EndTimePicker, kLastSecondOfDay));
        // The range is set only when both times convert. min and max order them, so a start after
        // the end still gives a valid range, and clamping keeps the values inside int32_t.
        if (start && end) {
            from.Timestamp = int32_t(std::clamp<int64_t>(std::min(*start, *end), INT32_MIN, INT32_MAX));
            to.Timestamp = int32_t(std::clamp<int64_t>(std::max(*start, *end), INT32_MIN, INT32_MAX));
        }
    }
    if (isChecked(ChannelBox))
        from.Channel = selectedIndex(ChannelList) + 1;
    if (isChecked(TriggerTypeBox))
        from.SWInputSource = selectedIndex(TriggerTypeList) + 1;
    if (isChecked(EventTypeBox))
        from.Type = selectedIndex(EventTypeList) == kScheduledItem ? "S" : "T";
    if (isChecked(TriggerStatusBox)) {
        static constexpr const char* statuses[] = {"1", "0", "2"}; // start, stop, start/stop
        // A missing list gives -1, which the clamp turns into 0, the start status.
        from.SWInputStatus = statuses[std::clamp(selectedIndex(TriggerStatusList), 0, 2)];
    }
    // Pins whose box is unchecked stay 0, which marks them as unset.
    char* pins[] = {&from.HWInputsP1, &from.HWInputsP2, &from.HWInputsP3, &from.HWInputsP4};
    for (int pin = 0; pin < 4; ++pin) {
        static constexpr char states[] = {'1', '0', '2'}; // active, inactive, active/inactive
        if (isChecked(PinBoxes[pin]))
            *pins[pin] = states[std::clamp(selectedIndex(PinLists[pin]), 0, 2)];
    }
    return {from, to};
}

void CDBPlayback::OnSearch()
{
    // database_ exists only after onInitDialog.
    if (!database_)
        return;
    platform::ui::ReportListView* list = resultList();
    // Cleared first, so a busy database leaves an empty list behind the warning.
    list->deleteAllItems();
    const auto [from, to] = criteria();
    if (database_->search(from, to) == EventDatabase::Busy) {
        const std::wstring caption = loadString(StringId::Warning);
        platform::ui::messageBox(this, loadString(StringId::DatabaseBusy), caption.c_str(),
                                 platform::ui::MbOk);
        return;
    }
    std::vector<platform::ui::ReportListView::Row> rows;
    // Results are read by index until getResult returns null. The 0-based index becomes the Index
    // column, and the EventID becomes the row's data for selectedEventIds.
    for (int32_t i = 0; const EventSearchRow* row = database_->getResult(i); ++i)
        rows.push_back({eventListTexts(i, *row), row->EventID});
    list->setItems(std::move(rows));
}

std::vector<int32_t> CDBPlayback::selectedEventIds() const
{
    std::vector<int32_t> ids;
    const platform::ui::ReportListView* list = resultList();
    // The item data is the EventID stored by OnSearch.
    for (const int row : list->selectedItems())
        ids.push_back(list->itemData(row).toInt());
    return ids;
}

void CDBPlayback::OnOpenEvent()
{
    if (!database_)
        return;
    const PlayerChoice player = choosePlayer();
    std::vector<std::string> paths;
    // The set drops paths shared by several events while the vector keeps first-seen order: events
    // with (p1, p2) and (p2, p3) play p1, p2, p3.
    std::set<std::string> collected;
    for (const int32_t eventId : selectedEventIds()) {
        const std::optional<std::vector<std::string>> recordings = database_->getEventMediaPaths(eventId);
        // One selected event without media stops the whole open, shows an error and refreshes the
        // list; nothing is played.
        if (!recordings) {
            const std::wstring caption = loadString(StringId::Error);
            platform::ui::messageBox(this, loadString(StringId::MediaFileInvalid), caption.c_str(),
                                     platform::ui::MbOk);
            OnSearch();
            return;
        }
        for (const std::string& path : *recordings) {
            if (collected.insert(path).second)
                paths.push_back(path);
        }
    }
    if (!paths.empty())
        playPlaylist(player, buildPlaylist(player.format, paths), this);
}

void CDBPlayback::OnDeleteEvent()
{
    // Taken before the question: a refresh arriving while it is open replaces the rows.
    std::vector<int32_t> eventIds = selectedEventIds();
    if (eventIds.empty())
        return;
    if (platform::ui::messageBox(this, loadString(StringId::DeleteEventsQuestion), L"",
                                 platform::ui::MbYesNo) != platform::ui::IdYes)
        return;
    // The engine owns the command only when push succeeds; otherwise it is deleted here.
    auto* command = new CDeleteEventAOECommand(this, std::move(eventIds));
    if (!CActiveObjectEngine::getInstance()->push(command, 2))
        delete command;
}

void CDBPlayback::OnRebuildDatabase()
{
    // The question comes first. If a rebuild is already running, the controls are disabled and the
    // running rebuild is left to re-enable them when it ends.
    if (platform::ui::messageBox(this, loadString(StringId::ImportQuestion), nullptr,
                                 platform::ui::MbYesNo) != platform::ui::IdYes)
        return;
    enableSearchControls(false);
    if (rebuild_)
        return;
    // Both listener functions run on the rebuild thread. They touch the page only inside functions
    // posted to the GUI thread with this guard, so a page destroyed meanwhile is never used.
    const QPointer<QObject> guard(this);
    DatabaseRebuild::Listener listener;
    listener.fileStarted = [guard, page = this](const std::string& path) {
        const std::wstring text = fromUtf8(playback::formatString(StringId::BeingProcessed, path.c_str()));
        platform::ui::postToGui(guard, [page, text] { page->setItemText(ProgressEdit, text); });
    };
    listener.finished = [guard, page = this] {
        platform::ui::postToGui(guard, [page] { page->onRebuildEnded(); });
    };
    // If the thread cannot start, the rebuild is dropped at once and the controls come back.
    rebuild_ = std::make_unique<DatabaseRebuild>(mediaPaths(), std::move(listener));
    if (!rebuild_->start()) {
        rebuild_.reset();
        enableSearchControls(true);
    }
}

// The thread calls finished just before marking itself ended, so the destructor run by this reset
// waits only briefly and then joins.
void CDBPlayback::onRebuildEnded()
{
    rebuild_.reset();
    enableSearchControls(true);
    platform::ui::messageBox(this, loadString(StringId::RebuildComplete));
    OnSearch();
}

// Re-enabling still leaves Rebuild and Delete disabled for non-administrators.
void CDBPlayback::enableSearchControls(bool enabled)
{
    for (const int id : kSearchControls) {
        const bool administratorOnly = id == RebuildButton || id == DeleteEventButton;
        if (QWidget* control = item(id))
            control->setEnabled(enabled && (!administratorOnly || playback::currentUserIsAdministrator()));
    }
}

// A Scheduled search turns off every trigger control. isChecked ignores whether a box is enabled,
// so the two calls also uncheck the trigger type, status and pin boxes; otherwise they would still
// count in criteria.
void CDBPlayback::OnEventTypeChanged()
{
    const bool triggered = selectedIndex(EventTypeList) != kScheduledItem;
    std::vector<int> controls{TriggerTypeBox, TriggerTypeList, TriggerStatusBox, TriggerStatusList};
    controls.insert(controls.end(), std::begin(PinBoxes), std::end(PinBoxes));
    controls.insert(controls.end(), std::begin(PinLists), std::end(PinLists));
    for (const int id : controls) {
        if (QWidget* control = item(id))
            control->setEnabled(triggered);
    }
    if (!triggered) {
        OnPinClicked();
        OnSoftwareCriterionClicked();
    }
}

// Software trigger criteria and pin criteria exclude each other: any click on a software box, even
// one that unchecks it, clears all pin boxes, and OnPinClicked does the reverse.
void CDBPlayback::OnSoftwareCriterionClicked()
{
    for (const int id : PinBoxes)
        setChecked(id, false);
}

void CDBPlayback::OnPinClicked()
{
    setChecked(TriggerTypeBox, false);
    setChecked(TriggerStatusBox, false);
}

// A missing control is a no-op here, reads as unchecked in isChecked and gives index -1 in
// selectedIndex.
void CDBPlayback::setChecked(int id, bool checked)
{
    if (auto* box = item<QCheckBox>(id))
        box->setChecked(checked);
}

bool CDBPlayback::isChecked(int id) const
{
    const auto* box = item<QCheckBox>(id);
    return box && box->isChecked();
}

int CDBPlayback::selectedIndex(int id) const
{
    const auto* list = item<QComboBox>(id);
    return list ? list->currentIndex() : -1;
}

CDeleteEventAOECommand::CDeleteEventAOECommand(CDBPlayback* page, std::vector<int32_t> eventIds)
    : CBaseAOECommand(AOECommandType::DeleteEvent), pageGuard_(page), page_(page),
      eventIds_(std::move(eventIds))
{
}

// The database is opened only inside this block and closed before the refresh is posted to the
// page. The page pointer is used only in that posted function, on the GUI thread.
int32_t CDeleteEventAOECommand::execute()
{
    {
        EventDatabase database;
        for (const int32_t eventId : eventIds_)
            database.deleteEvent(eventId);
    }
    // Dropped on the GUI thread when the page is gone by then, or was never given.
    platform::ui::postToGui(pageGuard_, [page = page_] { page->OnSearch(); });
    return 0;
}
