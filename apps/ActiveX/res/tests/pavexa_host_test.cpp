// libpavexa.so as a host sees it: registered with the real regsvr into a registry file of the
// test's own, created by ProgID inside a Qt host widget, playing a stand-in camera on 127.0.0.1.
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "apps/ActiveX/control/video/tests/picture_peer.h"
#include "platform/base/registry.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/server.h"
#include "platform/ui/gui_dispatcher.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

using namespace platform::com;
using Clock = std::chrono::steady_clock;
using testsupport::processEventsUntil;

constexpr DISPID kMediaUrl = 0x01, kStatus = 0x0F, kBackgroundBmp = 0x00FF002E, kPlay = 0x65, kStop = 0x66,
                 kSnapshotFilePath = 0x00FF0016, kSaveCurrentImage = 0x6F, kGetCurrentImage = 0x00FF0063;

struct Heard {
    DISPID id;
    int32_t first;
    int32_t second;
    std::wstring text;
    bool onGuiThread;
    Clock::time_point at;
};

// Everything the control fires, on whatever thread it fires.
class Journal {
public:
    EventHandler handler()
    {
        return [this](int, DISPID id, const EventArguments& arguments) {
            const bool bstr = arguments.size() > 0 && arguments[0].vt == VT_BSTR;
            std::lock_guard lock(mutex_);
            heard_.push_back(
                {id, bstr ? 0 : arguments.int32(0), arguments.size() > 1 ? arguments.int32(1) : 0,
                 bstr ? arguments.text(0) : std::wstring(), platform::ui::isGuiThread(), Clock::now()});
        };
    }
    std::vector<Heard> of(DISPID id)
    {
        std::lock_guard lock(mutex_);
        std::vector<Heard> found;
        for (const Heard& heard : heard_) {
            if (heard.id == id) {
                found.push_back(heard);
            }
        }
        return found;
    }
    // For failure messages.
    std::string describe()
    {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const Heard& heard : heard_) {
            text += std::to_string(heard.id) + "(" + std::to_string(heard.first) + "," +
                    std::to_string(heard.second) + "," + std::string(heard.text.begin(), heard.text.end()) +
                    ") ";
        }
        return text;
    }
    size_t size()
    {
        std::lock_guard lock(mutex_);
        return heard_.size();
    }
    bool heardStatus(int32_t current, int32_t previous)
    {
        for (const Heard& heard : of(pavexa::kOnStatusChange)) {
            if (heard.first == current && heard.second == previous) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Heard> heard_;
};

// Counts the paints of a widget and when they happened.
class PaintWatch : public QObject {
public:
    std::vector<Clock::time_point> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            paints.push_back(Clock::now());
        }
        return false;
    }
};

simcam::CameraConfig camera(const std::string& path)
{
    simcam::CameraConfig config;
    config.path = path;
    config.video = simcam::VideoCodec::H264;
    config.events = true;
    config.width = 176;
    config.height = 144;
    config.fps = 10;
    return config;
}

class PavexaHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("KLV_REGISTRY", registryFile.c_str(), 1);
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        simcam::CameraConfig stalled = camera("stalled");
        stalled.faultScript.push_back({simcam::Fault::StallAnswers, 0, std::nullopt});
        std::string error;
        simcam::CameraConfig large = camera("large");
        large.width = 320;
        large.height = 240;
        ASSERT_TRUE(server.addCamera(camera("cam"), error)) << error;
        ASSERT_TRUE(server.addCamera(stalled, error)) << error;
        ASSERT_TRUE(server.addCamera(large, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        host.resize(320, 240);
        host.show();
    }
    void TearDown() override { ::unsetenv("KLV_REGISTRY"); }

    std::unique_ptr<HostedControl> createControl()
    {
        HRESULT error = E_FAIL;
        auto control = HostedControl::create(pavexa::kProgId, &host, 7, &error);
        EXPECT_TRUE(control) << hresultText(error);
        if (control) {
            EXPECT_EQ(control->connectEvents(pavexa::DIID__IMediaViewerEvents, journal.handler()), S_OK);
        }
        return control;
    }
    bool play(HostedControl& control, const std::string& path)
    {
        const std::string url = server.url(path);
        putProperty(control.dispatch(), kMediaUrl, Variant(std::wstring(url.begin(), url.end())));
        Variant result;
        return callMethod(control.dispatch(), kPlay, &result) == S_OK && result.boolVal == VARIANT_TRUE;
    }
    // Destroys the control and checks that nothing is fired afterwards.
    void destroyQuietly(std::unique_ptr<HostedControl> control, std::chrono::seconds bound)
    {
        const auto start = Clock::now();
        control.reset();
        EXPECT_LT(Clock::now() - start, bound);
        const size_t heard = journal.size();
        testsupport::processEventsFor(std::chrono::milliseconds(1500));
        EXPECT_EQ(journal.size(), heard);
    }

    TempFolder folder;
    const std::string registryFile = folder.path("registry.reg");
    simcam::Server server;
    QWidget host;
    Journal journal;
};

TEST_F(PavexaHost, RegistrationWritesTheControlClass)
{
    EXPECT_EQ(classOfProgId(pavexa::kProgId), pavexa::CLSID_ZorvelMediaViewer);
    EXPECT_EQ(classOfProgId(pavexa::kVersionIndependentProgId), pavexa::CLSID_ZorvelMediaViewer);
    const std::wstring classKey = L"HKEY_CLASSES_ROOT\\CLSID\\" + guidText(pavexa::CLSID_ZorvelMediaViewer);
    EXPECT_EQ(platform::registry::getString(classKey + L"\\MiscStatus\\1", L""), L"131473");
    EXPECT_EQ(platform::registry::getString(classKey + L"\\TypeLib", L""),
              guidText(pavexa::LIBID_ZorvelPavexa));
    EXPECT_EQ(platform::registry::getString(classKey + L"\\Version", L""), L"1.0");
    EXPECT_TRUE(platform::registry::getString(classKey + L"\\Control", L"").has_value());

    ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, "-u", PAVEXA_LIBRARY}).exitCode, 0);
    EXPECT_FALSE(classOfProgId(pavexa::kProgId).has_value());
    EXPECT_FALSE(platform::registry::getString(classKey + L"\\Version", L"").has_value());
}

TEST_F(PavexaHost, PlaysReportsStatusAndEventsThenShowsTheIdlePicture)
{
    const std::string picture = folder.path("idle.bmp");
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture), "BMP"));

    auto control = createControl();
    ASSERT_TRUE(control);
    putProperty(control->dispatch(), kBackgroundBmp, Variant(std::wstring(picture.begin(), picture.end())));
    ASSERT_TRUE(play(*control, "cam"));
    ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(3, 1); })) << journal.describe();
    Variant status;
    ASSERT_EQ(getProperty(control->dispatch(), kStatus, &status), S_OK);
    EXPECT_EQ(status.lVal, 3);

    // Camera events reach the host through the 100 ms pump, in order, on the GUI thread.
    for (int channel = 1; channel <= 3; ++channel) {
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        record.Channel = channel;
        ASSERT_TRUE(server.sendEvent("cam", record));
    }
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnEvent).size() >= 3; }));
    const std::vector<Heard> events = journal.of(pavexa::kOnEvent);
    for (const Heard& event : events) {
        EXPECT_TRUE(event.onGuiThread);
        EXPECT_FALSE(event.text.empty());
    }

    PaintWatch paints;
    control->widget()->installEventFilter(&paints);
    Variant stopped;
    const auto stoppedAt = Clock::now();
    ASSERT_EQ(callMethod(control->dispatch(), kStop, &stopped), S_OK);
    EXPECT_EQ(stopped.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(1, 3); }));
    // The one-shot repaint a second after Stop draws the idle picture (a coarse timer may fire 5% early).
    ASSERT_TRUE(processEventsUntil([&] {
        return !paints.paints.empty() && paints.paints.back() - stoppedAt >= std::chrono::milliseconds(900);
    })) << paints.paints.size();
    const QImage shown = control->widget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));

    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

