// The Channel and Scheduling pages against the real main window, whose viewers host the recording
// stand-in control.
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/settings/app_cfg_channel_form.h"
#include "apps/station/settings/app_cfg_event_form.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/app_cfg_found_form.h"
#include "apps/station/settings/app_cfg_schd_form.h"
#include "apps/station/settings/app_cfg_user_form.h"
#include "platform/ui/message_box.h"

#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/schedule_task.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"

#include "apps/station/liveview/tests/main_form_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>

#include <ctime>
#include <cwchar>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include <string>

namespace {

using KLV::AppCfgChannelForm;
using main_form_test::MainFormTest;

// The control's members that start and stop sending the microphone to the camera.
constexpr platform::com::DISPID AudioTransmitStart = 0x76;
constexpr platform::com::DISPID AudioTransmitStop = 0x79;

// Fixture putting the Channel page over MainFormTest's main window. The page is created with no
// parent, and the fixture deletes it.
class AppCfgChannelFormTest : public MainFormTest {
protected:
    AppCfgChannelFormTest() { page = AppCfgChannelForm::getInstance(nullptr); }
    ~AppCfgChannelFormTest() override { delete page; }

    // The page shows the channel, the test edits it, Apply runs; the calls its viewer's control got.
    template <typename Edit> std::wstring apply(int32_t number, Edit edit)
    {
        EXPECT_TRUE(page->showChannel(KLV::getChannel(number)));
        edit();
        // The result of this read is thrown away, which drops the calls logged while the channel
        // was shown and edited. The log returned after Apply then holds only Apply's own calls.
        fake_media_viewer::calls(viewer(number));
        EXPECT_TRUE(page->applyChannel());
        return fake_media_viewer::calls(viewer(number));
    }

public:
    // Selects an entry in one of the page's combo boxes, picked by its item id.
    void choose(int32_t box, int index) { page->item<QComboBox>(box)->setCurrentIndex(index); }

    AppCfgChannelForm* page = nullptr;
};

// Settings the stream does not depend on reach the running viewer without a restart; a connection
// setting stops it, is pushed, and starts it again only when the channel has an address.
TEST_F(AppCfgChannelFormTest, OnlyConnectionSettingsRestartTheStream)
{
    // pushed is one call text proving the channel reached the control. stops and connects say
    // whether Stop() and Play() must appear in the log.
    struct Case {
        const char* name;
        int32_t channel;
        std::function<void(AppCfgChannelFormTest&)> edit;
        std::wstring pushed; // a call showing the channel reached the control
        bool stops;
        bool connects;
    };
    // Channel 3 has no address, so its password change stops the stream and never plays it. In the
    // HTTP port case the empty MediaPassword put only shows that the settings reached the control.
    // The channel 2 cases build on each other, because every case shows the channel as the
    // previous one left it.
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
        // find returns the first occurrence of each call, and the order checks below compare those
        // positions: a stop must come before the push, and the push before the play.
        const size_t stop = calls.find(L"Stop()");
        const size_t pushed = calls.find(c.pushed);
        const size_t play = calls.find(L"Play()");
        ASSERT_NE(pushed, std::wstring::npos) << calls;
        EXPECT_EQ(stop != std::wstring::npos, c.stops) << calls;
        EXPECT_EQ(play != std::wstring::npos, c.connects) << calls;
        if (c.stops) {
            EXPECT_LT(stop, pushed) << "stopped before the new setting is pushed";
        }
        if (c.connects) {
            EXPECT_LT(pushed, play) << "connected with the new setting";
        }
    }
    // Channel 2 now holds every edit from its cases at once. For example, zoom index 2 is stored
    // as the 1600 that was pushed as SetZoomInLimit(1600).
    EXPECT_EQ(KLV::getChannel(2)->getPort(0), 8080);
    EXPECT_EQ(KLV::getChannel(2)->getPassword(), L"new");
    EXPECT_EQ(KLV::getChannel(2)->getJitter(), 0);
    EXPECT_EQ(KLV::getChannel(2)->getZoomInLimit(), 1600);
}

