// The main window's toolbar and standard controls with stand-in controls: the channel strip on a
// clock of the test's own, the commands for everyone and for the administrator, the camera's web
// page, talk-back to an audio-upload group, layouts with the sequence, and exit.
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/liveview/tests/main_form_fixture.h"
#include "platform/ui/message_box.h"
#include "tools/testsupport/event_loop.h"

using namespace main_form_test;
using platform::com::Variant;

namespace {

// Adds a clock the test drives itself to the main-window fixture, so timing rules can be stepped
// without waiting.
class MainFormToolbarTest : public MainFormTest {
protected:
    MainFormToolbarTest()
    {
        KLV::SystemSources sources = KLV::SystemSources::computer();
        // processorStat returns an empty string, so no real processor figures are read. tickMs
        // returns the member now, which each test moves.
        sources.processorStat = [] { return std::string(); };
        sources.tickMs = [this] { return now; };
        form->setSystemSources(sources);
    }

    // The channel whose button stands at strip position 0 (the first of the 13 shown).
    int firstChannelShown() const
    {
        // Strip position 0 is the rectangle the layout gives button 1701. The channel whose
        // visible button sits exactly there is the first shown, and 0 means no button does.
        const KLV::ControlRect first = form->getControlRect(1701);
        for (int channel = 1; channel <= 36; ++channel) {
            const QWidget* button = form->item(1700 + channel);
            if (button->isVisible() &&
                button->geometry() == QRect(first.x, first.y, first.width, first.height))
                return channel;
        }
        return 0;
    }

    // The clock's starting value; the steps below are taken relative to it.
    int64_t now = 50'000;
};

TEST_F(MainFormToolbarTest, TheStripScrollsByTwelveAndIgnoresARepeatWithin200Milliseconds)
{
    ASSERT_NE(form->getState(), FormFailed);
    struct Step {
        int64_t at;
        int button;
        int firstShown;
    };
    // Each step gives its time, the button clicked and the first channel expected. Forward at 0
    // moves 1 to 13, and forward again at 100 falls within 200 ms and is ignored. Back at 150 is
    // allowed because back keeps its own clock, so 13 goes to 1. Forward at 400, 600 and 800 gives
    // 13, then 25, then 25 + 12 = 37, which is past 36 and wraps to 1. Back at 950 from 1 wraps to
    // 25.
    const Step steps[] = {
        {0, 1904, 13},   {100, 1904, 13},                 // the repeat is ignored
        {150, 1903, 1},                                   // the other direction has its own clock
        {400, 1904, 13}, {600, 1904, 25}, {800, 1904, 1}, // three steps forward wrap around
        {950, 1903, 25},
    };
    const int64_t start = now;
    for (const Step& step : steps) {
        now = start + step.at;
        click(step.button);
        EXPECT_EQ(firstChannelShown(), step.firstShown) << "at " << step.at << " ms";
    }
    // Whatever the scroll position, exactly 13 strip buttons stay visible.
    int shown = 0;
    for (int channel = 1; channel <= 36; ++channel)
        shown += form->item(1700 + channel)->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 13);
}

TEST_F(MainFormToolbarTest, TheAdministratorsCommandsDoNothingForTheGuest)
{
    ASSERT_NE(form->getState(), FormFailed);
    // Viewer 6 is selected, so the channel page opened is channel 6's.
    form->selectViewer(&viewer(6));
    struct Row {
        int button;
        const char* call;
    };
    const Row rows[] = {
        {1020, "channel page 6"},
        {1021, "eMap shown"},
        {1045, "IP finder shown"},
    };
    // As guest, none of the three buttons reaches the application, so its call list stays empty.
    app.setUser(KLV::User::GuestIndex);
    for (const Row& row : rows)
        click(row.button);
    EXPECT_TRUE(app.calls->empty());

    // As administrator, each click adds its own call, and back() checks the newest one.
    app.setUser(KLV::User::AdministratorIndex);
    for (const Row& row : rows) {
        click(row.button);
        ASSERT_FALSE(app.calls->empty());
        EXPECT_EQ(app.calls->back(), row.call);
    }
    // The log page and playback are for everyone.
    app.setUser(KLV::User::GuestIndex);
    // Switched back to guest, these two buttons still reach the application.
    click(1022);
    EXPECT_EQ(app.calls->back(), "log page");
    click(1042);
    EXPECT_EQ(app.calls->back(), "playback shown");
}

