#pragma once

#include <QDate>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/station/core/app/command_engine.h"
#include "platform/ui/dialog.h"

class DatabaseRebuild;
class EventDatabase;
struct EventSearchRow;

namespace platform::ui {
class ReportListView;
}

// The Event page of the playback window (dialog 159): searches the event database by time range,
// channel, event type, software trigger and alarm pins, plays the recordings of the events found
// in the external player, deletes events with their recordings (on the command engine) and
// rebuilds the database from the recordings on disk (on a thread of its own). Enter and Escape
// never close it. GUI thread.
class CDBPlayback : public platform::ui::Dialog {
public:
    static constexpr int DialogId = 159;
    // Controls.
    static constexpr int DateTimeRangeBox = 1030;
    static constexpr int StartDayCalendar = 1011;
    static constexpr int EndDayCalendar = 1013;
    static constexpr int StartTimePicker = 1015;
    static constexpr int EndTimePicker = 1018;
    static constexpr int ChannelBox = 1032;
    static constexpr int ChannelList = 1009;
    static constexpr int EventTypeBox = 1038;
    static constexpr int EventTypeList = 1040;
    static constexpr int TriggerTypeBox = 1035;
    static constexpr int TriggerTypeList = 1007;
    static constexpr int TriggerStatusBox = 2713;
    static constexpr int TriggerStatusList = 2714;
    static constexpr int PinBoxes[4] = {2715, 2723, 2725, 2727};
    static constexpr int PinLists[4] = {2716, 2717, 2719, 2721};
    static constexpr int SearchButton = 1024;
    static constexpr int OpenEventButton = 2706;
    static constexpr int DeleteEventButton = 2708;
    static constexpr int RebuildButton = 2707;
    static constexpr int ResultList = 1026;
    static constexpr int ProgressEdit = 2732;
    static constexpr int QueryCriteriaGroup = 2737;
    static constexpr int SoftwareTriggerGroup = 2733;
    static constexpr int HardwareTriggerGroup = 2734;

    explicit CDBPlayback(QWidget* parent);
    // Stops a running rebuild (waiting a bounded time, then leaving it to end on its own).
    ~CDBPlayback() override;

    // The search button: the events matching the checked criteria replace the list, or the
    // operator is told that the database is busy.
    void OnSearch();
    // Open Event (and a double click): the recordings of the selected events in the player.
    void OnOpenEvent();
    // Delete Event: after the operator's Yes, one command deletes the selected events and their
    // recordings, then refreshes the list.
    void OnDeleteEvent();
    // Rebuild DB: after the operator's Yes, the database is rebuilt from the recordings.
    void OnRebuildDatabase();

    // The refresh of the playback window: the current viewer's channel, today on both calendars.
    void selectCurrentChannel();
    void resetCalendars();

    bool isRebuilding() const { return rebuild_ != nullptr; }
    platform::ui::ReportListView* resultList() const;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    void OnEventTypeChanged();
    void OnSoftwareCriterionClicked();
    void OnPinClicked();
    void onRebuildEnded();
    // The search criteria from the checked boxes: the start row and the end row.
    std::pair<EventSearchRow, EventSearchRow> criteria() const;
    std::vector<int32_t> selectedEventIds() const;
    void enableSearchControls(bool enabled);
    void setChecked(int id, bool checked);
    bool isChecked(int id) const;
    int selectedIndex(int id) const;

    QDate startDate_;
    QDate endDate_;
    std::unique_ptr<EventDatabase> database_;
    std::unique_ptr<DatabaseRebuild> rebuild_;
};

// Deletes events with their recordings on the command engine, then refreshes the Event page that
// asked for it, if it still exists.
class CDeleteEventAOECommand : public CBaseAOECommand {
public:
    // Made on the GUI thread; page may be null.
    CDeleteEventAOECommand(CDBPlayback* page, std::vector<int32_t> eventIds);

    int32_t execute() override;

private:
    // page_ is used only on the GUI thread, while the guard holds.
    const QPointer<QObject> pageGuard_;
    CDBPlayback* const page_;
    const std::vector<int32_t> eventIds_;
};