TEST_F(AppCfgChannelFormTest, TalkStartsAndStopsSendingToTheCamera)
{
    using platform::com::Variant;
    ASSERT_TRUE(page->showChannel(KLV::getChannel(2)));
    // The button's text in its idle state, used later to check that the button returns to it.
    const std::wstring talk = page->itemText(AppCfgChannelForm::TalkButton);
    const auto clickTalk = [&] { page->item<QAbstractButton>(AppCfgChannelForm::TalkButton)->click(); };

    // The control answers false to AudioTransmitStart, so the start is refused and neither the
    // button nor the viewer may change.
    fake_media_viewer::answerFor(viewer(2), AudioTransmitStart, Variant::boolean(false));
    clickTalk();
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), talk) << "a refused start changes nothing";
    EXPECT_FALSE(viewer(2).isTransmitting());

    fake_media_viewer::answerFor(viewer(2), AudioTransmitStart, Variant::boolean(true));
    clickTalk();
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), L"shutup");
    EXPECT_TRUE(viewer(2).isTransmitting());
    // Showing the same channel again while it transmits must keep the "shutup" text and not reset
    // the button.
    ASSERT_TRUE(page->showChannel(KLV::getChannel(2)));
    EXPECT_EQ(page->itemText(AppCfgChannelForm::TalkButton), L"shutup") << "shown again while talking";

    // With the stop answered true, the button goes back to its idle text and the viewer stops
    // transmitting.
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
    // The folders change inside the edit step, after showChannel has filled the page. Apply must
    // therefore take the channel's current paths, not the ones the page displayed.
    const std::wstring calls = apply(2, [&] {
        EXPECT_EQ(page->itemText(AppCfgChannelForm::MediaPathEdit), L"/media/first");
        channel->setMediaFilePath(L"/media/second");
        channel->setSnapshotFilePath(L"/media/second/snapshots");
    });
    EXPECT_EQ(channel->getMediaFilePath(), L"/media/second");
    EXPECT_EQ(channel->getSnapshotFilePath(), L"/media/second/snapshots");
    EXPECT_NE(calls.find(L"put MediaFilePath(\"/media/second\")"), std::wstring::npos) << calls;
}

