// libpavexa.so in a host: registration, playing a stand-in camera on 127.0.0.1, its events and
// its idle picture, and its destruction in every state.
#include "apps/ActiveX/control/video/tests/picture_peer.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "platform/base/registry.h"
#include "platform/com/server.h"
#include "tools/simcam/server.h"
#include "tools/simcam/test_picture.h"
#include "tools/testsupport/event_loop.h"

#include <QEvent>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

using namespace hosted_pavexa;
using testsupport::processEventsUntil;

constexpr DISPID kSnapshotFilePath = 0x00FF0016, kSaveCurrentImage = 0x6F, kGetCurrentImage = 0x00FF0063;

// Counts the paints of a widget and when they happened.
class PaintWatch : public QObject {
public:
    // One entry per Paint event, in arrival order; only the last is read, to see whether a paint
    // came late enough.
    std::vector<Clock::time_point> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            paints.push_back(Clock::now());
        }
        // Returning false lets every event go on to the widget, so watching never changes what is
        // drawn.
        return false;
    }
};

class PavexaHost : public PavexaHostFixture {
protected:
    void SetUp() override
    {
        // Cameras must be added before start: "cam" plays normally, "stalled" carries a
        // StallAnswers fault script, and "large" is 320x240 for the picture checks below.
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
        // A fatal assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(server.start(error)) << error;
    }

    // Turns a camera path into this fixture's server URL, since the base play takes a full URL.
    bool play(HostedControl& control, const std::string& path)
    {
        return PavexaHostFixture::play(control, server.url(path));
    }
    // Destroys the control and checks that nothing is fired afterwards.
    void destroyQuietly(std::unique_ptr<HostedControl> control, std::chrono::seconds bound)
    {
        // The bound covers only the destructor call; with the stalled camera, the destructor must
        // return within it even though its connect never gets an answer.
        const auto start = Clock::now();
        control.reset();
        EXPECT_LT(Clock::now() - start, bound);
        // The journal size is taken after destruction; any event heard during the next 1.5 s of
        // event processing would raise it and fail the equality.
        const size_t heard = journal.size();
        testsupport::processEventsFor(std::chrono::milliseconds(1500));
        EXPECT_EQ(journal.size(), heard);
    }

    // Its three cameras are added in SetUp before it starts and are shared by every test of the
    // fixture.
    simcam::Server server;
};

TEST_F(PavexaHost, RegistrationWritesTheControlClass)
{
    // The versioned and the version-independent ProgId must both resolve to the same class id.
    EXPECT_EQ(classOfProgId(pavexa::kProgId), pavexa::CLSID_ZorvelMediaViewer);
    EXPECT_EQ(classOfProgId(pavexa::kVersionIndependentProgId), pavexa::CLSID_ZorvelMediaViewer);
    const std::wstring classKey = L"HKEY_CLASSES_ROOT\\CLSID\\" + guidText(pavexa::CLSID_ZorvelMediaViewer);
    EXPECT_EQ(platform::registry::getString(classKey + L"\\MiscStatus\\1", L""), L"131473");
    EXPECT_EQ(platform::registry::getString(classKey + L"\\TypeLib", L""),
              guidText(pavexa::LIBID_ZorvelPavexa));
    EXPECT_EQ(platform::registry::getString(classKey + L"\\Version", L""), L"1.0");
    // Only the presence of the Control value is checked, not its text.
    EXPECT_TRUE(platform::registry::getString(classKey + L"\\Control", L"").has_value());

    // The library is unregistered with the registry tool; afterwards both the ProgId mapping and
    // the class's Version value must be gone.
    ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, "-u", PAVEXA_LIBRARY}).exitCode, 0);
    EXPECT_FALSE(classOfProgId(pavexa::kProgId).has_value());
    EXPECT_FALSE(platform::registry::getString(classKey + L"\\Version", L"").has_value());
}

