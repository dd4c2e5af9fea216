// The main window on a 1280 x 1024 offscreen display (and a 1024 x 768 one) with 36 stand-in
// controls: placement, view modes, sessions and shut-down.
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QStyleOptionComboBox>

#include <filesystem>

#include "apps/station/liveview/tests/main_form_fixture.h"
#include "apps/station/liveview/tests/offscreen_display.h"
#include "platform/base/session_watch.h"
#include "platform/ui/control_id.h"

using namespace main_form_test;
using platform::SessionChange;

namespace {

// The sequence list shows its widest item, "Sequence off", whole.
void expectWholeSequenceTexts(const MainForm& form)
{
    // Item 112 must be a combo box. qobject_cast yields null for anything else, and ASSERT_NE then
    // returns from this helper only; the calling test goes on.
    auto* sequence = qobject_cast<QComboBox*>(form.item(112));
    ASSERT_NE(sequence, nullptr);
    // The option is filled from the live combo box, so the style measures the text area with the
    // box's own font, state and size.
    QStyleOptionComboBox option;
    option.initFrom(sequence);
    option.rect = sequence->rect();
    const QRect text = sequence->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, sequence);
    // Item 0 must be the text named above, and every item, not only that one, must fit the edit
    // field's width in the box's font.
    EXPECT_EQ(sequence->itemText(0), "Sequence off");
    for (int i = 0; i < sequence->count(); ++i)
        EXPECT_LE(sequence->fontMetrics().horizontalAdvance(sequence->itemText(i)), text.width())
            << sequence->itemText(i).toStdString();
}

// Where the logo's title is drawn on the top bar: its light pixels.
QRect logoTitle()
{
    // The path is relative, so it resolves against the working folder that main() sets before any
    // test runs.
    const QImage picture("./image/bg_t1.gif");
    // title starts as a null rectangle. Uniting it with each one-pixel rectangle grows it to the
    // bounding box of every pixel whose grey level is above 0x80. If no pixel qualifies, it stays
    // empty.
    QRect title;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 0x80)
                title |= QRect(x, y, 1, 1);
    return title;
}

// Builds the same fixture for a 1024 x 768 display, so the form lays its controls out for the
// smaller screen.
class SmallDisplayMainFormTest : public MainFormTest {
protected:
    SmallDisplayMainFormTest() : MainFormTest(QSize(1024, 768)) {}
};

TEST_F(MainFormTest, CoversTheDisplayWithLayoutFourAndConnectsConfiguredCameras)
{
    // FormFailed means the form could not be built, and every test stops there before touching it.
    ASSERT_NE(form->getState(), FormFailed);
    EXPECT_EQ(form->size(), QSize(DisplayWidth, DisplayHeight));
    // Viewers are numbered 1 to 36: getViewer() gives null for 0 and for 37, one past the last.
    EXPECT_EQ(form->getViewers().size(), 36u);
    EXPECT_EQ(form->getViewer(0), nullptr);
    EXPECT_EQ(form->getViewer(37), nullptr);
    EXPECT_EQ(form->getLayout(), KLV::ViewerLayout4::getInstance());
    // Layout 4 starts on its first block, so viewer 1 is current.
    EXPECT_EQ(form->getCurrentViewer(), form->getViewer(1));
    EXPECT_TRUE(tasks.started);
    // A viewer's hosted control carries id 1800 plus the viewer's number, here 1836 for viewer 36.
    // The small-display test relies on the same range 1801 to 1836.
    EXPECT_EQ(platform::ui::controlId(form->getViewer(36)->hostedControl()->widget()), 1836);

    // k runs over the four cells row by row, with column k % 2 and row k / 2. So viewer 3 (k = 2)
    // sits at column 0, row 1, and only k == 0, viewer 1, is drawn as the selected cell.
    const KLV::LayoutGrid grid = KLV::layoutGrid(2, 2, KLV::ViewerMode::Normal, DisplayWidth, DisplayHeight);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(geometryOf(form->getViewer(k + 1)), cell(grid, k % 2, k / 2, k == 0)) << "viewer " << k + 1;
    EXPECT_EQ(shownViewers(), (std::vector<int>{1, 2, 3, 4}));

    // Viewer 2 has a camera: it was connected after its channel was pushed.
    const std::wstring calls = fake_media_viewer::calls(*form->getViewer(2));
    EXPECT_NE(calls.find(L"SetPort(1,80)\nput MediaURL(\"rtsp://127.0.0.1:554/cam2\")\nPlay()\n"),
              std::wstring::npos)
        << calls;
    // Viewer 3 has no camera, so nothing ever starts its stream.
    EXPECT_EQ(fake_media_viewer::calls(*form->getViewer(3)).find(L"Play()"), std::wstring::npos);

    // Controls take their rectangles for 1280 x 1024.
    EXPECT_EQ(form->item(1001)->geometry(), QRect(1168, 974, 56, 49));
    // Control 1001 above ends at 1168 + 56 = 1224 and 974 + 49 = 1023, inside the display, while
    // 1010 reaches the right edge exactly, 1168 + 112 = 1280.
    EXPECT_EQ(form->item(1010)->geometry(), QRect(1168, 70, 112, 55));
    EXPECT_EQ(form->item(1701)->geometry().y(), 984);
    // The channel strip shows 13 buttons, for channels 1 to 13, so the button for channel 14 is
    // hidden.
    EXPECT_TRUE(form->item(1713)->isVisible());
    EXPECT_FALSE(form->item(1714)->isVisible());
    // 20 is the PTZ speed the form starts with.
    EXPECT_EQ(form->getPtzSpeed(), 20);

    expectWholeSequenceTexts(*form);
}

