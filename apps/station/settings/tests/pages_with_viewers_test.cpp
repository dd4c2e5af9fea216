// The Channel and Scheduling pages against the real main window, whose viewers host the recording
// stand-in control.
#include "apps/station/settings/app_cfg_channel_form.h"
#include "apps/station/settings/app_cfg_schd_form.h"

#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/schedule_task.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"

#include "apps/station/liveview/tests/main_form_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>

#include <ctime>
#include <functional>
#include <vector>

#include <string>

namespace {

using KLV::AppCfgChannelForm;
using main_form_test::MainFormTest;

// The control's members that start and stop sending the microphone to the camera.
constexpr platform::com::DISPID AudioTransmitStart = 0x76;
constexpr platform::com::DISPID AudioTransmitStop = 0x79;

class AppCfgChannelFormTest : public MainFormTest {
protected:
    AppCfgChannelFormTest() { page = AppCfgChannelForm::getInstance(nullptr); }
    ~AppCfgChannelFormTest() override { delete page; }

    // The page shows the channel, the test edits it, Apply runs; the calls its viewer's control got.
    template <typename Edit> std::wstring apply(int32_t number, Edit edit)
    {
        EXPECT_TRUE(page->showChannel(KLV::getChannel(number)));
        edit();
        fake_media_viewer::calls(viewer(number));
        EXPECT_TRUE(page->applyChannel());
        return fake_media_viewer::calls(viewer(number));
    }

public:
    void choose(int32_t box, int index) { page->item<QComboBox>(box)->setCurrentIndex(index); }

    AppCfgChannelForm* page = nullptr;
};

// Settings the stream does not depend on reach the running viewer without a restart; a connection
// setting stops it, is pushed, and starts it again only when the channel has an address.
TEST_F(AppCfgChannelFormTest, OnlyConnectionSettingsRestartTheStream)
{
    struct Case {
        const char* name;
        int32_t channel;
        std::function<void(AppCfgChannelFormTest&)> edit;
        std::wstring pushed; // a call showing the channel reached the control
        bool stops;
        bool connects;
    };
    const Case cases[] = {
        {"jitter", 2, [](auto& t) { t.choose(AppCfgChannelForm::JitterBox, 0); }, L"put JitterBufTime(0)",
         false, false},
        {"zoom", 2, [](auto& t) { t.choose(AppCfgChannelForm::ZoomBox, 2); }, L"SetZoomInLimit(1600)", false,
         false},
        {"HTTP port", 2, [](auto& t) { t.page->setItemText(AppCfgChannelForm::HttpPortEdit, L"8080"); },
         L"put MediaPassword(\"\")", false, false},
        {"password without address", 3,
         [](auto& t) { t.page->setItemText(AppCfgChannelForm::PasswordEdit, L"new"); },
         L"put MediaPassword(\"new\")", true, false},
        {"password", 2, [](auto& t) { t.page->setItemText(AppCfgChannelForm::PasswordEdit, L"new"); },
         L"put MediaPassword(\"new\")", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring calls = apply(c.channel, [&] { c.edit(*this); });
        const size_t stop = calls.find(L"Stop()");
        const size_t pushed = calls.find(c.pushed);
        const size_t play = calls.find(L"Play()");
        ASSERT_NE(pushed, std::wstring::npos) << calls;
        EXPECT_EQ(stop != std::wstring::npos, c.stops) << calls;
        EXPECT_EQ(play != std::wstring::npos, c.connects) << calls;
        if (c.stops)
            EXPECT_LT(stop, pushed) << "stopped before the new setting is pushed";
        if (c.connects)
            EXPECT_LT(pushed, play) << "connected with the new setting";
    }
    EXPECT_EQ(KLV::getChannel(2)->getPort(0), 8080);
    EXPECT_EQ(KLV::getChannel(2)->getPassword(), L"new");
    EXPECT_EQ(KLV::getChannel(2)->getJitter(), 0);
    EXPECT_EQ(KLV::getChannel(2)->getZoomInLimit(), 1600);
}

TEST_F(AppCfgChannelFormTest, TalkStartsAndStopsSendingToTheCamera)
{
    using platform::com::Variant;
    ASSERT_TRUE(page->showChannel(KLV::getChannel(2)));
    const std::wstring talk = page->itemText(AppCfgChannelForm::TalkButton);
    const auto clickTalk = [&] { page->item<QAbstractButton>(AppCfgChannelForm::TalkButton)->click(); };

    fake_media_viewer::answerFor(viewer(2), AudioTransmitStart, Variant::boolean(false));
    clickTalk();
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), talk) << "a refused start changes nothing";
    EXPECT_FALSE(viewer(2).isTransmitting());

    fake_media_viewer::answerFor(viewer(2), AudioTransmitStart, Variant::boolean(true));
    clickTalk();
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), L"shutup");
    EXPECT_TRUE(viewer(2).isTransmitting());
    ASSERT_TRUE(page->showChannel(KLV::getChannel(2)));
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), L"shutup") << "shown again while talking";

    fake_media_viewer::answerFor(viewer(2), AudioTransmitStop, Variant::boolean(true));
    clickTalk();
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), talk);
    EXPECT_FALSE(viewer(2).isTransmitting());
}

