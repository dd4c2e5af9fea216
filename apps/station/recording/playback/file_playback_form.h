#pragma once

#include <QDate>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/recording/playback/file_listing.h"

namespace platform::ui {
class ReportListView;
}

namespace KLV {

class Channel;

// The Media page of the playback window (dialog 3603): lists the recordings or the snapshots of
// one channel, all of them or those of a range of days, oldest first; plays the selected
// recordings in the external player, opens a snapshot with the desktop's picture viewer and
// deletes the selected files. The listing runs on the command engine and its rows reach the list
// in one step on the GUI thread; each row carries its file's path, which playing and deleting use.
// Enter and Escape never close it. GUI thread.
class FilePlaybackForm : public Form {
public:
    static constexpr int32_t DialogId = 3603;
    // Controls.
    static constexpr int StartDayCalendar = 2718;
    static constexpr int EndDayCalendar = 2720;
    static constexpr int ChannelList = 2730;
    static constexpr int FileList = 2729;
    static constexpr int VideoChoice = 2722;
    static constexpr int SnapshotChoice = 2724;
    static constexpr int PlayButton = 2726;
    static constexpr int DeleteButton = 2728;
    static constexpr int SearchButton = 2731;

    // Creates the form on first use, with its window from the template as a child of parent.
    static FilePlaybackForm* getInstance(QWidget* parent);
    // The form, null when there is none.
    static FilePlaybackForm* instance();
    // The recordings' pattern of a media file format: 1 "*.mp4", 2 "*.avi", else none.
    static std::wstring filePattern(int32_t mediaFileFormat);

    ~FilePlaybackForm() override;

    // The channel chosen in the list (channel 1 when none is) is listed whole.
    virtual void onChannelSelected();
    virtual void onVideoChosen();
    virtual void onSnapshotChosen();
    // Recordings: the selected ones in the player. Snapshots: the first selected, else the first.
    virtual void playSelection();
    // After the operator's Yes, deletes the selected files that are not being recorded.
    virtual void deleteSelection();
    // Lists the files of the days from the earlier to the later calendar day, both whole.
    virtual void searchByDate();
    virtual void onItemDoubleClick();
    virtual void onStartDateSelected(const QDate& day);
    virtual void onEndDateSelected(const QDate& day);

    // Recordings of the channel at that index (0 to 35), today on both calendars, listed whole.
    void resetView(int32_t channelIndex);

    Channel* getCurrentChannel() const { return currentChannel_; }
    platform::ui::ReportListView* fileList() const;

    // Lists a folder on the command engine and hands the rows to the form, if it still exists.
    class ListFileCommand : public CBaseAOECommand {
    public:
        // Made on the GUI thread. Times 0 and 0: no range.
        ListFileCommand(FilePlaybackForm* form, std::string folder, std::string pattern, int64_t startTime,
                        int64_t endTime);
        int32_t execute() override;

    private:
        // form_ is used only on the GUI thread, while the guard holds.
        const QPointer<QObject> formGuard_;
        FilePlaybackForm* const form_;
        const std::string folder_;
        const std::string pattern_;
        const int64_t startTime_;
        const int64_t endTime_;
    };

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    explicit FilePlaybackForm(QWidget* parent);
    bool isVideoChosen() const;
    void postListing(int64_t startTime, int64_t endTime);
    void showFiles(const std::vector<ListedFile>& files);
    std::vector<std::string> selectedPaths() const;

    QDate startDate_ = QDate::currentDate();
    QDate endDate_ = QDate::currentDate();
    Channel* currentChannel_ = nullptr;
};

} // namespace KLV