TEST_F(MainFormToolbarTest, TheWebPageOpensOnlyAnAddressOfAHostNameAndAPort)
{
    ASSERT_NE(form->getState(), FormFailed);
    // A stand-in browser on PATH that notes its arguments.
    const std::filesystem::path bin = home.root() / "bin";
    // home.root() is the fixture's own folder. A shell script named xdg-open is written there and
    // put first on PATH, so opening a page runs it.
    const std::filesystem::path opened = home.root() / "opened.txt";
    std::filesystem::create_directories(bin);
    // The script appends each argument it gets, in brackets, one per line, to opened.txt. So the
    // file exists only once some address was opened.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '"
                                    << opened.string() << "'\n";
    // owner_all grants the owner read, write and execute, which running the script needs.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    struct Row {
        const wchar_t* host;
        int32_t port;
    };
    // These are refused: a space, a leading dash, a slash, a user part, an empty host, a label
    // starting with a dash, and ports 0 and 65536, which lie outside 1 to 65535. None of them may
    // start the script.
    const Row refused[] = {{L"a b", 80}, {L"-x", 80},     {L"h/p", 80},      {L"u@h", 80},
                           {L"", 80},    {L"cam.-x", 80}, {L"127.0.0.1", 0}, {L"127.0.0.1", 65536}};
    for (const Row& row : refused) {
        viewer(1).setHost(row.host);
        viewer(1).setPort(Viewer::HttpPortIndex, row.port);
        click(1019);
    }
    // Even a well-formed host opens nothing for the guest.
    app.setUser(KLV::User::GuestIndex);
    viewer(1).setHost(L"guest.example");
    click(1019);
    app.setUser(KLV::User::AdministratorIndex);
    viewer(1).setHost(L"127.0.0.1");
    viewer(1).setPort(Viewer::HttpPortIndex, 8080);
    click(1019);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return std::filesystem::exists(opened); }));
    ::setenv("PATH", path.c_str(), 1);
    // PATH is restored just before this comparison.
    EXPECT_EQ(readBytes(opened), "[http://127.0.0.1:8080]\n");
}

TEST_F(MainFormToolbarTest, ButtonsForEveryoneSelectSwitchSoundLockMinimiseAndRotate)
{
    ASSERT_NE(form->getState(), FormFailed);
    // 1705 is channel 5's strip button, so clicking it makes viewer 5 current.
    click(1705);
    EXPECT_EQ(form->getCurrentViewer(), &viewer(5));

    // The sound toggle acts on the press.
    fake_media_viewer::answer(viewer(5), Variant::boolean(true)); // muted
    fake_media_viewer::calls(viewer(5));
    // press() alone triggers the toggle. It reads Mute (true, muted) and writes the opposite, so
    // the sound comes on.
    press(1041);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"get Mute()\nput Mute(FALSE)\n");
    EXPECT_TRUE(viewer(5).isAudioOn());
    fake_media_viewer::answer(viewer(5), Variant::boolean(false)); // sound on
    press(1041);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"get Mute()\nput Mute(TRUE)\n");
    EXPECT_FALSE(viewer(5).isAudioOn());
    // The release makes no call, so each press toggles exactly once.
    release(1041);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"");

    // Rotation toggles between 0 and 180: reading 0 writes 180, and reading 180 writes 0.
    fake_media_viewer::answer(viewer(5), Variant(0));
    click(1014);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"get Rotation()\nput Rotation(180)\n");
    fake_media_viewer::answer(viewer(5), Variant(180));
    click(1014);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"get Rotation()\nput Rotation(0)\n");

    // The diagonal pictures have no command.
    for (int diagonal : {1031, 1033, 1034, 1036})
        click(diagonal);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), L"");

    // 1016 switches to full screen, and the test sets normal view again directly.
    click(1016);
    EXPECT_EQ(form->getViewMode(), KLV::ViewerMode::FullScreen);
    form->setViewMode(KLV::ViewerMode::Normal);

    bool lockRan = false;
    // The lock window runs modally, so click(1017) returns only when it ends. This zero-delay
    // timer, queued beforehand, fires inside that modal loop, finds the running lock form and ends
    // it with OK.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* lock = dynamic_cast<KLV::LockForm*>(window); lock && lock->isRunningModal()) {
                lockRan = true;
                lock->endModal(platform::ui::IdOk);
            }
        }
    });
    click(1017);
    // lockRan shows the lock form really ran modally during the click.
    EXPECT_TRUE(lockRan);

    form->show();
    click(1043);
    EXPECT_TRUE(form->isMinimized());
}