TEST_F(SmallDisplayMainFormTest, TheTalkAndSequenceControlsStandClearOfTheLogoAndEveryOtherControl)
{
    ASSERT_NE(form->getState(), FormFailed);
    ASSERT_EQ(form->size(), QSize(1024, 768));
    const QRect title = logoTitle();
    ASSERT_FALSE(title.isEmpty());
    // Only visible direct children with a control id count. Viewer ids 1801 to 1836 are left out,
    // and hidden controls such as strip buttons outside the strip are never compared.
    std::vector<QWidget*> controls;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const int id = platform::ui::controlId(child);
        if (child->isVisible() && id != 0 && (id < 1801 || id > 1836)) // not a viewer
            controls.push_back(child);
    }
    // These four controls are placed differently on the small display. Each must lie wholly inside
    // the form, miss the logo's light pixels and overlap no other visible control.
    for (const int id : {108, 110, 111, 112}) {
        const QWidget* moved = form->item(id);
        ASSERT_NE(moved, nullptr);
        EXPECT_TRUE(form->rect().contains(moved->geometry())) << id;
        // The title rectangle is in the picture's own coordinates and is compared directly with
        // control geometry in form coordinates.
        EXPECT_FALSE(moved->geometry().intersects(title)) << id;
        for (const QWidget* other : controls) {
            // The list holds the checked controls too, so a control is skipped only when compared
            // with itself.
            if (other != moved) {
                EXPECT_FALSE(moved->geometry().intersects(other->geometry()))
                    << id << " overlaps " << platform::ui::controlId(other);
            }
        }
    }
    expectWholeSequenceTexts(*form);
}