// The stream path is taken as the operator meant it, or refused with a message and nothing stored.
TEST_F(AppCfgChannelFormTest, TheStreamPathIsTakenAsMeantOrRefused)
{
    std::vector<std::wstring> boxes;
    // Replaces message boxes: each text is recorded, the owner must be the page, and every box is
    // answered OK.
    platform::ui::setMessageBoxPresenter([&](const platform::ui::MessageBoxRequest& request) {
        EXPECT_EQ(request.owner, page);
        boxes.push_back(request.text);
        return platform::ui::IdOk;
    });
    struct Case {
        const wchar_t* typed;
        bool taken;
        const wchar_t* ip;
        int32_t port;
        const wchar_t* path;
        const wchar_t* login;
        const wchar_t* password;
    };
    const Case cases[] = {
        {L"live.sdp", true, L"127.0.0.1", 554, L"/live.sdp", L"", L""},
        {L"/live.sdp", true, L"127.0.0.1", 554, L"/live.sdp", L"", L""},
        {L"rtsp://10.1.2.3:8554/cam/1", true, L"10.1.2.3", 8554, L"/cam/1", L"", L""},
        {L"rtsp://admin:pa:ss@cam.local/live", true, L"cam.local", 554, L"/live", L"admin", L"pa:ss"},
        {L"/live sdp", false, L"", 0, L"", L"", L""},
        {L"rtsp://:8554/live", false, L"", 0, L"", L"", L""},
        {L"rtsp://cam:99999/live", false, L"", 0, L"", L"", L""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE takes narrow text; each wide character is narrowed on its own, which suits
        // these ASCII cases.
        SCOPED_TRACE(std::string(c.typed, c.typed + std::wcslen(c.typed)));
        KLV::Channel* channel = KLV::getChannel(2);
        // Each case starts from the same channel, so a refusal can be checked against "/before"
        // and no earlier case leaks into the next.
        channel->setIP(L"127.0.0.1");
        channel->setPort(1, 554);
        channel->setStreamingURL(L"/before");
        channel->setLoginID(L"");
        channel->setPassword(L"");
        boxes.clear();
        ASSERT_TRUE(page->showChannel(channel));
        page->setItemText(AppCfgChannelForm::StreamPathEdit, c.typed);
        EXPECT_EQ(page->applyChannel(), c.taken);
        EXPECT_EQ(boxes.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(channel->getStreamingURL(), L"/before");
            continue;
        }
        EXPECT_EQ(channel->getIP(), c.ip);
        EXPECT_EQ(channel->getPort(1), c.port);
        EXPECT_EQ(channel->getStreamingURL(), c.path);
        EXPECT_EQ(page->itemText(AppCfgChannelForm::StreamPathEdit), c.path) << "the page shows what it took";
        EXPECT_EQ(channel->getLoginID(), c.login);
        EXPECT_EQ(channel->getPassword(), c.password);
    }
    // Clears the presenter installed above, so later tests do not record into this test's vector.
    platform::ui::setMessageBoxPresenter({});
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
        // The base lock is taken before the count is noted, and in unlock the count is noted
        // before the base unlock. Each count is therefore read while the lock is held.
        const bool locked = ScheduleTask::lock();
        // depth_ counts nested lock calls. Only the outermost lock notes the count from before the
        // change, and only the outermost unlock notes the one after it.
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
    // A reference, so the channel must outlive the task.
    const KLV::Channel& channel_;
    int depth_ = 0;
};

class AppCfgSchdFormTest : public MainFormTest {
protected:
    AppCfgSchdFormTest()
    {
        // The recording service obtains its schedule task through this factory. The fixture only
        // keeps the pointer and never deletes it; task stays null until the factory runs, which
        // the test expects by the first Apply.
        app.setScheduleTaskFactory([this] {
            task = new WatchedScheduleTask(*KLV::getChannel(2));
            return task;
        });
        page = KLV::AppCfgSchdForm::getInstance(nullptr);
    }
    // The schedule task and the channels' schedules go while the recording service is here.
    ~AppCfgSchdFormTest() override
    {
        // The page goes first, then shutDown, matching the comment above about the recording
        // service.
        delete page;
        shutDown();
    }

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

    // Declared before task and page, so the recording service exists before the constructor body
    // installs the factory and creates the page.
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

    // Both control members named in the comments answer true, so the scheduled recording starts
    // and can be stopped.
    fake_media_viewer::answerFor(viewer(2), 0x80 /* StartScheduledRecord */,
                                 platform::com::Variant::boolean(true));
    fake_media_viewer::answerFor(viewer(2), 0x69 /* StopRecord */, platform::com::Variant::boolean(true));
    RecSchedule* last = channel->getSchedule(2);
    // The third schedule matches every minute, so checkStart at the current time starts it.
    ASSERT_TRUE(last->checkStart(std::time(nullptr)));
    ASSERT_TRUE(last->isRunning());
    EXPECT_NE(fake_media_viewer::calls(viewer(2)).find(L"StartScheduledRecord("), std::wstring::npos);

    // Rows are removed from the highest index down, so each index stays valid. Of rows 0, 1 and 2,
    // row 2 (the running schedule) goes first and row 0 remains.
    removeRow(2);
    removeRow(1);
    // Drops the lock notes left by the first Apply, so only the second Apply's locking is checked.
    task->countsAtLock.clear();
    task->countsAtUnlock.clear();
    ASSERT_TRUE(page->applyChannel());
    EXPECT_EQ(channel->getScheduleCount(), 1);
    EXPECT_NE(fake_media_viewer::calls(viewer(2)).find(L"StopRecord()"), std::wstring::npos)
        << "the removed schedule's recording is stopped";
    // One outermost lock around the whole change: it saw 3 schedules when taken and 1 when given
    // back, never a count in between.
    EXPECT_EQ(task->countsAtLock, std::vector<int32_t>{3}) << "one lock around the whole change";
    EXPECT_EQ(task->countsAtUnlock, std::vector<int32_t>{1});
}

// The dialog over the main window: Save from each page writes exactly that page's keys.
class AppCfgFormSaveTest : public MainFormTest {
protected:
    AppCfgFormSaveTest()
    {
        // Every message box is recorded and answered OK. The form must not be left in FormFailed
        // when it is created.
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return platform::ui::IdOk;
        });
        form = KLV::AppCfgForm::getInstance(nullptr);
        EXPECT_NE(form->getState(), FormFailed);
    }
    ~AppCfgFormSaveTest() override
    {
        // The form is deleted before shutDown, and the presenter is cleared last, after anything
        // that could still show a box.
        delete form;
        shutDown();
        platform::ui::setMessageBoxPresenter({});
    }

    // Reads the whole configuration file at the path the config gives for its current name.
    std::string fileText() const
    {
        return readBytes(std::filesystem::path(config->getConfigFilePath(config->getConfigName().c_str())));
    }
    void choose(KLV::AppCfgForm::Tab tab) const
    {
        // Switches tabs through the tab bar, as the operator would, and then asserts that the form
        // took the switch.
        form->getTabs()->tabBar()->setCurrentIndex(form->indexOf(tab));
        ASSERT_EQ(form->selectedTab(), tab);
    }

    StationRecording recording{app, TaskClock::system()};
    KLV::AppCfgForm* form = nullptr;
    std::vector<std::wstring> boxes;
};