// The two folders are only shown: a media-path switch made while the page is open survives Apply
// and reaches the viewer.
TEST_F(AppCfgChannelFormTest, ApplyKeepsTheFoldersTheChannelHasNow)
{
    KLV::Channel* channel = KLV::getChannel(2);
    channel->setMediaFilePath(L"/media/first");
    channel->setSnapshotFilePath(L"/media/first/snapshots");
    const std::wstring calls = apply(2, [&] {
        EXPECT_EQ(page->itemText(AppCfgChannelForm::MediaPathEdit), L"/media/first");
        channel->setMediaFilePath(L"/media/second");
        channel->setSnapshotFilePath(L"/media/second/snapshots");
    });
    EXPECT_EQ(channel->getMediaFilePath(), L"/media/second");
    EXPECT_EQ(channel->getSnapshotFilePath(), L"/media/second/snapshots");
    EXPECT_NE(calls.find(L"put MediaFilePath(\"/media/second\")"), std::wstring::npos) << calls;
}

// A schedule task that notes the channel's schedule count whenever its lock is taken and given back
// from outside (nested takings are not noted).
class WatchedScheduleTask : public ScheduleTask {
public:
    explicit WatchedScheduleTask(const KLV::Channel& channel)
        : ScheduleTask(0, TaskClock::system()), channel_(channel)
    {
    }
    bool lock() override
    {
        const bool locked = ScheduleTask::lock();
        if (depth_++ == 0)
            countsAtLock.push_back(channel_.getScheduleCount());
        return locked;
    }
    bool unlock() override
    {
        if (--depth_ == 0)
            countsAtUnlock.push_back(channel_.getScheduleCount());
        return ScheduleTask::unlock();
    }

    std::vector<int32_t> countsAtLock;
    std::vector<int32_t> countsAtUnlock;

private:
    const KLV::Channel& channel_;
    int depth_ = 0;
};

class AppCfgSchdFormTest : public MainFormTest {
protected:
    AppCfgSchdFormTest()
    {
        app.setScheduleTaskFactory([this] {
            task = new WatchedScheduleTask(*KLV::getChannel(2));
            return task;
        });
        page = KLV::AppCfgSchdForm::getInstance(nullptr);
    }
    ~AppCfgSchdFormTest() override { delete page; }

    // Adds an item that matches every minute and lasts ten minutes.
    void addEveryMinute()
    {
        using KLV::AppCfgSchdForm;
        for (int32_t field : {AppCfgSchdForm::MinuteEdit, AppCfgSchdForm::HourEdit, AppCfgSchdForm::DayEdit,
                              AppCfgSchdForm::MonthEdit})
            page->setItemText(field, L"*");
        page->setItemText(AppCfgSchdForm::DurationEdit, L"600");
        page->item<QComboBox>(AppCfgSchdForm::WeekdayBox)->setCurrentIndex(7);
        page->onAdd();
    }
    void removeRow(int row)
    {
        page->item<QListWidget>(KLV::AppCfgSchdForm::ScheduleList)->setCurrentRow(row);
        page->onRemove();
    }

    StationRecording recording{app, TaskClock::system()};
    WatchedScheduleTask* task = nullptr;
    KLV::AppCfgSchdForm* page = nullptr;
};

// Removing a running schedule stops its recording, and the schedule task never sees the channel's
// schedules half changed.
TEST_F(AppCfgSchdFormTest, ApplyStopsARemovedRunningScheduleUnderTheTasksLock)
{
    KLV::Channel* channel = KLV::getChannel(2);
    ASSERT_TRUE(page->showChannel(channel));
    for (int i = 0; i < 3; ++i)
        addEveryMinute();
    ASSERT_TRUE(page->applyChannel());
    ASSERT_EQ(channel->getScheduleCount(), 3);
    ASSERT_NE(task, nullptr);

    fake_media_viewer::answerFor(viewer(2), 0x80 /* StartScheduledRecord */,
                                 platform::com::Variant::boolean(true));
    fake_media_viewer::answerFor(viewer(2), 0x69 /* StopRecord */, platform::com::Variant::boolean(true));
    RecSchedule* last = channel->getSchedule(2);
    ASSERT_TRUE(last->checkStart(std::time(nullptr)));
    ASSERT_TRUE(last->isRunning());
    EXPECT_NE(fake_media_viewer::calls(viewer(2)).find(L"StartScheduledRecord("), std::wstring::npos);

    removeRow(2);
    removeRow(1);
    task->countsAtLock.clear();
    task->countsAtUnlock.clear();
    ASSERT_TRUE(page->applyChannel());
    EXPECT_EQ(channel->getScheduleCount(), 1);
    EXPECT_NE(fake_media_viewer::calls(viewer(2)).find(L"StopRecord()"), std::wstring::npos)
        << "the removed schedule's recording is stopped";
    EXPECT_EQ(task->countsAtLock, std::vector<int32_t>{3}) << "one lock around the whole change";
    EXPECT_EQ(task->countsAtUnlock, std::vector<int32_t>{1});
}

} // namespace
