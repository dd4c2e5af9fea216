// The playback window as the operator reaches it from the main window's Playback button: one
// window, refreshed to today and the current viewer's channel, its two pages, the screen lock,
// and its destruction, which leaves the Media page to the application object.
#include "apps/station/recording/playback/playback_window.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/recording/playback/event_search_dialog.h"
#include "apps/station/recording/playback/file_playback_form.h"
#include "apps/station/recording/playback/layout_scroller.h"
#include "apps/station/recording/playback/tests/playback_station.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/tab_control.h"

namespace {

using KLV::FilePlaybackForm;

// Helpers that drive the playback window the way the operator does, with real mouse events on the
// widgets, so each test goes through the same event handling a click would.
class PlaybackWindowTest : public PlaybackStation {
protected:
    static void click(QWidget* target, QPoint at)
    {
        // A left press and then a release at the same widget-local point. The release carries no
        // held buttons, as a real one would. The global position is mapped from the widget, so
        // handlers that read either coordinate see one point.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            // sendEvent delivers the event at once, so the click's direct effects have run before
            // click returns; only work a handler posts to the event loop is still pending.
            QApplication::sendEvent(target, &event);
        }
    }
    static void pressPlaybackButton()
    {
        // Finds the main window's control by its numeric id and clicks its centre. An ASSERT
        // failing here returns from this void helper only, not from the calling test.
        QWidget* button = mainForm()->item(1042);
        ASSERT_NE(button, nullptr);
        click(button, button->rect().center());
    }
    static void chooseTab(CPlaybackBase* window, int tab)
    {
        QTabBar* bar = window->tabs()->tabBar();
        // Clicks inside the tab's own rectangle on the bar. The switch then goes through the bar's
        // mouse handling and the window's reaction to a changed tab, not through a direct index
        // change.
        click(bar, bar->tabRect(tab).center());
    }
    static std::vector<std::wstring> column(platform::ui::ReportListView* list, int index)
    {
        std::vector<std::wstring> texts;
        // Collects one column's text in list order. An empty list gives an empty vector, so
        // comparing against an expected vector also checks the row count.
        for (int row = 0; row < list->itemCount(); ++row)
            texts.push_back(list->itemText(row, index));
        return texts;
    }
};

TEST_F(PlaybackWindowTest, ThePlaybackButtonOpensOneWindowRefreshedToTodayAndTheCurrentChannel)
{
    // Two recordings on the current channel, today and three days earlier (3 * 86400 seconds),
    // plus one today on channel 5. The Event page should show only the first, because it is
    // refreshed to today and the current channel.
    record(CurrentChannel, videoFolder(3) + "/today.mp4", {eventRecord({.timestamp = today(10)})});
    record(CurrentChannel, videoFolder(3) + "/earlier.mp4",
           {eventRecord({.timestamp = today(10) - 3 * 86400})});
    record(5, videoFolder(5) + "/other.mp4", {eventRecord({.timestamp = today(11)})});

    // No window exists before the first press; the button creates the instance.
    EXPECT_EQ(CPlaybackBase::instance(), nullptr);
    pressPlaybackButton();
    CPlaybackBase* window = CPlaybackBase::instance();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), mainForm());
    EXPECT_EQ(window->windowTitle(), "Playback");
    EXPECT_EQ(window->tabs()->itemText(0), L"Event");
    EXPECT_EQ(window->tabs()->itemText(1), L"Media");
    KLV::DisplayMonitorRecord display;
    // The selected display decides where the window is centred. The expected centre below is that
    // of a 1280 by 1024 area at the display's origin.
    ASSERT_TRUE(KLV::AppConfig::getInstance()->getSelectedDisplay(&display));
    EXPECT_EQ(window->size(), QSize(1090, 760));
    // Centred with its frame.
    EXPECT_EQ(window->frameGeometry().center(), QRect(display.left, display.top, 1280, 1024).center());

    CDBPlayback* eventPage = window->eventPage();
    FilePlaybackForm* mediaPage = window->mediaPage();
    ASSERT_NE(eventPage, nullptr);
    ASSERT_NE(mediaPage, nullptr);
    // The Media page is the application's own form rather than one made for this window, which the
    // destruction test relies on.
    EXPECT_EQ(mediaPage, app().getFilePlaybackForm());
    EXPECT_TRUE(eventPage->isVisible());
    EXPECT_FALSE(mediaPage->isVisible());
    // Column 7 shows the channel. A single row means both the event three days back and the one on
    // channel 5 were filtered out.
    EXPECT_EQ(column(eventPage->resultList(), 7), std::vector<std::wstring>{L"CH 03"});
    EXPECT_EQ(column(eventPage->resultList(), 5).size(), 1u);
    // The Media page fills its list asynchronously, hence waitFor. Its two files are both of the
    // current channel's recordings, from both days, since Media applies no date range.
    ASSERT_TRUE(waitFor([&] { return mediaPage->fileList()->itemCount() == 2; }));
    keepScreenshot(window, "playback_window_event");

    // Pressed again, the same window is shown and refreshed: a new event of today appears.
    record(CurrentChannel, videoFolder(3) + "/later.mp4", {eventRecord({.timestamp = today(12)})});
    // Hiding first means the visibility check after the second press proves the press showed the
    // window again, not that it merely stayed open.
    window->hide();
    pressPlaybackButton();
    EXPECT_EQ(CPlaybackBase::instance(), window);
    EXPECT_TRUE(window->isVisible());
    // Two rows now, because the refresh queried today's events again and found later.mp4's event
    // next to the first one.
    EXPECT_EQ(eventPage->resultList()->itemCount(), 2);
}