using Section = std::vector<std::pair<std::string, std::string>>;

// The file's sections by name, each with its key and value lines in file order.
std::map<std::string, Section> sectionsOf(const std::string& text)
{
    // Lines before any header are ignored. A repeated header appends to the same section, since
    // the map's operator[] returns the existing one. A key ends at the first '=', so "a=b=c" gives
    // key "a" and value "b=c".
    std::map<std::string, Section> sections;
    Section* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[') && line.ends_with(']'))
            current = &sections[line.substr(1, line.size() - 2)];
        else if (const size_t equals = line.find('='); current && equals != std::string::npos)
            current->emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return sections;
}

std::string valueOf(const Section& section, const std::string& key)
{
    // The first matching key wins. "(none)" stands for a missing key, so a failed compare prints a
    // readable value.
    for (const auto& [name, value] : section)
        if (name == key)
            return value;
    return "(none)";
}

std::vector<std::string> keysOf(const Section& section)
{
    // Keys come back in file order, duplicates kept, so the comparison below also checks order and
    // repetition.
    std::vector<std::string> keys;
    for (const auto& entry : section)
        keys.push_back(entry.first);
    return keys;
}

TEST_F(AppCfgFormSaveTest, ApplyWritesNothingAndSaveFromEachPageWritesItsKeys)
{
    using KLV::AppCfgForm;
    struct Case {
        const char* name;
        std::function<void()> edit; // on the dialog, channel 12 chosen
        std::string section;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"Fundamental",
         [this] {
             choose(AppCfgForm::Fundamental);
             KLV::AppCfgFoundForm::instance()
                 ->item<QAbstractButton>(KLV::AppCfgFoundForm::OverwriteCheck)
                 ->click();
         },
         "FOUNDAMENTAL", "ArchiveOverwritable", "1"},
        {"Channel",
         [this] {
             choose(AppCfgForm::ChannelTab);
             AppCfgChannelForm::instance()->setItemText(AppCfgChannelForm::HttpPortEdit, L"8080");
         },
         "CHANNEL12", "ControlPort", "8080"},
        {"Event",
         [this] {
             choose(AppCfgForm::Event);
             KLV::AppCfgEventForm::instance()->setItemText(KLV::AppCfgEventForm::NameEdit, L"door");
         },
         "CHANNEL12", "EventBoot", "0|door|T|0|xxxx|1|-1|x|10"},
        {"Scheduling",
         [this] {
             choose(AppCfgForm::Scheduling);
             auto* page = KLV::AppCfgSchdForm::instance();
             using KLV::AppCfgSchdForm;
             page->setItemText(AppCfgSchdForm::MinuteEdit, L"30");
             page->setItemText(AppCfgSchdForm::HourEdit, L"8");
             page->setItemText(AppCfgSchdForm::DayEdit, L"*");
             page->setItemText(AppCfgSchdForm::MonthEdit, L"*");
             page->setItemText(AppCfgSchdForm::DurationEdit, L"60");
             page->item<QComboBox>(AppCfgSchdForm::WeekdayBox)->setCurrentIndex(1);
             page->onAdd();
         },
         "CHANNEL12", "RecSchedule", "30,8,-1,-1,1,60"},
        {"User",
         [this] {
             choose(AppCfgForm::UserTab);
             auto* page = KLV::AppCfgUserForm::instance();
             page->item<QComboBox>(KLV::AppCfgUserForm::UserBox)->setCurrentIndex(1);
             page->onUserSelected();
             page->setItemText(KLV::AppCfgUserForm::NewPassword, L"new");
             page->setItemText(KLV::AppCfgUserForm::Confirmation, L"new");
             page->changePassword();
         },
         "USER2", "Password", "8f00c17f3f8a0228efccce2286c82b90"}, // MD5 of "new" in UTF-16LE
    };
    // Channel 12 is chosen once for all pages; this is why each channel case expects the CHANNEL12
    // section.
    form->showChannelPage(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the Scheduling case, "*" for day and month is stored as -1, after minute 30 and hour
        // 8 and before the weekday and the duration of 60.
        c.edit();
        const std::string before = fileText();
        form->apply();
        // For every page but User, Apply after an edit must leave the file's bytes unchanged; only
        // Save then writes the edited key.
        if (c.section != "USER2") {
            EXPECT_EQ(fileText(), before) << "Apply alone writes nothing";
        }
        ASSERT_TRUE(form->save());
        const auto sections = sectionsOf(fileText());
        ASSERT_TRUE(sections.contains(c.section)) << fileText();
        EXPECT_EQ(valueOf(sections.at(c.section), c.key), c.value);
    }
    // Only the User case shows a box, and only once.
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"The password is changed!"});

    // Every Save writes the whole of what it holds: the fundamental settings, the channels changed
    // (only channel 12 here) and both accounts.
    const auto sections = sectionsOf(fileText());
    using Keys = std::vector<std::string>;
    const Keys accountKeys{"LoginID", "Password"};
    // Map equality needs exactly these sections, each with these keys in this order. Any other
    // channel section would fail it, so Save writes only the channels changed.
    const std::map<std::string, Keys> expected{
        {"FOUNDAMENTAL",
         {"ViewerLayout", "ReservedSpace", "ReservedSpacePercentage", "MediaPath1", "MediaPath2",
          "MediaPath3", "MediaPath4", "MediaPath5", "ArchiveOverwritable", "PlayKeyFrameOnly",
          "RenderFPSFactor", "JoystickPort"}},
        {"CHANNEL12", {"IP",           "ControlPort",   "StreamingPort",   "StreamingURL", "LoginID",
                       "Password",     "MediaType",     "Jitter",          "ZoomInLimit",  "AudioUploadCodec",
                       "RecLimitType", "RecLimitValue", "MediaFileFormat", "EventBoot",    "EventHWInput",
                       "EventMD1",     "EventMD2",      "EventMD3",        "EventBD1",     "EventBD2",
                       "EventBD3",     "RecSchedule"}},
        {"USER1", accountKeys},
        {"USER2", accountKeys},
    };
    std::map<std::string, Keys> written;
    for (const auto& [name, section] : sections)
        written[name] = keysOf(section);
    EXPECT_EQ(written, expected);
}