TEST_F(MainFormTest, ViewModesAndLayoutsRearrangeTheCells)
{
    ASSERT_NE(form->getState(), FormFailed);
    // Full screen hides control 1001 along with the rest.
    form->setViewMode(KLV::ViewerMode::FullScreen);
    EXPECT_FALSE(form->item(1001)->isVisible());
    const KLV::LayoutGrid full =
        KLV::layoutGrid(2, 2, KLV::ViewerMode::FullScreen, DisplayWidth, DisplayHeight);
    for (int k = 0; k < 4; ++k) {
        // The check is containment, not equality: in full screen each viewer only has to lie
        // within its cell of the full-screen 2 x 2 grid.
        EXPECT_TRUE(QRect(full.originX + (k % 2) * full.cellWidth, full.originY + (k / 2) * full.cellHeight,
                          full.cellWidth, full.cellHeight)
                        .contains(geometryOf(form->getViewer(k + 1))))
            << "viewer " << k + 1;
    }

    // Escape returns to normal view; Enter does nothing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    // Return is sent first to show that it leaves full screen unchanged, since only Escape
    // switches back.
    EXPECT_EQ(form->getViewMode(), KLV::ViewerMode::FullScreen);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &escape);
    EXPECT_EQ(form->getViewMode(), KLV::ViewerMode::Normal);
    EXPECT_TRUE(form->item(1001)->isVisible());
    // Back in normal view the strip is as it was, and channel 14's button stays hidden.
    EXPECT_FALSE(form->item(1714)->isVisible());

    // Layout 9 around viewer 11: the block of viewers 10 to 18.
    ASSERT_TRUE(KLV::ViewerLayout9::getInstance()->arrange(form->getViewMode(), form->getViewer(11)));
    EXPECT_EQ(form->getLayout(), KLV::ViewerLayout9::getInstance());
    // Viewers fall into blocks of nine (1 to 9, 10 to 18, ...). Arranging around viewer 11
    // therefore shows 10 to 18, with 11 in the top middle cell and 14 in the centre.
    EXPECT_EQ(shownViewers(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    const KLV::LayoutGrid grid = KLV::layoutGrid(3, 3, KLV::ViewerMode::Normal, DisplayWidth, DisplayHeight);
    EXPECT_EQ(geometryOf(form->getViewer(14)), cell(grid, 1, 1, false));
    EXPECT_EQ(geometryOf(form->getViewer(11)), cell(grid, 1, 0, true));

    // Selecting a viewer keeps the layout and moves the white frame, drawn by the window.
    form->selectViewer(form->getViewer(17));
    // The frame is painted by the window, so it shows in the window's grab. The pixel two to the
    // left of a viewer's left edge, at its vertical centre, lies on that frame.
    const QImage picture = form->grab().toImage();
    const QRect selected = geometryOf(form->getViewer(17));
    EXPECT_EQ(picture.pixelColor(selected.left() - 2, selected.center().y()), QColor(Qt::white));
    EXPECT_NE(picture.pixelColor(geometryOf(form->getViewer(14)).left() - 2,
                                 geometryOf(form->getViewer(14)).center().y()),
              QColor(Qt::white));
}

TEST_F(MainFormTest, LockMutesTheCurrentViewerUntilUnlock)
{
    ASSERT_NE(form->getState(), FormFailed);
    Viewer& current = *form->getCurrentViewer();
    // answer() sets what the fake returns to the next property read. false here makes Mute read as
    // off.
    fake_media_viewer::answer(current, platform::com::Variant::boolean(false)); // sound on
    // Reading the call log empties it. This discards earlier calls, so the exact comparisons below
    // see only the lock and the unlock.
    fake_media_viewer::calls(current);

    form->onSessionChange(SessionChange::SessionLock);
    // Lock reads the mute state and mutes. Unlock then unmutes without reading again, restoring
    // the sound that was on.
    EXPECT_EQ(fake_media_viewer::calls(current), L"get Mute()\nput Mute(TRUE)\n");
    form->onSessionChange(SessionChange::SessionUnlock);
    EXPECT_EQ(fake_media_viewer::calls(current), L"put Mute(FALSE)\n");

    // Locked while the console is away: the unlock leaves the sound off.
    form->onSessionChange(SessionChange::ConsoleDisconnect);
    // After the console disconnects, the lock's calls are discarded, and the unlock that follows
    // makes no call at all.
    form->onSessionChange(SessionChange::SessionLock);
    fake_media_viewer::calls(current);
    form->onSessionChange(SessionChange::SessionUnlock);
    EXPECT_EQ(fake_media_viewer::calls(current), L"");
}

TEST_F(MainFormTest, RemoteConnectReconnectsEveryViewer)
{
    ASSERT_NE(form->getState(), FormFailed);
    // Viewer 2's log is drained so the reconnect's calls start at position 0.
    fake_media_viewer::calls(*form->getViewer(2));
    form->onSessionChange(SessionChange::RemoteConnect);
    const std::wstring calls = fake_media_viewer::calls(*form->getViewer(2));
    // Reconnecting stops the stream before it repeats the connect sequence, and the form keeps its
    // controls.
    EXPECT_EQ(calls.find(L"Stop()\nSetPort(1,80)\nput MediaURL"), 0u) << calls;
    EXPECT_NE(form->item(1001), nullptr);
}

TEST_F(MainFormTest, TasksAreAwaitedBeforeTheViewersGoAndAccessEndsThen)
{
    ASSERT_NE(form->getState(), FormFailed);
    form->exitSession();
    // A non-null viewerWhileStopping shows the tasks' stop ran while viewers still existed. Only
    // after it are the viewers removed and the current viewer cleared.
    EXPECT_NE(tasks.viewerWhileStopping, nullptr);
    EXPECT_EQ(form->getViewer(1), nullptr);
    EXPECT_TRUE(form->getViewers().empty());
    EXPECT_EQ(form->getCurrentViewer(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen display is created before QApplication, so the application starts on it. Being
    // declared first, it is also destroyed last.
    live_station::OffscreenDisplay display;
    // The window's pictures load from "image/" in the program's folder.
    std::filesystem::current_path(PROGRAM_FOLDER);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