TEST_F(PavexaHost, PlaysReportsStatusAndEventsThenShowsTheIdlePicture)
{
    const std::string picture = folder.path("idle.bmp");
    // A plain red bitmap, so the idle picture can be recognised later by one pixel's colour.
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture), "BMP"));

    auto control = createControl();
    ASSERT_TRUE(control);
    // The background picture is set before Play, so it is already in place when Stop leaves the
    // control idle.
    putProperty(control->dispatch(), kBackgroundBmp, wide(picture));
    ASSERT_TRUE(play(*control, "cam"));
    // Waits for the journal's status change with 3 and 1; the status property must then read 3 as
    // well.
    ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(3, 1); })) << journal.describe();
    EXPECT_EQ(status(*control), 3);

    // Camera events reach the host through the 100 ms pump, in order, on the GUI thread.
    for (int channel = 1; channel <= 3; ++channel) {
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        // The three records differ only in channel, 1 to 3.
        record.Channel = channel;
        ASSERT_TRUE(server.sendEvent("cam", record));
    }
    // At least three, so the wait ends as soon as the three sent have arrived; every OnEvent heard
    // is then checked, not just three.
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnEvent).size() >= 3; }));
    const std::vector<Heard> events = journal.of(pavexa::kOnEvent);
    for (const Heard& event : events) {
        EXPECT_TRUE(event.onGuiThread);
        EXPECT_FALSE(event.text.empty());
    }

    // The filter is installed only now, so it counts just the paints after Stop.
    PaintWatch paints;
    control->widget()->installEventFilter(&paints);
    const auto stoppedAt = Clock::now();
    EXPECT_TRUE(call(*control, kStop));
    ASSERT_TRUE(processEventsUntil([&] { return journal.heardStatus(1, 3); }));
    // The one-shot repaint a second after Stop draws the idle picture (a coarse timer may fire 5% early).
    ASSERT_TRUE(processEventsUntil([&] {
        // Only the latest paint is compared, so the wait ends at the first paint 900 ms or more
        // after Stop; for example, paints at 50 ms and 980 ms end it at the second.
        return !paints.paints.empty() && paints.paints.back() - stoppedAt >= std::chrono::milliseconds(900);
    })) << paints.paints.size();
    // grab renders the widget as it is now, and its centre pixel must be the idle bitmap's red.
    const QImage shown = control->widget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));

    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

// The stand-in camera writes its frame counter top left: six digits at twice the font size in a
// 320-pixel-wide picture.
int brightCounterPixels(const picture_peer::RgbPicture& picture)
{
    // Counts near-white pixels, each of red, green and blue above 180, in the box x 2..73, y 2..15
    // where the digits sit; the callers require more than 20.
    int bright = 0;
    for (int y = 2; y < 16; ++y) {
        for (int x = 2; x < 74; ++x) {
            // As the shifts read it, red is in bits 16-23, green in 8-15 and blue in 0-7.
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
    // The snapshot folder is set before Play; the unnamed SaveCurrentImage below writes into it.
    putProperty(control->dispatch(), kSnapshotFilePath, Variant(std::wstring(shots.begin(), shots.end())));
    ASSERT_TRUE(play(*control, "large"));
    // Waits for the first OnNewImage, so there is a current image to save.
    ASSERT_TRUE(processEventsUntil([&] { return !journal.of(pavexa::kOnNewImage).empty(); }));

    // Without a name: a JPEG of the picture's size in the snapshot folder, counter included.
    Variant saved;
    // The HRESULT and the returned boolVal are checked separately: the call can succeed while the
    // save reports failure.
    ASSERT_EQ(callMethod(control->dispatch(), kSaveCurrentImage, &saved, Variant(0), Variant(L"")), S_OK);
    EXPECT_EQ(saved.boolVal, VARIANT_TRUE);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        files.push_back(entry.path());
    }
    // Exactly one entry shows the save wrote one file and nothing else into the folder.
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
    // The bytes are copied right after the call, before newer pictures arrive, so the buffer can
    // be compared against this copy later.
    const std::string copy(reinterpret_cast<const char*>(buffer.pbVal), static_cast<size_t>(size));
    const size_t images = journal.of(pavexa::kOnNewImage).size();
    // Three more OnNewImage events mean the current image was replaced at least three times while
    // the handed-out buffer must stay unchanged.
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnNewImage).size() >= images + 3; }));
    EXPECT_EQ(std::memcmp(buffer.pbVal, copy.data(), copy.size()), 0);
    const std::string file = folder.path("current.jpg");
    // Written to disk because decode takes a file path.
    writeFile(file, copy);
    const std::optional<picture_peer::RgbPicture> current = picture_peer::decode(file);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->width, 320);
    EXPECT_GT(brightCounterPixels(*current), 20);

    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

