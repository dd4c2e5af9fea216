// The control window's 100 ms pump: what the client queued reaches the host one item of each kind
// per tick, in the pump's order, and the status word is reported from the pair the client handed over.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/object/tests/heard_events.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace platform::com;

using testsupport::processEventsUntil;

class MediaViewerPump : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewerEnvironment environment;
        environment.makeClient = [this] { return client = MediaClient::create(0); };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
        ear = std::make_unique<HeardEvents>(*viewer, heard);
    }
    void TearDown() override
    {
        ear.reset();
        viewer->DestroyWindow();
        viewer->Release();
    }
    void createWindow()
    {
        host.resize(200, 100);
        ASSERT_EQ(viewer->CreateWindow(&host, 3, &window), S_OK);
        ASSERT_NE(window, nullptr);
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::KeyboardModifiers keys = {})
    {
        QMouseEvent event(type, point, window->mapToGlobal(point), button, button, keys);
        QCoreApplication::sendEvent(window, &event);
    }

    QWidget host;
    QWidget* window = nullptr;
    MediaClient* client = nullptr;
    MediaViewer* viewer = nullptr;
    std::unique_ptr<HeardEvents> ear;
    std::vector<std::wstring> heard;
};

const std::wstring kStatus = std::to_wstring(pavexa::kOnStatusChange);
const std::wstring kEvent = std::to_wstring(pavexa::kOnEvent);
const std::wstring kAnswer = std::to_wstring(pavexa::kOnRequestResponsed);
const std::wstring kError = std::to_wstring(pavexa::kOnError);

TEST_F(MediaViewerPump, DeliversOneItemOfEachKindPerTickInOrder)
{
    for (int i = 0; i < 3; ++i) {
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        ASSERT_TRUE(client->eventQueue().push(&record));
    }
    EXPECT_FALSE(viewer->QueueFinishedRequest(nullptr));
    ASSERT_TRUE(
        viewer->QueueFinishedRequest(std::make_unique<FinishedRequest>(FinishedRequest{1, 200, "ok"})));
    ASSERT_TRUE(viewer->QueueFinishedRequest(std::make_unique<FinishedRequest>(FinishedRequest{2, 404, ""})));
    client->messages().post(kMessageWarning, L"first");
    client->messages().post(kMessageError, L"");
    client->messages().post(kMessageError, L"third");
    // Queued before the window exists, delivered once the pump runs.
    createWindow();

    ASSERT_TRUE(processEventsUntil([&] { return heard.size() >= 8; }));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_EQ(heard.size(), 8u);
    const std::wstring event = heard[1];
    EXPECT_EQ(heard[0], kStatus + L",1,0");
    EXPECT_EQ(event.rfind(kEvent + L",", 0), 0u);
    EXPECT_EQ(heard[2], kAnswer + L",1,200,ok");
    EXPECT_EQ(heard[3], kError + L",1,first");
    EXPECT_EQ(heard[4], event);
    EXPECT_EQ(heard[5], kAnswer + L",2,404,");
    // The empty message is dropped without an event; the next tick brings the third.
    EXPECT_EQ(heard[6], event);
    EXPECT_EQ(heard[7], kError + L",0,third");
}

TEST_F(MediaViewerPump, ReportsTheStatusPairTheClientHandedOver)
{
    createWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }));
    viewer->SetStatusPair(1, 9);
    ASSERT_TRUE(processEventsUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard[1], kStatus + L",1,9");
    // The same pair twice in a tick is one change; a pair that ends where it started is none.
    viewer->SetStatusPair(1, 1);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(heard.size(), 2u);
    // Idle without a background picture: the window is gray.
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(128, 128, 128));
}

