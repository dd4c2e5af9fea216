// The viewer against the recording stand-in control, registered under the control's ProgID in a
// registry file of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <string>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/liveview/viewer.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/control_id.h"

using KLV::Viewer;
using platform::com::Variant;

namespace {

class ViewerTest : public ::testing::Test {
protected:
    // Registration runs before each test body, so a test that wants creation to fail has to
    // redirect KLV_REGISTRY afterwards.
    ViewerTest() { fake_media_viewer::registerControl(); }
    // Only a viewer left in the pointer is destroyed here. Tests that destroy their own viewer set
    // the pointer back to null, so destroy is not called twice.
    ~ViewerTest() override
    {
        if (viewer != nullptr)
            viewer->destroy();
    }

    Viewer* create(int32_t number)
    {
        // The result is stored so the destructor can destroy it. A null result leaves nothing to
        // clean up.
        viewer = Viewer::createControl(number, &parent);
        return viewer;
    }
    std::wstring calls() { return fake_media_viewer::calls(*viewer); }
    void answer(const Variant& value) { fake_media_viewer::answer(*viewer, value); }

    TempHome home;
    QWidget parent;
    Viewer* viewer = nullptr;
};

TEST_F(ViewerTest, CreationGivesControlIdAndStartSettings)
{
    // Zero and negative numbers are refused before any control is hosted.
    EXPECT_EQ(Viewer::createControl(0, &parent), nullptr);
    EXPECT_EQ(Viewer::createControl(-1, &parent), nullptr);
    // Each pass destroys its viewer before the next number is tried.
    for (const int32_t number : {1, 36}) {
        ASSERT_NE(create(number), nullptr);
        // The control's widget id is 1800 plus the viewer number, so 1801 and 1836 here.
        EXPECT_EQ(platform::ui::controlId(viewer->hostedControl()->widget()), 1800 + number);
        // Creation sends exactly these two calls in this order before anything else reaches the
        // control.
        EXPECT_EQ(calls(), L"ControlDecoding(9902,0)\nSetFullScreenEnabled(TRUE)\n");
        EXPECT_EQ(viewer->getNumber(), number);
        EXPECT_EQ(viewer->getBank(), 0);
        // The pointer is cleared so the fixture destructor does not destroy this viewer again.
        viewer->destroy();
        viewer = nullptr;
    }
}

TEST_F(ViewerTest, CreationFailsWithoutRegisteredControl)
{
    ::setenv("KLV_REGISTRY", (home.root() / "empty.reg").c_str(), 1);
    // The registry file does not register the control, so hosting fails and createControl gives
    // null rather than a viewer without a control.
    EXPECT_EQ(Viewer::createControl(1, &parent), nullptr);
}

// A channel without a stream path (an older configuration file may hold one) asks for the root path.
TEST_F(ViewerTest, MediaUrlNeedsAHostAndTakesNoPathAsTheRoot)
{
    // One URL case: host, RTSP port and stream path set on a viewer without a control, and the URL
    // expected from them.
    struct Case {
        const wchar_t* host;
        int32_t port;
        const wchar_t* path;
        const wchar_t* url;
    };
    const Case cases[] = {
        {L"H", 554, L"/P", L"rtsp://H:554/P"},
        {L"10.0.0.7", 8554, L"/live.sdp", L"rtsp://10.0.0.7:8554/live.sdp"},
        {L"", 554, L"/P", L""},
        {L"H", 554, L"", L"rtsp://H:554/"},
    };
    for (const Case& test : cases) {
        // A viewer built directly has no hosted control, so the setters only fill its cache.
        Viewer cache(3);
        cache.setHost(test.host);
        cache.setPort(Viewer::RtspPortIndex, test.port);
        cache.setStreamPath(test.path);
        EXPECT_EQ(cache.mediaUrl(), test.url) << test.host << " " << test.path;
    }
}

TEST_F(ViewerTest, ConnectSendsHttpPortUrlAndPlays)
{
    ASSERT_NE(create(2), nullptr);
    viewer->setHost(L"127.0.0.1");
    viewer->setPort(Viewer::HttpPortIndex, 8080);
    viewer->setPort(Viewer::RtspPortIndex, 8554);
    viewer->setStreamPath(L"/cam2");
    viewer->setAudioOn(false);
    // Discards the creation calls, so only connect's calls are compared.
    calls();

    // Play answers false. connect still sends the HTTP port and the URL first, then reports
    // failure and leaves the audio flag as set above.
    answer(Variant::boolean(false));
    EXPECT_FALSE(viewer->connect());
    EXPECT_EQ(calls(), L"SetPort(1,8080)\nput MediaURL(\"rtsp://127.0.0.1:8554/cam2\")\nPlay()\n");
    EXPECT_FALSE(viewer->isAudioOn());

    // A true Play answer makes connect succeed and turns audio on.
    answer(Variant::boolean(true));
    EXPECT_TRUE(viewer->connect());
    EXPECT_TRUE(viewer->isAudioOn());
}

TEST_F(ViewerTest, ChannelPushOrder)
{
    ASSERT_NE(create(4), nullptr);
    // Discards the creation calls, so only the pushed settings are compared.
    calls();
    // The test owns this channel and releases it at the end.
    KLV::Channel* channel = KLV::Channel::create(4);
    channel->setIP(L"127.0.0.1");
    channel->setPort(KLV::Channel::StreamingPortIndex, 8554);
    channel->setStreamingURL(L"/cam4");
    channel->setLoginID(L"admin");
    channel->setPassword(L"secret");
    channel->setMediaType(L"tcp");
    channel->setJitter(200);
    channel->setMediaFilePath(L"/rec");
    channel->setRecLimit(2, 30);
    channel->setMediaFileFormat(1);
    channel->setSnapshotFilePath(L"/snap");
    channel->setZoomInLimit(400);
    channel->setAudioUploadCodec(3);

    // A null channel is refused before anything is sent.
    EXPECT_FALSE(viewer->applyChannel(nullptr));
    EXPECT_TRUE(viewer->applyChannel(channel));
    // Host, ports and stream path send nothing. Record-limit type 2 reaches the control as 1, and
    // each path put is followed by its popup flag.
    EXPECT_EQ(calls(), L"put MediaUsername(\"admin\")\n"
                       L"put MediaPassword(\"secret\")\n"
                       L"put ForceMulticast(FALSE)\n"
                       L"put MediaType(\"tcp\")\n"
                       L"put JitterBufTime(200)\n"
                       L"put MediaFilePath(\"/rec\")\n"
                       L"put EnablePopupRecord(TRUE)\n"
                       L"SetRecLimit(1,30)\n"
                       L"put MediaFileFormat(1)\n"
                       L"put SnapshotFilePath(\"/snap\")\n"
                       L"put EnablePopupSnapshot(TRUE)\n"
                       L"SetZoomInLimit(400)\n"
                       L"put AudioTransEnc(3)\n");
    // The URL and the record limit come back from the cache without a call to the control.
    EXPECT_EQ(viewer->mediaUrl(), L"rtsp://127.0.0.1:8554/cam4");
    EXPECT_EQ(viewer->getRecLimitType(), 2);
    EXPECT_EQ(viewer->getRecLimitValue(), 30);
    channel->release();
}

// One wrapper: what it does, the control's answer, the calls it makes and its result.
struct WrapperCase {
    const char* name;
    Variant answer;
    // Runs the wrapper and turns its result into text, so one comparison fits bool, number and
    // string results.
    std::function<std::wstring(Viewer&)> run;
    const wchar_t* calls;
    const wchar_t* result;
};

// Lower-case words let bool results compare as text and be joined, as in "truefalse".
std::wstring yesNo(bool value)
{
    return value ? L"true" : L"false";
}

// Answers shared by many cases below.
const Variant True = Variant::boolean(true);
const Variant False = Variant::boolean(false);

// The cases run in this order on one viewer, so state left by one case shows in later ones: the
// debug flag, the talk-back flag, the media type and the file path.
std::vector<WrapperCase> wrapperCases()
{
    // Status 9 has recording bit 8 set and 3 does not. ControlDecoding gives true even when the
    // control answers false. GetMediaFileFormat passes 2 but turns 3 into 0, and
    // SetMediaFileFormat(0) sends 2. GetMute returns the opposite of the control's Mute, and
    // SetMute sends the opposite of its argument. RequestService first sends the default HTTP port
    // 80.
    return {
        {"Stop", True, [](Viewer& v) { return yesNo(v.Stop()); }, L"Stop()\n", L"true"},
        {"Stop refused", False, [](Viewer& v) { return yesNo(v.Stop()); }, L"Stop()\n", L"false"},
        {"isRecording 9", Variant(9), [](Viewer& v) { return yesNo(v.isRecording()); }, L"get status()\n",
         L"true"},
        {"isRecording 3", Variant(3), [](Viewer& v) { return yesNo(v.isRecording()); }, L"get status()\n",
         L"false"},
        {"StartRecord", True, [](Viewer& v) { return yesNo(v.StartRecord()); }, L"StartRecord(\"\")\n",
         L"true"},
        {"StartScheduledRecord", True,
         [](Viewer& v) { return yesNo(v.StartScheduledRecord(127, 8, 30, 60)); },
         L"StartScheduledRecord(\"\",127,8,30,60)\n", L"true"},
        {"StopRecord", True, [](Viewer& v) { return yesNo(v.StopRecord()); }, L"StopRecord()\n", L"true"},
        {"SetRecLimit", Variant(0), [](Viewer& v) { return std::to_wstring(v.SetRecLimit(0, 60)); },
         L"SetRecLimit(1,60)\n", L"60"},
        {"ControlDecoding", False, [](Viewer& v) { return yesNo(v.ControlDecoding(9901, 0)); },
         L"ControlDecoding(9901,0)\n", L"true"},
        {"SetMediaType multicast",
         {},
         [](Viewer& v) { return v.SetMediaType(L"MultiCast"); },
         L"put ForceMulticast(TRUE)\nput MediaType(\"udp\")\n",
         L"udp"},
        {"SetMediaType tcp",
         {},
         [](Viewer& v) { return v.SetMediaType(L"tcp"); },
         L"put ForceMulticast(FALSE)\nput MediaType(\"tcp\")\n",
         L"tcp"},
        {"SetMediaType null", {}, [](Viewer& v) { return v.SetMediaType(nullptr); }, L"", L"tcp"},
        {"SetMediaFilePath null",
         {},
         [](Viewer& v) {
             // A null path returns empty and leaves the "." cached by the constructor, giving
             // "|.".
             const std::wstring path = v.SetMediaFilePath(nullptr);
             return path + L"|" + v.getMediaFilePath();
         },
         L"",
         L"|."},
        {"SetMediaFilePrefix",
         {},
         [](Viewer& v) { return v.SetMediaFilePrefix(L"cam"); },
         L"put MediaFilePrefix(\"cam\")\n",
         L"cam"},
        {"SetSnapshotFilePrefix",
         {},
         [](Viewer& v) { return v.SetSnapshotFilePrefix(L"s"); },
         L"put SnapshotFilePrefix(\"s\")\n",
         L"s"},
        {"GetMediaFileFormat 2", Variant(2),
         [](Viewer& v) { return std::to_wstring(v.GetMediaFileFormat()); }, L"get MediaFileFormat()\n", L"2"},
        {"GetMediaFileFormat 3", Variant(3),
         [](Viewer& v) { return std::to_wstring(v.GetMediaFileFormat()); }, L"get MediaFileFormat()\n", L"0"},
        {"SetMediaFileFormat 0",
         {},
         [](Viewer& v) { return v.SetMediaFileFormat(0), std::wstring(); },
         L"put MediaFileFormat(2)\n",
         L""},
        {"GetMute muted", True, [](Viewer& v) { return yesNo(v.GetMute()); }, L"get Mute()\n", L"false"},
        {"GetMute sound", False, [](Viewer& v) { return yesNo(v.GetMute()); }, L"get Mute()\n", L"true"},
        {"SetMute on", {}, [](Viewer& v) { return yesNo(v.SetMute(true)); }, L"put Mute(FALSE)\n", L"true"},
        {"SetMute off", {}, [](Viewer& v) { return yesNo(v.SetMute(false)); }, L"put Mute(TRUE)\n", L"false"},
        {"GetRotation", Variant(180), [](Viewer& v) { return std::to_wstring(v.GetRotation()); },
         L"get Rotation()\n", L"180"},
        {"SetRotation",
         {},
         [](Viewer& v) { return v.SetRotation(180), std::wstring(); },
         L"put Rotation(180)\n",
         L""},
        {"GetAxC", Variant(1), [](Viewer& v) { return std::to_wstring(v.GetAxC()); }, L"get AxC()\n", L"1"},
        {"talk-back start", True,
         [](Viewer& v) {
             // The talk-back flag follows the control's answer to the start call, so true gives
             // "truetrue".
             const bool result = v.AudioTransmitStart();
             return yesNo(result) + yesNo(v.isTransmitting());
         },
         L"AudioTransmitStart()\n", L"truetrue"},
        {"talk-back refused", False,
         [](Viewer& v) {
             // A refused start leaves the flag false.
             const bool result = v.AudioTransmitStart();
             return yesNo(result) + yesNo(v.isTransmitting());
         },
         L"AudioTransmitStart()\n", L"falsefalse"},
        {"talk-back stop", True,
         [](Viewer& v) {
             // An accepted stop clears the flag.
             const bool result = v.AudioTransmitStop();
             return yesNo(result) + yesNo(v.isTransmitting());
         },
         L"AudioTransmitStop()\n", L"truefalse"},
        {"talk-back stop refused", False,
         [](Viewer& v) {
             // A refused stop while the control still exists leaves the flag on.
             const bool result = v.AudioTransmitStop();
             return yesNo(result) + yesNo(v.isTransmitting());
         },
         L"AudioTransmitStop()\n", L"falsetrue"},
        {"ConfigEventName", True, [](Viewer& v) { return yesNo(v.ConfigEventName(2, "Tür")); },
         L"ConfigEventName(2,\"Tür\")\n", L"true"},
        {"ConfigEventEnabled", True, [](Viewer& v) { return yesNo(v.ConfigEventEnabled(1, false)); },
         L"ConfigEventEnabled(1,FALSE)\n", L"true"},
        {"ConfigEventActive", True, [](Viewer& v) { return yesNo(v.ConfigEventActive(1, true)); },
         L"ConfigEventActive(1,TRUE)\n", L"true"},
        {"ConfigEventHWInputs", True,
         [](Viewer& v) { return yesNo(v.ConfigEventHWInputs(0, 49, 48, 50, 48)); },
         L"ConfigEventHWInputs(0,49,48,50,48)\n", L"true"},
        {"ConfigEventSWInput", True, [](Viewer& v) { return yesNo(v.ConfigEventSWInput(3, 2, 1, 1)); },
         L"ConfigEventSWInput(3,2,1,1)\n", L"true"},
        {"ConfigEventBestEffort", False, [](Viewer& v) { return yesNo(v.ConfigEventBestEffort(3, 10, 5)); },
         L"ConfigEventBestEffort(3,10,5)\n", L"false"},
        {"RemoveEvent", True, [](Viewer& v) { return yesNo(v.RemoveEvent(7)); }, L"RemoveEvent(7)\n",
         L"true"},
        {"SetFreeSpaceRecycle", True, [](Viewer& v) { return yesNo(v.SetFreeSpaceRecycle(true)); },
         L"SetFreeSpaceRecycle(TRUE)\n", L"true"},
        {"SetFreeSpaceLimit", True, [](Viewer& v) { return yesNo(v.SetFreeSpaceLimit(500)); },
         L"SetFreeSpaceLimit(500)\n", L"true"},
        {"GetVideoRenderInfo", Variant(L"GDI 640x480"), [](Viewer& v) { return v.GetVideoRenderInfo(); },
         L"GetVideoRenderInfo()\n", L"GDI 640x480"},
        {"SetDebug", True,
         [](Viewer& v) {
             // An accepted SetDebug stores the flag.
             const bool result = v.SetDebug(true);
             return yesNo(result) + yesNo(v.isDebug());
         },
         L"SetDebug(TRUE)\n", L"truetrue"},
        {"SetDebug refused", False,
         [](Viewer& v) {
             // The refused call leaves debug_ as it was. It reads true only because the previous
             // case set it.
             const bool result = v.SetDebug(true);
             return yesNo(result) + yesNo(v.isDebug());
         },
         L"SetDebug(TRUE)\n", L"falsetrue"},
        {"SetBackground", True, [](Viewer& v) { return yesNo(v.SetBackground(false)); },
         L"SetBackground(FALSE)\n", L"true"},
        {"SetRenderFPSFactor", True, [](Viewer& v) { return yesNo(v.SetRenderFPSFactor(2)); },
         L"SetRenderFPSFactor(2)\n", L"true"},
        {"GetCurrentImage", True,
         [](Viewer& v) {
             Variant buffer;
             int32_t size = 0;
             return yesNo(v.GetCurrentImage(0, &buffer, &size));
         },
         L"GetCurrentImage(0,&,&)\n", L"true"},
        {"SetFullScreen",
         {},
         [](Viewer& v) { return yesNo(v.SetFullScreen(true)); },
         L"put FullScreen(TRUE)\n",
         L"true"},
        {"GetFullScreen", False, [](Viewer& v) { return yesNo(v.GetFullScreen()); }, L"get FullScreen()\n",
         L"false"},
        {"AudioTransmitType", Variant(1),
         [](Viewer& v) { return v.SetAudioTransmitType(1), std::to_wstring(v.GetAudioTransmitType()); },
         L"put AudioTransmitType(1)\nget AudioTransmitType()\n", L"1"},
        {"SetAudioTransmitData", False,
         [](Viewer& v) {
             // 160 samples of 16 bits make the 320 bytes that the recorded call shows.
             int16_t pcm[160] = {};
             KLV::AudioFrameRef frame{pcm, sizeof pcm};
             return yesNo(v.SetAudioTransmitData(&frame));
         },
         L"SetAudioTransmitData(320:0)\n", L"false"},
        {"IsConnected", False, [](Viewer& v) { return yesNo(v.IsConnected()); }, L"get IsConnected()\n",
         L"false"},
        {"GetJitterBufTime", Variant(150), [](Viewer& v) { return std::to_wstring(v.GetJitterBufTime()); },
         L"get JitterBufTime()\n", L"150"},
        {"GetJitterBufTime nothing",
         {},
         [](Viewer& v) { return std::to_wstring(v.GetJitterBufTime()); },
         L"get JitterBufTime()\n",
         L"-1"},
        {"GetZoomInLimit", Variant(800), [](Viewer& v) { return std::to_wstring(v.GetZoomInLimit()); },
         L"GetZoomInLimit()\n", L"800"},
        {"GetAudioTransEnc", Variant(5), [](Viewer& v) { return std::to_wstring(v.GetAudioTransEnc()); },
         L"get AudioTransEnc()\n", L"5"},
        {"idle pictures",
         {},
         [](Viewer& v) {
             // These puts send the paths as given and report no result, so the case returns empty
             // text.
             v.SetBackgroundBMP(L"./image/background.bmp");
             v.SetConnectingBMP(L"./image/connecting.bmp");
             return std::wstring();
         },
         L"put BackgroundBMP(\"./image/background.bmp\")\nput ConnectingBMP(\"./image/connecting.bmp\")\n",
         L""},
        {"RequestService", Variant(42),
         [](Viewer& v) { return std::to_wstring(v.RequestService(L"/ptz.cgi?move=up", L"")); },
         L"SetPort(1,80)\nRequestService(\"/ptz.cgi?move=up\",\"\")\n", L"42"},
    };
}

TEST_F(ViewerTest, WrappersCallTheirMemberAndReturnItsResult)
{
    ASSERT_NE(create(7), nullptr);
    // Discards the creation calls, so each case sees only its own.
    calls();
    for (const WrapperCase& test : wrapperCases()) {
        // The answer is set before the run, so the wrapper's calls receive it.
        answer(test.answer);
        EXPECT_EQ(test.run(*viewer), test.result) << test.name;
        EXPECT_EQ(calls(), test.calls) << test.name;
    }
}

// A viewer built without a control: the wrappers send nothing and fall back to fixed defaults.
TEST_F(ViewerTest, WrappersWithoutControlGiveTheirDefaults)
{
    struct Case {
        const char* name;
        std::function<std::wstring(Viewer&)> run;
        const wchar_t* result;
    };
    // Stop, StopRecord, GetFullScreen and IsConnected give true without a control, and the rest
    // false, 0 or empty. "defaults" reads udp and two "." paths from the constructor. "ports"
    // reads 80 × 1000 + 554 + 0: the default HTTP and RTSP ports, and 0 for out-of-range index 2.
    const Case cases[] = {
        {"Stop", [](Viewer& v) { return yesNo(v.Stop()); }, L"true"},
        {"StopRecord", [](Viewer& v) { return yesNo(v.StopRecord()); }, L"true"},
        {"GetFullScreen", [](Viewer& v) { return yesNo(v.GetFullScreen()); }, L"true"},
        {"IsConnected", [](Viewer& v) { return yesNo(v.IsConnected()); }, L"true"},
        {"StartRecord", [](Viewer& v) { return yesNo(v.StartRecord()); }, L"false"},
        {"isRecording", [](Viewer& v) { return yesNo(v.isRecording()); }, L"false"},
        {"connect", [](Viewer& v) { return yesNo(v.connect()); }, L"false"},
        {"ControlDecoding", [](Viewer& v) { return yesNo(v.ControlDecoding(9901, 0)); }, L"false"},
        {"GetMute", [](Viewer& v) { return yesNo(v.GetMute()); }, L"false"},
        {"GetMediaFileFormat", [](Viewer& v) { return std::to_wstring(v.GetMediaFileFormat()); }, L"0"},
        {"GetVideoRenderInfo", [](Viewer& v) { return v.GetVideoRenderInfo(); }, L""},
        {"SetRecLimit cached",
         [](Viewer& v) {
             // The cache keeps value 15 and type 2, so the sum is 17.
             const int32_t value = v.SetRecLimit(2, 15);
             return std::to_wstring(value + v.getRecLimitType());
         },
         L"17"},
        {"SetMediaType multicast cached", [](Viewer& v) { return v.SetMediaType(L"MULTICAST"); }, L"udp"},
        {"defaults",
         [](Viewer& v) { return v.getMediaType() + v.getMediaFilePath() + v.getSnapshotFilePath(); },
         L"udp.."},
        {"ports",
         [](Viewer& v) { return std::to_wstring(v.getPort(0) * 1000 + v.getPort(1) + v.getPort(2)); },
         L"80554"},
        {"talk-back stop",
         [](Viewer& v) {
             // Without a control the stop fails, and the flag ends off.
             const bool result = v.AudioTransmitStop();
             return yesNo(result) + yesNo(v.isTransmitting());
         },
         L"falsefalse"},
    };
    for (const Case& test : cases) {
        // A fresh viewer per case, so no case sees another's cached state.
        Viewer cache(9);
        // Confirms that the case really runs without a control.
        EXPECT_FALSE(cache.hasWindow());
        EXPECT_EQ(test.run(cache), test.result) << test.name;
    }
}

// A control window that went away while talk-back ran: stopping leaves the flag off.
TEST_F(ViewerTest, TalkBackStopWithoutWindowClearsTheFlag)
{
    ASSERT_NE(create(8), nullptr);
    answer(True);
    ASSERT_TRUE(viewer->AudioTransmitStart());
    // Deleting the hosted widget keeps the control but nulls the viewer's guarded window pointer.
    delete viewer->hostedControl()->widget();
    EXPECT_FALSE(viewer->hasWindow());
    // With no window the stop call is not sent and fails, yet the flag is cleared.
    EXPECT_FALSE(viewer->AudioTransmitStop());
    EXPECT_FALSE(viewer->isTransmitting());
}

} // namespace

// The offscreen platform is set before QApplication is built, so the widgets need no display. The
// QApplication must exist before any fixture creates its parent QWidget.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