// The stand-in camera writes its frame counter top left: six digits at twice the font size in a
// 320-pixel-wide picture.
int brightCounterPixels(const picture_peer::RgbPicture& picture)
{
    int bright = 0;
    for (int y = 2; y < 16; ++y) {
        for (int x = 2; x < 74; ++x) {
            const uint32_t p = picture.pixel(x, y);
            bright += ((p >> 16 & 0xff) > 180 && (p >> 8 & 0xff) > 180 && (p & 0xff) > 180) ? 1 : 0;
        }
    }
    return bright;
}

TEST_F(PavexaHost, SnapshotsAndTheCurrentImageShowTheLivePicture)
{
    auto control = createControl();
    ASSERT_TRUE(control);
    const std::string shots = folder.path("shots");
    putProperty(control->dispatch(), kSnapshotFilePath, Variant(std::wstring(shots.begin(), shots.end())));
    ASSERT_TRUE(play(*control, "large"));
    ASSERT_TRUE(processEventsUntil([&] { return !journal.of(pavexa::kOnNewImage).empty(); }));

    // Without a name: a JPEG of the picture's size in the snapshot folder, counter included.
    Variant saved;
    ASSERT_EQ(callMethod(control->dispatch(), kSaveCurrentImage, &saved, Variant(0), Variant(L"")), S_OK);
    EXPECT_EQ(saved.boolVal, VARIANT_TRUE);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".jpg");
    const std::optional<picture_peer::RgbPicture> snapshot = picture_peer::decode(files[0].string());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->codec, "mjpeg");
    EXPECT_EQ(snapshot->width, 320);
    EXPECT_EQ(snapshot->height, 240);
    EXPECT_GT(brightCounterPixels(*snapshot), 20);

    // The bytes GetCurrentImage hands out stay as they were while new pictures replace the image.
    Variant buffer;
    int32_t size = 0;
    Variant encoded;
    ASSERT_EQ(callMethod(control->dispatch(), kGetCurrentImage, &encoded, Variant(0),
                         Variant::reference(&buffer), Variant::reference(&size)),
              S_OK);
    ASSERT_EQ(encoded.boolVal, VARIANT_TRUE);
    ASSERT_EQ(buffer.vt, VT_BYREF | VT_UI1);
    ASSERT_GT(size, 0);
    const std::string copy(reinterpret_cast<const char*>(buffer.pbVal), static_cast<size_t>(size));
    const size_t images = journal.of(pavexa::kOnNewImage).size();
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnNewImage).size() >= images + 3; }));
    EXPECT_EQ(std::memcmp(buffer.pbVal, copy.data(), copy.size()), 0);
    const std::string file = folder.path("current.jpg");
    writeFile(file, copy);
    const std::optional<picture_peer::RgbPicture> current = picture_peer::decode(file);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->width, 320);
    EXPECT_GT(brightCounterPixels(*current), 20);

    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

struct DestroyCase {
    const char* name;
    const char* path;
    bool waitForPlaying;
};

class PavexaDestroy : public PavexaHost, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(PavexaDestroy, ReturnsWithinItsBoundAndFallsSilent)
{
    auto control = createControl();
    ASSERT_TRUE(control);
    ASSERT_TRUE(play(*control, GetParam().path));
    if (GetParam().waitForPlaying) {
        ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(3, 1); }));
    } else {
        processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(States, PavexaDestroy,
                         ::testing::Values(DestroyCase{"Connecting", "stalled", false},
                                           DestroyCase{"Playing", "cam", true}),
                         [](const ::testing::TestParamInfo<DestroyCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