// The camera fields as the operator fills them on the Channel page and presses Apply: what is taken
// reaches the page, the channel and the control's URL, and Save writes it; a refused field is shown
// again as typed with a message, and neither the channel nor the file changes.
TEST_F(AppCfgFormSaveTest, TheCameraFieldsAreTakenOnApplyOrRefusedWithNothingStored)
{
    using KLV::AppCfgForm;
    struct Taken {
        std::wstring ip;
        int32_t port;
        std::wstring path;
        std::wstring login;
        std::wstring password;
    };
    struct Case {
        std::wstring ip;        // typed into the IP field
        std::wstring typedPath; // typed into the RTSP URL field
        std::wstring refusal;   // the message, empty when taken
        Taken taken;
    };
    // The refusal texts are compared whole, so any change to a message must change the test as
    // well.
    const std::wstring ipRefused = L"The IP is the camera's IPv4 address or host name, such as 192.168.0.10, "
                                   L"with or without the RTSP port, such as 192.168.0.10:8554; it holds no "
                                   L"blanks. IPv6 addresses are not supported.";
    const std::wstring pathRefused = L"The RTSP URL is the camera's stream path, such as /live.sdp, or its "
                                     L"whole rtsp:// address; it holds no blanks. IPv6 addresses are not "
                                     L"supported.";
    const Case cases[] = {
        {L"192.168.0.12", L"rtsp://127.0.0.1:18554", L"", Taken{L"127.0.0.1", 18554, L"/", L"", L""}},
        {L"192.168.0.12", L"rtsp://cam.local", L"", Taken{L"cam.local", 554, L"/", L"", L""}},
        {L"192.168.0.12", L"rtsp://cam.local/", L"", Taken{L"cam.local", 554, L"/", L"", L""}},
        {L"192.168.0.12", L"rtsp://user:pw@10.1.2.3:8554/live.sdp", L"",
         Taken{L"10.1.2.3", 8554, L"/live.sdp", L"user", L"pw"}},
        {L" ", L"rtsp://10.1.2.3/live.sdp", L"", Taken{L"10.1.2.3", 554, L"/live.sdp", L"", L""}},
        {L"192.168.0.10:8554", L"/live.sdp", L"", Taken{L"192.168.0.10", 8554, L"/live.sdp", L"", L""}},
        {L" ", L"/live.sdp", ipRefused, {}},
        {L"10.0.0. 5", L"/live.sdp", ipRefused, {}},
        {L"10.0.0.5\t", L"/live.sdp", ipRefused, {}},
        {L"192.168.0.10:99999", L"/live.sdp", ipRefused, {}},
        {L":8554", L"/live.sdp", ipRefused, {}},
        {L"192.168.0.10/live.sdp", L"/live.sdp", ipRefused, {}},
        {L"fe80::1", L"/live.sdp", ipRefused, {}},
        {L"[fe80::1]", L"/live.sdp", ipRefused, {}},
        {L"[fe80::1]:8554", L"/live.sdp", ipRefused, {}},
        {L"192.168.0.12", L"rtsp://[fe80::1]:8554/live.sdp", pathRefused, {}},
    };
    KLV::Channel* channel = KLV::getChannel(12);
    // The viewer showing channel 12, whose control log shows what Apply sent.
    Viewer& shown = *MainForm::instance()->getViewerOfChannel(channel);
    auto* page = AppCfgChannelForm::instance();
    const auto click = [&](int32_t button) { form->item<QAbstractButton>(button)->click(); };
    const auto stored = [&](const char* key) { return valueOf(sectionsOf(fileText()).at("CHANNEL12"), key); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typedPath.begin(), c.typedPath.end()) + " at IP " +
                     std::string(c.ip.begin(), c.ip.end()));
        // Resets the channel and saves it, so both the channel and the file start from "/before".
        // Refusals can then be checked against both.
        channel->setIP(L"192.168.0.12");
        channel->setPort(1, 554);
        channel->setStreamingURL(L"/before");
        channel->setLoginID(L"");
        channel->setPassword(L"");
        form->showChannelPage(12);
        click(AppCfgForm::SaveButton);
        ASSERT_EQ(stored("StreamingURL"), "/before");
        boxes.clear();
        // Drops the calls logged so far, so the checks below see only what Apply sent.
        fake_media_viewer::calls(shown);

        page->setItemText(AppCfgChannelForm::IpEdit, c.ip);
        page->setItemText(AppCfgChannelForm::StreamPathEdit, c.typedPath);
        click(AppCfgForm::ApplyButton);
        if (!c.refusal.empty()) {
            EXPECT_EQ(boxes, std::vector<std::wstring>{c.refusal});
            // A refused IP stays in its field as typed, and the dialog stays on the Channel tab.
            EXPECT_EQ(page->itemText(AppCfgChannelForm::IpEdit), c.ip) << "kept for the operator to correct";
            EXPECT_EQ(form->selectedTab(), AppCfgForm::ChannelTab);
            EXPECT_EQ(channel->getIP(), L"192.168.0.12");
            EXPECT_EQ(channel->getStreamingURL(), L"/before");
            // No MediaURL put means the refusal never touched the control.
            EXPECT_EQ(fake_media_viewer::calls(shown).find(L"MediaURL"), std::wstring::npos);
            click(AppCfgForm::SaveButton);
            EXPECT_EQ(stored("IP"), "192.168.0.12");
            EXPECT_EQ(stored("StreamingURL"), "/before");
            continue;
        }
        const Taken& taken = c.taken;
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(page->itemText(AppCfgChannelForm::IpEdit), taken.ip) << "the page shows what it took";
        EXPECT_EQ(page->itemText(AppCfgChannelForm::RtspPortEdit), std::to_wstring(taken.port));
        EXPECT_EQ(page->itemText(AppCfgChannelForm::StreamPathEdit), taken.path);
        EXPECT_EQ(channel->getIP(), taken.ip);
        EXPECT_EQ(channel->getPort(1), taken.port);
        EXPECT_EQ(channel->getStreamingURL(), taken.path);
        EXPECT_EQ(channel->getLoginID(), taken.login);
        EXPECT_EQ(channel->getPassword(), taken.password);
        const std::wstring url = L"rtsp://" + taken.ip + L":" + std::to_wstring(taken.port) + taken.path;
        EXPECT_NE(fake_media_viewer::calls(shown).find(L"put MediaURL(\"" + url + L"\")\nPlay()"),
                  std::wstring::npos);
        click(AppCfgForm::SaveButton);
        EXPECT_EQ(stored("IP"), std::string(taken.ip.begin(), taken.ip.end()));
        EXPECT_EQ(stored("StreamingPort"), std::to_string(taken.port));
        EXPECT_EQ(stored("StreamingURL"), std::string(taken.path.begin(), taken.path.end()));
    }
}