TEST_F(PlaybackWindowTest, SwitchingToMediaListsTheCurrentChannelsRecordingsWithoutARange)
{
    // Two finished videos on the current channel, one on channel 6 and a snapshot only on channel
    // 6, so each channel and kind of file gives a distinct listing.
    for (const char* name : {"a.mp4", "b.mp4"})
        writeFinishedRecording(videoFolder(3) + "/" + name, {}, 1);
    writeFinishedRecording(videoFolder(6) + "/c.mp4", {}, 1);
    writeFile(snapshotFolder(6) + "/s.jpg", "picture");
    pressPlaybackButton();
    CPlaybackBase* window = CPlaybackBase::instance();
    FilePlaybackForm* mediaPage = window->mediaPage();
    ASSERT_TRUE(waitFor([&] { return mediaPage->fileList()->itemCount() == 2; }));

    // The operator looks at channel 6's snapshots, goes back to Event and then to Media again.
    chooseTab(window, CPlaybackBase::MediaTab);
    EXPECT_TRUE(mediaPage->isVisible());
    EXPECT_FALSE(window->eventPage()->isVisible());
    // Row 5 is channel 6, since the list starts with channel 1 at row 0, as the later check
    // against CurrentChannel - 1 also shows.
    mediaPage->item<QListWidget>(FilePlaybackForm::ChannelList)->setCurrentRow(5);
    mediaPage->item<QAbstractButton>(FilePlaybackForm::SnapshotChoice)->click();
    ASSERT_TRUE(
        waitFor([&] { return column(mediaPage->fileList(), 0) == std::vector<std::wstring>{L"s.jpg"}; }));
    chooseTab(window, CPlaybackBase::EventTab);
    EXPECT_TRUE(window->eventPage()->isVisible());
    EXPECT_FALSE(mediaPage->isVisible());
    chooseTab(window, CPlaybackBase::MediaTab);
    // Returning to Media resets the page to videos of the viewer's current channel and discards
    // the operator's channel 6 snapshot view.
    EXPECT_TRUE(mediaPage->item<QRadioButton>(FilePlaybackForm::VideoChoice)->isChecked());
    EXPECT_EQ(mediaPage->item<QListWidget>(FilePlaybackForm::ChannelList)->currentRow(), CurrentChannel - 1);
    // The order of the two files is not fixed, so either order passes.
    ASSERT_TRUE(waitFor([&] {
        return column(mediaPage->fileList(), 0) == std::vector<std::wstring>{L"a.mp4", L"b.mp4"} ||
               column(mediaPage->fileList(), 0) == std::vector<std::wstring>{L"b.mp4", L"a.mp4"};
    }));
    keepScreenshot(window, "playback_window_media");
}

TEST_F(PlaybackWindowTest, TheScreenLockHidesTheWindow)
{
    pressPlaybackButton();
    CPlaybackBase* window = CPlaybackBase::instance();
    ASSERT_TRUE(window->isVisible());
    bool hiddenWhileLocked = false;
    // showLockForm below does not return until the lock form ends, so the check runs from a
    // zero-delay timer inside that wait. It records whether the window is hidden while locked,
    // then ends the lock form with IdOk so the test can go on.
    QTimer::singleShot(0, [&] {
        hiddenWhileLocked = !window->isVisible();
        app().showLockForm()->endModal(platform::ui::IdOk);
    });
    app().showLockForm();
    // The flag is checked here rather than asserted inside the lambda, so a failure is reported in
    // the test body.
    EXPECT_TRUE(hiddenWhileLocked);
}