TEST_F(MainFormToolbarTest, TalkBackReachesTheConnectedCamerasOfTheChosenGroup)
{
    ASSERT_NE(form->getState(), FormFailed);
    // The mask holds one character per channel, at index channel - 1. Positions 1, 4 and 7
    // therefore mark channels 2, 5 and 8.
    std::wstring lobby(36, L'0');
    lobby[1] = lobby[4] = lobby[7] = L'1'; // channels 2, 5 and 8
    app.getAudioUploadGroups();
    // Three groups are set: Lobby with a full 36-character mask, one with an empty name, and
    // Annex, whose mask has only 4 characters.
    app.audioUploadGroups->groups = {{L"Lobby", lobby}, {L"", lobby}, {L"Annex", L"0101"}};
    // Answering true makes IsConnected read as connected for viewers 2, 5 and 3, while viewer 8
    // stays unconnected.
    for (int number : {2, 5, 3})
        fake_media_viewer::answer(viewer(number), Variant::boolean(true)); // connected
    auto* groups = form->item<QComboBox>(111);
    auto* talk = form->item<QPushButton>(110);

    // Opening the list fills it. The nameless group is left out, and the rest come sorted by name,
    // Annex before Lobby.
    groups->showPopup();
    groups->hidePopup();
    ASSERT_EQ(groups->count(), 2);
    EXPECT_EQ(groups->itemText(0), "Annex");
    EXPECT_EQ(groups->itemText(1), "Lobby");
    EXPECT_EQ(groups->currentIndex(), 0);
    talk->click(); // a group without a whole channel mask
    EXPECT_FALSE(form->isTalkingBack());

    // Lobby is chosen, and every viewer's log is then drained so only the talk-back calls are
    // compared.
    groups->setCurrentIndex(1);
    for (Viewer* each : form->getViewers())
        fake_media_viewer::calls(*each);
    talk->click();
    EXPECT_TRUE(form->isTalkingBack());
    EXPECT_EQ(talk->text(), "Stop Talk");
    const std::wstring talking = L"get IsConnected()\nput AudioTransmitType(1)\nAudioTransmitStart()\n";
    // Each viewer in the group is asked IsConnected. The connected ones set transmit type 1 and
    // start transmitting, and viewer 8 is only asked. Viewer 3 is connected but outside the group,
    // so it is untouched.
    EXPECT_EQ(fake_media_viewer::calls(viewer(2)), talking);
    EXPECT_EQ(fake_media_viewer::calls(viewer(5)), talking);
    EXPECT_EQ(fake_media_viewer::calls(viewer(8)), L"get IsConnected()\n") << "not connected";
    EXPECT_EQ(fake_media_viewer::calls(viewer(3)), L"") << "not in the group";
    EXPECT_EQ(*app.calls, std::vector<std::string>{"microphone started"});

    // Opening the list switches talk-back off on every viewer first.
    groups->showPopup();
    groups->hidePopup();
    EXPECT_FALSE(form->isTalkingBack());
    EXPECT_EQ(talk->text(), "Talk");
    // Stopping reaches every viewer, even viewer 3 outside the group: it stops transmitting and
    // then sets type 0.
    EXPECT_EQ(fake_media_viewer::calls(viewer(3)), L"AudioTransmitStop()\nput AudioTransmitType(0)\n");
    // app.calls keeps everything since the start. After being started, the microphone is stopped
    // and the talk-back object deleted.
    EXPECT_EQ(*app.calls,
              (std::vector<std::string>{"microphone started", "microphone stopped", "talk-back deleted"}));
    // Reopening the list keeps the same two groups.
    EXPECT_EQ(groups->count(), 2);

    // Without a microphone the group's viewers stop talking again and the button stays.
    app.microphoneCaptures = false;
    app.calls->clear();
    const std::wstring noMicrophone = L"warn: talk-back is off: the microphone cannot be captured";
    // The log is shared, so the count is taken first and exactly one more warning is expected.
    const size_t warningsBefore = station_parts_test::logLinesEndingWith(noMicrophone).size();
    groups->setCurrentIndex(1);
    for (Viewer* each : form->getViewers())
        fake_media_viewer::calls(*each);
    // With microphoneCaptures false, capture fails after the group's viewers have started, so each
    // connected one gets the stop sequence right after its start.
    talk->click();
    EXPECT_FALSE(form->isTalkingBack());
    EXPECT_EQ(talk->text(), "Talk");
    EXPECT_EQ(fake_media_viewer::calls(viewer(2)),
              talking + L"AudioTransmitStop()\nput AudioTransmitType(0)\n");
    EXPECT_EQ(fake_media_viewer::calls(viewer(3)), L"");
    // There is no "microphone stopped" this time, yet the talk-back object is still deleted.
    EXPECT_EQ(*app.calls, (std::vector<std::string>{"microphone started", "talk-back deleted"}));
    EXPECT_EQ(station_parts_test::logLinesEndingWith(noMicrophone).size(), warningsBefore + 1);
    // The three viewers go back to empty answers, so they no longer read as connected.
    for (int number : {2, 5, 3})
        fake_media_viewer::answer(viewer(number), Variant());
}