// While the processor-overload protection decodes key frames only, the Fundamental page's box shows
// the operator's own setting, and Save writes what the box shows.
TEST_F(AppCfgFormSaveTest, KeyFramesOnlyShownAndSavedIsTheOperatorsSettingNotTheProtections)
{
    using KLV::AppCfgFoundForm;
    // With the protection on, key frames alone are decoded even though the operator's own setting
    // is off.
    config->setOverloadKeyFramesOnly(true);
    ASSERT_TRUE(config->decodesKeyFramesOnly());
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked by the operator" : "as it was");
        form->showChannelPage(12);
        choose(KLV::AppCfgForm::Fundamental);
        auto* box = AppCfgFoundForm::instance()->item<QAbstractButton>(AppCfgFoundForm::KeyFramesCheck);
        ASSERT_NE(box, nullptr);
        // In both passes the box starts unticked: the protection is not shown, and the previous
        // pass ended by clearing the operator's setting.
        EXPECT_FALSE(box->isChecked()) << "the protection is not the operator's setting";
        if (ticked)
            box->click();
        ASSERT_TRUE(form->save());
        EXPECT_EQ(valueOf(sectionsOf(fileText()).at("FOUNDAMENTAL"), "PlayKeyFrameOnly"), ticked ? "1" : "0");
        if (ticked) {
            // The protection ends; the operator's setting stays.
            config->setOverloadKeyFramesOnly(false);
            // With the protection off, key-frame-only decoding now comes from the operator's
            // setting just ticked and saved.
            EXPECT_TRUE(config->decodesKeyFramesOnly());
        }
        // Clears the operator's setting so that the next pass starts unticked.
        config->setPlayKeyFrameOnly(false);
    }
}

} // namespace