// A camera that reorders its pictures (B-pictures) sends them in decode order: the control draws
// them in presentation order, at the camera's pace. Read from every picture the control offers as
// it draws it (OnNewVideoFrame), the stand-in camera's frame counter never goes back and hardly
// skips. How long after its capture a picture is drawn is printed beside a camera that does not
// reorder: what the reordering costs.
TEST_F(PavexaHost, AReorderingCamerasPicturesAreDrawnInPresentationOrder)
{
    struct Camera {
        const char* path;
        simcam::VideoCodec codec;
        int bFrames;
    };
    // Two cameras send two B-pictures each and one sends none, as the reference for the printed
    // lag.
    constexpr Camera kCameras[] = {{"h264-b", simcam::VideoCodec::H264, 2},
                                   {"mpeg4-b", simcam::VideoCodec::Mpeg4, 2},
                                   {"h264", simcam::VideoCodec::H264, 0}};
    constexpr int kFps = 25;
    constexpr size_t kDrawn = 100;
    constexpr DISPID kEnableGetVideo = 0x00FF002C;
    // A server of its own, separate from the fixture's cameras, running every camera at 25 fps
    // without events.
    simcam::Server cameras;
    // Counter n is taken as captured n/25 s after this point; for example, counter 50 counts as 2
    // s after it.
    const Clock::time_point camerasMade = Clock::now(); // the cameras' time starts as they are made
    std::string error;
    for (const Camera& camera : kCameras) {
        simcam::CameraConfig config = smallCamera(camera.path);
        config.video = camera.codec;
        config.bFrames = camera.bFrames;
        config.fps = kFps;
        config.events = false;
        ASSERT_TRUE(cameras.addCamera(config, error)) << error;
    }
    ASSERT_TRUE(cameras.start(error)) << error;

    struct Drawn {
        int64_t counter;
        Clock::time_point at;
    };
    std::mutex drawnLock;
    // The event callback writes this and the wait predicate reads it, so each access holds
    // drawnLock.
    std::map<int, std::vector<Drawn>> drawn; // by control id; counters that cannot be read left out
    std::vector<std::unique_ptr<HostedControl>> controls;
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        // Ids start at 1, so drawn[i + 1] below finds camera i's pictures.
        const int controlId = int(i) + 1;
        HRESULT created = E_FAIL;
        auto control = HostedControl::create(pavexa::kProgId, &host, controlId, &created);
        ASSERT_TRUE(control) << hresultText(created);
        ASSERT_EQ(
            control->connectEvents(pavexa::DIID__IMediaViewerEvents,
                                   [&, controlId](int, DISPID id, const EventArguments& arguments) {
                                       if (id != pavexa::kOnNewVideoFrame)
                                           return;
                                       // As the code reads them, argument 0 holds the picture's
                                       // bytes, 1 its width, 3 its bits per pixel, and 4 equals 1
                                       // for a planar layout.
                                       const uint8_t* picture = arguments[0].pbVal;
                                       const int32_t width = arguments.int32(1);
                                       const int32_t bytesPerPixel = arguments.int32(3) / 8;
                                       const bool planar = arguments.int32(4) == 1;
                                       const std::optional<int64_t> counter =
                                           simcam::TestPicture::readFrameCounter(width, [&](int x, int y) {
                                               // Planar pictures are read one byte per pixel from
                                               // the first plane, packed ones as the mean of the
                                               // pixel's first three bytes; with width 320 and 3
                                               // bytes, pixel (2,1) starts at (320+2)*3 = 966.
                                               const uint8_t* at = picture + (int64_t(y) * width + x) *
                                                                                 (planar ? 1 : bytesPerPixel);
                                               return planar ? at[0] : (at[0] + at[1] + at[2]) / 3;
                                           });
                                       // Pictures whose counter cannot be read are left out rather
                                       // than failing the run.
                                       if (counter) {
                                           std::lock_guard lock(drawnLock);
                                           drawn[controlId].push_back({*counter, Clock::now()});
                                       }
                                   }),
            S_OK);
        // Turns on the OnNewVideoFrame events the callback reads; they are turned off again after
        // the wait.
        putProperty(control->dispatch(), kEnableGetVideo, Variant::boolean(true));
        ASSERT_TRUE(PavexaHostFixture::play(*control, cameras.url(kCameras[i].path)));
        controls.push_back(std::move(control));
    }
    // Allows up to 30 s for each control to collect 100 readable pictures, about 4 s of video at
    // 25 fps.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            std::lock_guard lock(drawnLock);
            return std::all_of(controls.begin(), controls.end(), [&](const auto& control) {
                return drawn[control->controlId()].size() >= kDrawn;
            });
        },
        std::chrono::seconds(30)));
    for (auto& control : controls)
        putProperty(control->dispatch(), kEnableGetVideo, Variant::boolean(false));

    std::lock_guard lock(drawnLock);
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        SCOPED_TRACE(kCameras[i].path);
        const std::vector<Drawn>& pictures = drawn[int(i) + 1];
        size_t skips = 0;
        std::vector<int64_t> lagsMs;
        for (size_t k = 0; k < pictures.size(); ++k) {
            if (k > 0) {
                // Strictly increasing: an equal or lower counter means a picture was drawn out of
                // presentation order.
                ASSERT_GT(pictures[k].counter, pictures[k - 1].counter) << "picture " << k << " went back";
                // Any gap over one counts as a single skip; for example, 41 then 44 is one skip.
                skips += pictures[k].counter > pictures[k - 1].counter + 1 ? 1 : 0;
            }
            const auto captured =
                camerasMade + std::chrono::microseconds(pictures[k].counter * 1000000 / kFps);
            lagsMs.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(pictures[k].at - captured).count());
        }
        // At most one skip per 20 pictures, so 5 for 100.
        EXPECT_LE(skips, pictures.size() / 20) << "pictures skipped";
        // nth_element places the middle element without a full sort; for an even count, the upper
        // of the two middle values is printed.
        std::nth_element(lagsMs.begin(), lagsMs.begin() + lagsMs.size() / 2, lagsMs.end());
        std::printf("%-8s drawn %lld ms after its capture (median of %zu), %zu skips\n", kCameras[i].path,
                    static_cast<long long>(lagsMs[lagsMs.size() / 2]), pictures.size(), skips);
    }
}

// One destruction state: the camera to play and whether to wait for playing or only for the
// connect to begin.
struct DestroyCase {
    const char* name;
    const char* path;
    bool waitForPlaying;
};

// Derives from PavexaHost, so the "stalled" and "cam" cameras from its SetUp are there to play.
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
    // The same 20 s bound and silence check apply in both states.
    destroyQuietly(std::move(control), std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(States, PavexaDestroy,
                         ::testing::Values(DestroyCase{"Connecting", "stalled", false},
                                           DestroyCase{"Playing", "cam", true}),
                         [](const ::testing::TestParamInfo<DestroyCase>& info) {
                             // The case name becomes the test name's suffix, for example
                             // Connecting or Playing.
                             return std::string(info.param.name);
                         });

} // namespace