// The idle window paints every one of its pixels, whatever picture it shows: nothing that was on
// the screen before (another tile's frame after a layout change) stays visible in it.
TEST_F(MediaViewerPump, TheIdleWindowLeavesNoPixelUnpainted)
{
    const QString picture =
        QDir::temp().filePath(QString("idle_%1.bmp").arg(QCoreApplication::applicationPid()));
    QImage blue(40, 30, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(picture));
    createWindow();
    const auto setBackground = [&](const QString& file) {
        BSTR text = SysAllocString(file.toStdWString().c_str());
        EXPECT_EQ(viewer->put_BackgroundBMP(text), S_OK);
        SysFreeString(text);
    };
    for (const QString& file : {picture, QString("/nonexistent/background.bmp"), QString()}) {
        SCOPED_TRACE(file.toStdString());
        setBackground(file);
        const QColor stale(255, 0, 255);
        QImage screen(window->size(), QImage::Format_RGB32);
        screen.fill(stale);
        window->render(&screen, QPoint(), QRegion(), QWidget::DrawChildren);
        int stalePixels = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                stalePixels += screen.pixelColor(x, y) == stale;
        EXPECT_EQ(stalePixels, 0);
    }
    QFile::remove(picture);
}

TEST_F(MediaViewerPump, MouseButtonsAndWheelFollowTheWindow)
{
    createWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }));
    heard.clear();
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 20), Qt::ShiftModifier | Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(15, 25));
    mouse(QEvent::MouseButtonPress, Qt::RightButton, QPoint(1, 2));
    mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, QPoint(3, 4));
    mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(7, 8));
    const std::wstring down = std::to_wstring(pavexa::kOnMouseDown);
    const std::wstring up = std::to_wstring(pavexa::kOnMouseUp);
    const std::vector<std::wstring> expected = {
        down + L",1,12,10,20", up + L",1,0,15,25", std::to_wstring(pavexa::kOnClick) + L",10,20",
        down + L",2,0,1,2",    up + L",16,0,3,4",  std::to_wstring(pavexa::kOnDoubleClick) + L",7,8"};
    EXPECT_EQ(heard, expected);

    const QPoint inside = window->mapToGlobal(QPoint(50, 50));
    for (const auto& [x, answer] :
         {std::pair{inside.x(), VARIANT_TRUE}, std::pair{inside.x() + 500, VARIANT_FALSE}}) {
        VARIANT_BOOL result = 0;
        ASSERT_EQ(viewer->MouseWheel(0, 120, x, inside.y(), &result), S_OK);
        EXPECT_EQ(result, answer) << x;
    }
}

TEST_F(MediaViewerPump, DebugMessagesReachTheHostOnlyWhileSetDebugIsOn)
{
    createWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }));
    struct DebugCase {
        VARIANT_BOOL debug;
        int32_t level;
        bool fired;
    };
    // Only VARIANT_TRUE switches debug messages on; other levels pass either way.
    for (const DebugCase& c :
         {DebugCase{VARIANT_FALSE, kMessageDebug, false}, DebugCase{1, kMessageDebug, false},
          DebugCase{VARIANT_TRUE, kMessageDebug, true}, DebugCase{VARIANT_FALSE, kMessageWarning, true}}) {
        SCOPED_TRACE(std::to_string(c.debug) + " " + std::to_string(c.level));
        VARIANT_BOOL result = 0;
        ASSERT_EQ(viewer->SetDebug(c.debug, &result), S_OK);
        EXPECT_EQ(result, VARIANT_TRUE);
        heard.clear();
        EXPECT_EQ(client->messages().post(c.level, L"note"), c.fired);
        processEventsUntil([&] { return !heard.empty(); }, std::chrono::milliseconds(c.fired ? 5000 : 400));
        const std::vector<std::wstring> expected = {kError + L"," + std::to_wstring(c.level) + L",note"};
        EXPECT_EQ(heard, c.fired ? expected : std::vector<std::wstring>{});
    }
    // A snapshot without a picture reports its failure at level 0.
    heard.clear();
    BSTR name = newBstr(L"never.jpg");
    VARIANT_BOOL saved = VARIANT_TRUE;
    ASSERT_EQ(viewer->SaveCurrentImage(0, name, &saved), S_OK);
    SysFreeString(name);
    EXPECT_EQ(saved, VARIANT_FALSE);
    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0], kError + L",0,failed to snapshot");
}

} // namespace
