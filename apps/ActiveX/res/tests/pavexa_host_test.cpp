// libpavexa.so in a host: registration, playing a stand-in camera on 127.0.0.1, its events and
// its idle picture, and its destruction in every state.
#include "apps/ActiveX/control/video/tests/picture_peer.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "platform/base/registry.h"
#include "platform/com/server.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <QEvent>
#include <QImage>

#include <cstring>
#include <filesystem>

namespace {

using namespace hosted_pavexa;
using testsupport::processEventsUntil;

constexpr DISPID kSnapshotFilePath = 0x00FF0016, kSaveCurrentImage = 0x6F, kGetCurrentImage = 0x00FF0063;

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

class PavexaHost : public PavexaHostFixture {
protected:
    void SetUp() override
    {
        PavexaHostFixture::SetUp();
        simcam::CameraConfig stalled = smallCamera("stalled");
        stalled.faultScript.push_back({simcam::Fault::StallAnswers, 0, std::nullopt});
        std::string error;
        simcam::CameraConfig large = smallCamera("large");
        large.width = 320;
        large.height = 240;
        ASSERT_TRUE(server.addCamera(smallCamera("cam"), error)) << error;
        ASSERT_TRUE(server.addCamera(stalled, error)) << error;
        ASSERT_TRUE(server.addCamera(large, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
    }

    bool play(HostedControl& control, const std::string& path)
    {
        return PavexaHostFixture::play(control, server.url(path));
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

    simcam::Server server;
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
    putProperty(control->dispatch(), kBackgroundBmp, wide(picture));
    ASSERT_TRUE(play(*control, "cam"));
    ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(3, 1); })) << journal.describe();
    EXPECT_EQ(status(*control), 3);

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
    const auto stoppedAt = Clock::now();
    EXPECT_TRUE(call(*control, kStop));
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
        // The connect is under way: the camera, which never answers, has the first request.
        ASSERT_TRUE(processEventsUntil([&] { return server.requestCount(GetParam().path) > 0; }));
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