TEST_F(PlaybackWindowTest, OnADisplaySmallerThanItsLayoutScrollBarsReachEveryControl)
{
    KLV::AppConfig* config = KLV::AppConfig::getInstance();
    // Replaces the display list with one 1024 by 768 display at the origin, which is narrower than
    // the window's 1090 by 760 size from the first test, so the window must fit the display and
    // scroll.
    config->setDisplaySource([] {
        return std::vector<KLV::DisplayMonitorRecord>{{L"DISPLAY1", 0, 0, 1024, 768, 32, true}};
    });
    // Enumerating and then selecting makes the window read the new display when it opens.
    ASSERT_TRUE(config->enumerateDisplays());
    config->selectDisplay(0);
    pressPlaybackButton();
    CPlaybackBase* window = CPlaybackBase::instance();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(window->frameGeometry())) << window->frameGeometry().width();
    QScrollBar* horizontal = window->scroller()->horizontalBar();
    QScrollBar* vertical = window->scroller()->verticalBar();
    ASSERT_TRUE(horizontal->isVisible());
    ASSERT_TRUE(vertical->isVisible());
    // The usable view is the area left of the vertical bar and above the horizontal bar, in window
    // coordinates.
    const QRect view(0, 0, vertical->x(), horizontal->y());
    keepScreenshot(window, "playback_window_small_display");

    // Each control that fits the view can be scrolled wholly into it.
    int reached = 0;
    // Only controls visible in the window and no larger than the view are tried, because a larger
    // one can never fit wholly.
    for (QWidget* control : window->eventPage()->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) || control->width() > view.width() || control->height() > view.height())
            continue;
        horizontal->setValue(0);
        vertical->setValue(0);
        const QRect atOrigin(control->mapTo(window, QPoint()), control->size());
        // Starting from the origin, scrolling by how far the control's right or bottom edge lies
        // past the view's puts that edge on the view's edge. For example, a control ending at x
        // 1100 with the view ending at 1000 needs a value of 100. A negative amount is clamped to
        // 0 by the scroll bar, so a control already in view stays put.
        horizontal->setValue(atOrigin.right() - view.right());
        vertical->setValue(atOrigin.bottom() - view.bottom());
        // Measured again after scrolling, at the control's new position in the window.
        const QRect shown(control->mapTo(window, QPoint()), control->size());
        EXPECT_TRUE(view.contains(shown)) << control->metaObject()->className() << " at " << atOrigin.x() << ","
                                          << atOrigin.y();
        ++reached;
    }
    // More than 20 checked controls keeps the loop from passing with nothing tested, as it would
    // if the page had no children.
    EXPECT_GT(reached, 20);
    // Scroll positions are reset before hiding, so the window is left as it was opened.
    horizontal->setValue(0);
    vertical->setValue(0);
    window->hide();
}

TEST_F(PlaybackWindowTest, DestroyingTheWindowDeletesTheEventPageButLeavesTheMediaPage)
{
    pressPlaybackButton();
    CPlaybackBase* window = CPlaybackBase::instance();
    // A QPointer turns null when its object is deleted, which is how the test tells which page
    // outlived release.
    const QPointer<CDBPlayback> eventPage = window->eventPage();
    const QPointer<FilePlaybackForm> mediaPage = window->mediaPage();
    window->eventPage()->resultList()->setItemSelected(0, true);

    // release destroys the window and clears the instance.
    EXPECT_TRUE(CPlaybackBase::release());
    EXPECT_EQ(CPlaybackBase::instance(), nullptr);
    EXPECT_TRUE(eventPage.isNull());
    ASSERT_FALSE(mediaPage.isNull());
    // The surviving Media page has no parent and is hidden, yet it is still the application's
    // form.
    EXPECT_EQ(mediaPage->parentWidget(), nullptr);
    EXPECT_FALSE(mediaPage->isVisible());
    EXPECT_EQ(app().getFilePlaybackForm(), mediaPage.data());
    // A listing still on its way reaches the page where it is now.
    mediaPage->resetView(0);
    // getCurrentChannel becoming non-null shows that the listing started by resetView finished on
    // the detached page.
    ASSERT_TRUE(waitFor([&] { return mediaPage->getCurrentChannel() != nullptr; }));

    // The button makes a new window around the same Media page.
    pressPlaybackButton();
    ASSERT_NE(CPlaybackBase::instance(), nullptr);
    EXPECT_EQ(CPlaybackBase::instance()->mediaPage(), mediaPage.data());
    // The Media page is reparented to the new window's tab control.
    EXPECT_EQ(mediaPage->parentWidget(), CPlaybackBase::instance()->tabs());
}

} // namespace
