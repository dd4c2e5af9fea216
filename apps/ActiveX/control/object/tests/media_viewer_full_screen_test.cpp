// The control's full screen and popup menu on a 1280 x 1024 offscreen display with a stand-in
// camera: the FullScreen property, the full-screen window showing the picture letterboxed over the
// display, the ways back (keys, deactivation, double click), and every item of the popup menu.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/object/tests/heard_events.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/com/dispatch_call.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"
#include "tools/testsupport/offscreen_display.h"
#include "tools/testsupport/popup_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform::com;
using testsupport::processEventsUntil;

constexpr DISPID kFullScreen = 0x00FF0026, kPlay = 0x65, kSetFullScreenEnabled = 0x00FF0061;
// Full-screen events are counted as this bare id; events with arguments are matched as the id
// followed by ",value".
const std::wstring kOnFullScreen = std::to_wstring(pavexa::kOnFullScreen);

// A picture rather than a flat fill: enough distinct colours on a sparse sample of the band.
bool looksLikeAPicture(const QImage& image, int top, int bottom)
{
    // Samples every 7th row and column. A solid fill yields one colour, while a decoded camera
    // picture yields many.
    QSet<QRgb> colours;
    for (int y = top; y < bottom; y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return colours.size() >= 16;
}

bool isBlack(const QImage& image, int top, int bottom)
{
    // Samples every 3rd row and 5th column; the mask drops alpha, so only RGB must be zero.
    for (int y = top; y < bottom; y += 3)
        for (int x = 0; x < image.width(); x += 5)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                return false;
    return true;
}

class FullScreenTest : public ::testing::Test {
protected:
    // Two stand-in cameras for every test of the program, started once.
    static simcam::Server& server()
    {
        // A function-local static, built on first use and never deleted, so both cameras serve
        // every test until the process ends. Setup failures are reported against whichever test
        // first asks for the server.
        static simcam::Server* cameras = [] {
            auto* started = new simcam::Server();
            std::string error;
            // The "quiet" camera is the one a test later tells to stop sending.
            for (const char* path : {"cam", "quiet"}) {
                simcam::CameraConfig config;
                config.path = path;
                if (!started->addCamera(config, error))
                    ADD_FAILURE() << error;
            }
            if (!started->start(error))
                ADD_FAILURE() << error;
            return started;
        }();
        return *cameras;
    }

    void SetUp() override
    {
        ViewerEnvironment environment;
        // The client is kept when the viewer makes it, so tests can poll its playing state, pixel
        // format, zoom and recorder.
        environment.makeClient = [this] { return client_ = MediaClient::create(0); };
        viewer_ = new MediaViewer(std::move(environment));
        viewer_->AddRef();
        ear_ = std::make_unique<HeardEvents>(*viewer_, heard_);
        host_.resize(320, 240);
        host_.show();
        ASSERT_EQ(viewer_->CreateWindow(&host_, 7, &window_), S_OK);
    }

    void TearDown() override
    {
        // Dropped first, while the viewer it was made from is still alive.
        ear_.reset();
        viewer_->DestroyWindow();
        viewer_->Release();
    }

    void play(const std::string& path)
    {
        const std::string url = server().url(path);
        // The address is set before Play. Playing is confirmed through the client, not through the
        // call's result.
        ASSERT_EQ(putProperty(viewer_, 0x01, Variant(std::wstring(url.begin(), url.end()))), S_OK);
        Variant result;
        ASSERT_EQ(callMethod(viewer_, kPlay, &result), S_OK);
        ASSERT_TRUE(processEventsUntil([&] { return client_->isPlaying(); }));
    }
    void waitForPicture()
    {
        // The pixel format stays 0 until the first picture has been decoded.
        ASSERT_TRUE(processEventsUntil([&] { return client_->getPixelFormat() != 0; })) << "no picture came";
    }
    void allowFullScreen(bool on)
    {
        Variant result;
        ASSERT_EQ(callMethod(viewer_, kSetFullScreenEnabled, &result, Variant::boolean(on)), S_OK);
    }
    HRESULT putFullScreen(bool on) { return putProperty(viewer_, kFullScreen, Variant::boolean(on)); }
    bool fullScreen()
    {
        Variant value;
        EXPECT_EQ(getProperty(viewer_, kFullScreen, &value), S_OK);
        return value.boolVal == VARIANT_TRUE;
    }
    QWidget* screen()
    {
        // Returns nullptr until the viewer has made its full-screen window.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == Screen::kWindowName)
                return widget;
        return nullptr;
    }
    int fullScreenEvents()
    {
        return static_cast<int>(std::count(heard_.begin(), heard_.end(), kOnFullScreen));
    }
    // The picture over the display: 640 x 480 fitted to 1280 x 1024 is 1280 x 960 from row 32.
    bool showsLetterboxed()
    {
        QWidget* shown = screen();
        if (shown == nullptr || !shown->isVisible() || shown->size() != QSize(1280, 1024))
            return false;
        const QImage image = shown->grab().toImage();
        // Fitting the picture leaves (1024 - 960) / 2 = 32 black rows at top and bottom. The
        // picture band is sampled from row 40 to 980, eight rows inside each of its edges, so
        // scaling blur at the borders cannot fail the check.
        return isBlack(image, 0, 32) && looksLikeAPicture(image, 40, 980) && isBlack(image, 992, 1024);
    }
    void enterWithPermission()
    {
        allowFullScreen(true);
        ASSERT_EQ(putFullScreen(true), S_OK);
        ASSERT_TRUE(processEventsUntil([&] { return showsLetterboxed(); }));
        // Cleared so that callers count only the events that come after entering.
        heard_.clear();
    }
    void expectLeft()
    {
        // Leaving shows the host again and hides the full-screen window; the window must still
        // exist here, because it is dereferenced without a check.
        EXPECT_TRUE(processEventsUntil([&] { return host_.isVisible() && !screen()->isVisible(); }));
        EXPECT_FALSE(fullScreen());
    }

    bool withPopup(QPoint at, const std::function<void(QMenu&)>& work)
    {
        return testsupport::withPopupMenu(window_, at, work);
    }
    // The items as "text" or "(text)" when grayed, "-" for a separator.
    static std::vector<std::string> itemsOf(QMenu& menu)
    {
        std::vector<std::string> items;
        for (QAction* action : menu.actions())
            items.push_back(action->isSeparator() ? "-"
                            : action->isEnabled() ? action->text().toStdString()
                                                  : "(" + action->text().toStdString() + ")");
        return items;
    }
    bool choose(const QString& text)
    {
        // A point inside the control window.
        return withPopup({100, 80}, [&](QMenu& menu) { testsupport::pickMenuItem(menu, text); });
    }
    Variant call(DISPID id, const Variant& argument)
    {
        Variant result;
        EXPECT_EQ(callMethod(viewer_, id, &result, argument), S_OK);
        return result;
    }
    int countHeard(const std::wstring& entry)
    {
        return static_cast<int>(std::count(heard_.begin(), heard_.end(), entry));
    }

    QWidget host_;
    QWidget* window_ = nullptr;
    MediaClient* client_ = nullptr;
    MediaViewer* viewer_ = nullptr;
    std::unique_ptr<HeardEvents> ear_;
    std::vector<std::wstring> heard_;
};

TEST_F(FullScreenTest, ThePropertyShowsThePictureOverTheDisplayAndBack)
{
    // S_FALSE means nothing changed; here it is because nothing is playing yet.
    EXPECT_EQ(putFullScreen(true), S_FALSE) << "not playing";
    play("cam");
    ASSERT_EQ(putFullScreen(true), S_OK);
    // Entering through the property reports one event and hides the host at once, before the
    // picture is shown.
    EXPECT_EQ(fullScreenEvents(), 1);
    EXPECT_TRUE(fullScreen());
    EXPECT_FALSE(host_.isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return showsLetterboxed(); }));
    if (const char* folder = std::getenv("ZV_SCREENSHOTS"))
        screen()->grab().save(QString(folder) + "/full_screen.png");

    EXPECT_EQ(putFullScreen(true), S_FALSE) << "already full screen";
    ASSERT_EQ(putFullScreen(false), S_OK);
    EXPECT_EQ(fullScreenEvents(), 2);
    expectLeft();
    // Leaving twice gives S_FALSE the second time, as entering twice does.
    EXPECT_EQ(putFullScreen(false), S_FALSE);
}