TEST_F(MainFormToolbarTest, ALayoutButtonArrangesItsLayoutAndAppliesTheSequenceAgain)
{
    ASSERT_NE(form->getState(), FormFailed);
    for (Viewer* each : form->getViewers())
        fake_media_viewer::answer(*each, Variant::boolean(true)); // connected
    // Sequence index 1 turns the sequence on, and the current layout, 4, takes it at once.
    form->item<QComboBox>(112)->setCurrentIndex(1);
    ASSERT_TRUE(KLV::ViewerLayout4::getInstance()->isSequence());

    // Each layout button arranges its layout and applies the chosen sequence again. Layout 9 then
    // cycles, but layout 36 does not.
    click(1005);
    EXPECT_EQ(form->getLayout(), KLV::ViewerLayout9::getInstance());
    EXPECT_TRUE(KLV::ViewerLayout9::getInstance()->isSequence());
    click(1044);
    EXPECT_EQ(form->getLayout(), KLV::ViewerLayout36::getInstance());
    EXPECT_FALSE(KLV::ViewerLayout36::getInstance()->isSequence()) << "36 viewers do not cycle";
    // Index 0 is "Sequence off", so the next layout does not cycle.
    form->item<QComboBox>(112)->setCurrentIndex(0);

    form->selectViewer(&viewer(11));
    // Viewers form blocks of four (1 to 4, 5 to 8, 9 to 12), so layout 4 around the selected
    // viewer 11 shows 9 to 12.
    click(1003);
    EXPECT_EQ(shownViewers(), (std::vector<int>{9, 10, 11, 12}));
    for (Viewer* each : form->getViewers())
        fake_media_viewer::answer(*each, Variant());
}

TEST_F(MainFormToolbarTest, ExitAnsweredNoChangesNothing)
{
    ASSERT_NE(form->getState(), FormFailed);
    // The log is shared between tests, so the number of shutdown lines is taken first and must not
    // change.
    const size_t shutdownsBefore = station_parts_test::logLinesEndingWith(L"info: system shutdown").size();
    std::vector<platform::ui::MessageBoxRequest> asked;
    // The presenter replaces the real message box. It records each request and answers No without
    // showing anything, and it is cleared right after the click.
    platform::ui::setMessageBoxPresenter([&](const platform::ui::MessageBoxRequest& request) {
        asked.push_back(request);
        return platform::ui::IdNo;
    });
    click(1001);
    platform::ui::setMessageBoxPresenter({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"This will quit the program.\nAre you sure?");
    EXPECT_EQ(asked[0].caption, L"WARNING");
    EXPECT_EQ(asked[0].owner, form);
    // Answering No leaves the form whole: all 36 viewers remain and no shutdown is logged.
    EXPECT_EQ(form->getViewers().size(), 36u);
    EXPECT_EQ(station_parts_test::logLinesEndingWith(L"info: system shutdown").size(), shutdownsBefore);
}

} // namespace