TEST_F(FullScreenTest, FullScreenAskedBeforeTheFirstPictureShowsIt)
{
    // No picture arrives before full screen is asked for. Once sending resumes, the first picture
    // must fill the display.
    server().setFault("quiet", simcam::Fault::StopSending, true);
    play("quiet");
    ASSERT_EQ(putFullScreen(true), S_OK);
    EXPECT_TRUE(fullScreen()) << "the painter keeps the wish without a renderer";
    server().setFault("quiet", simcam::Fault::StopSending, false);
    EXPECT_TRUE(processEventsUntil([&] { return showsLetterboxed(); }));
}

TEST_F(FullScreenTest, KeysClosingAndDeactivationLeaveWithThePermission)
{
    play("cam");
    struct Way {
        const char* name;
        std::function<void(QWidget*)> leave;
    };
    // Each call builds a leaving action that sends a key press to the widget it is given.
    const auto key = [](int code) {
        return [code](QWidget* shown) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QCoreApplication::sendEvent(shown, &press);
        };
    };
    QWidget other;
    const Way ways[] = {
        {"Esc", key(Qt::Key_Escape)},
        {"Super", key(Qt::Key_Super_L)},
        {"Meta", key(Qt::Key_Meta)},
        {"close", [](QWidget* shown) { shown->close(); }},
        {"Esc in the control window", [&](QWidget*) { key(Qt::Key_Escape)(window_); }},
        {"another window",
         [&](QWidget*) {
             other.show();
             other.activateWindow();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        enterWithPermission();
        way.leave(screen());
        expectLeft();
        // None of these ways reports a full-screen event.
        EXPECT_EQ(fullScreenEvents(), 0);
        // Hidden so the next way starts with the full-screen window able to be active.
        other.hide();
    }

    heard_.clear();
    key(Qt::Key_Escape)(window_);
    EXPECT_FALSE(fullScreen()) << "Esc in the control window does nothing outside full screen";
    EXPECT_TRUE(heard_.empty());
}

TEST_F(FullScreenTest, ADoubleClickLeavesOnlyWithThePermission)
{
    play("cam");
    const auto doubleClick = [this] {
        // The centre of the 1280 x 1024 display.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(600, 500), QPointF(600, 500), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen(), &event);
    };
    enterWithPermission();
    doubleClick();
    expectLeft();
    EXPECT_EQ(fullScreenEvents(), 1);

    enterWithPermission();
    // Once the permission is revoked, full screen stays, and leaving is only reported to the host.
    allowFullScreen(false);
    doubleClick();
    EXPECT_EQ(fullScreenEvents(), 2) << "the leave request, then the double click";
    EXPECT_TRUE(fullScreen());
    EXPECT_TRUE(screen()->isVisible());
    EXPECT_FALSE(host_.isVisible());
}

using PopupMenuTest = FullScreenTest;

constexpr DISPID kSetZoomInLimit = 0x00FF0054, kPopupRecord = 0x00FF0024, kPopupSnapshot = 0x00FF0025,
                 kMediaFilePath = 0x00FF0005, kSnapshotFilePath = 0x00FF0016;

TEST_F(PopupMenuTest, ItemsFollowTheZoomAndTheHostsPermissions)
{
    play("cam");
    waitForPicture();
    // With a zoom-in limit of 100 no zoom item applies, so no menu opens.
    EXPECT_FALSE(withPopup({100, 80}, [](QMenu&) {})) << "no zoom possible at limit 100";
    ASSERT_EQ(call(kSetZoomInLimit, Variant(400)).boolVal, VARIANT_TRUE);
    std::vector<std::string> items;
    ASSERT_TRUE(withPopup({100, 80}, [&](QMenu& menu) {
        items = itemsOf(menu);
        menu.close();
    }));
    EXPECT_EQ(items,
              (std::vector<std::string>{"+ ZOOM IN", "(- ZOOM OUT)", "(Original Size)", "-", "Full Screen"}));

    // These add the Record and Snapshot items, each after its own separator.
    ASSERT_EQ(putProperty(viewer_, kPopupRecord, Variant::boolean(true)), S_OK);
    ASSERT_EQ(putProperty(viewer_, kPopupSnapshot, Variant::boolean(true)), S_OK);
    ASSERT_TRUE(choose("+ ZOOM IN"));
    EXPECT_TRUE(client_->isZoomed());
    ASSERT_TRUE(withPopup({100, 80}, [&](QMenu& menu) {
        items = itemsOf(menu);
        menu.close();
    }));
    EXPECT_EQ(items, (std::vector<std::string>{"+ ZOOM IN", "- ZOOM OUT", "Original Size", "-", "Full Screen",
                                               "-", "Record", "-", "Snapshot"}));
    ASSERT_TRUE(choose("+ ZOOM IN"));
    ASSERT_TRUE(choose("+ ZOOM IN"));
    ASSERT_TRUE(withPopup({100, 80}, [&](QMenu& menu) {
        items = itemsOf(menu);
        if (const char* folder = std::getenv("ZV_SCREENSHOTS"))
            menu.grab().save(QString(folder) + "/popup_menu.png");
        menu.close();
    }));
    // After three zoom-ins at limit 400, zooming in is grayed.
    EXPECT_EQ(items.front(), "(+ ZOOM IN)") << "at the maximum";
    ASSERT_TRUE(choose("- ZOOM OUT"));
    ASSERT_TRUE(choose("Original Size"));
    EXPECT_FALSE(client_->isZoomed());
}

TEST_F(PopupMenuTest, FullScreenRecordAndSnapshotFromTheMenu)
{
    // The process id makes the folder unique to this run.
    const std::string folder = ::testing::TempDir() + "popup_" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/video");
    const std::wstring wide(folder.begin(), folder.end());
    // Snapshot names run past 259 characters here and must not be cut.
    const std::string snapshots =
        folder + "/" + std::string(99, 'a') + "/" + std::string(99, 'b') + "/" + std::string(99, 'c');
    ASSERT_EQ(putProperty(viewer_, kMediaFilePath, Variant(wide + L"/video")), S_OK);
    ASSERT_EQ(
        putProperty(viewer_, kSnapshotFilePath, Variant(std::wstring(snapshots.begin(), snapshots.end()))),
        S_OK);
    ASSERT_EQ(putProperty(viewer_, kPopupRecord, Variant::boolean(true)), S_OK);
    ASSERT_EQ(putProperty(viewer_, kPopupSnapshot, Variant::boolean(true)), S_OK);
    play("cam");
    waitForPicture();
    ASSERT_EQ(call(kSetZoomInLimit, Variant(400)).boolVal, VARIANT_TRUE);

    // Without the permission the menu only reports the request.
    ASSERT_TRUE(choose("Full Screen"));
    // Without the permission, choosing the item only reports the request to the host.
    EXPECT_EQ(fullScreenEvents(), 1);
    EXPECT_FALSE(fullScreen());
    allowFullScreen(true);
    ASSERT_TRUE(choose("Full Screen"));
    EXPECT_TRUE(processEventsUntil([&] { return showsLetterboxed(); }));
    // Still one event: entering from the menu with the permission adds none.
    EXPECT_EQ(fullScreenEvents(), 1);
    // The menu of the full-screen window takes the way back.
    EXPECT_TRUE(testsupport::withPopupMenu(
        screen(), {600, 500}, [](QMenu& menu) { testsupport::pickMenuItem(menu, "Full Screen"); }));
    expectLeft();

    // Each start or stop from the menu reports OnRecord with 1.
    const std::wstring recorded = std::to_wstring(pavexa::kOnRecord) + L",1";
    ASSERT_TRUE(choose("Record"));
    EXPECT_EQ(countHeard(recorded), 1);
    EXPECT_FALSE(std::filesystem::is_empty(folder + "/video"));
    ASSERT_TRUE(choose("Record"));
    EXPECT_EQ(countHeard(recorded), 2) << "stopped";
    EXPECT_FALSE(client_->currentRecorder()->isRecording());

    // Snapshot is chosen again until an OnSnapshot with -1 is heard, and heard_ is cleared before
    // each try; the directories in the long path are made on the way.
    ASSERT_TRUE(processEventsUntil([&] {
        heard_.clear();
        choose("Snapshot");
        return countHeard(std::to_wstring(pavexa::kOnSnapshot) + L",-1") == 1;
    }));
    ASSERT_TRUE(std::filesystem::is_directory(snapshots));
    EXPECT_FALSE(std::filesystem::is_empty(snapshots));

    // A recording folder that cannot be made: the record fails.
    std::ofstream(folder + "/file") << "x";
    ASSERT_EQ(putProperty(viewer_, kMediaFilePath, Variant(wide + L"/file/video")), S_OK);
    ASSERT_TRUE(choose("Record"));
    EXPECT_EQ(countHeard(std::to_wstring(pavexa::kOnRecord) + L",0"), 1);
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::OffscreenDisplay display;
    // InitGoogleTest runs before QApplication so it strips gtest's own flags from argc and argv
    // first.
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
