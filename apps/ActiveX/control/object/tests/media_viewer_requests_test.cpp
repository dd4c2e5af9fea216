// RequestService against the stand-in camera's HTTP server: what the camera receives, the uids,
// and the answers the control's 100 ms timer fires as OnRequestResponsed.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/com/event_sink.h"
#include "tools/simcam/http/http_server.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace platform::com;
using Clock = std::chrono::steady_clock;
using testsupport::processEventsUntil;

struct Answer {
    int32_t uid;
    int32_t status;
    std::wstring body;
    Clock::time_point at;
};

class MediaViewerRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        simcam::CameraConfig camera;
        camera.path = "cam";
        camera.width = 176;
        camera.height = 144;
        camera.fps = 10;
        std::string error;
        ASSERT_TRUE(server.addCamera(camera, error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(http.start());
        http.setDefaultScript(simcam::scriptedAnswer(200, "done"));

        ViewerEnvironment environment;
        environment.makeClient = [] {
            MediaClientTimeouts timeouts;
            timeouts.requestTotalMs = 1500; // a camera that never answers fails soon
            return MediaClient::create(0, {}, timeouts);
        };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
        sink = new EventSink(pavexa::DIID__IMediaViewerEvents, 5,
                             [this](int, DISPID id, const EventArguments& a) {
                                 ++heard;
                                 if (id == pavexa::kOnRequestResponsed) {
                                     answers.push_back({a.int32(0), a.int32(1), a.text(2), Clock::now()});
                                 }
                             });
        sink->AddRef();
        ASSERT_EQ(viewer->FindConnectionPoint(pavexa::DIID__IMediaViewerEvents, &point), S_OK);
        ASSERT_EQ(point->Advise(sink, &cookie), S_OK);

        host.resize(176, 144);
        QWidget* window = nullptr;
        ASSERT_EQ(viewer->CreateWindow(&host, 3, &window), S_OK);
        put(&MediaViewer::put_MediaURL, server.url("cam"));
        put(&MediaViewer::put_MediaUsername, "operator");
        put(&MediaViewer::put_MediaPassword, "pa:ss");
        int32_t port = 0;
        ASSERT_EQ(viewer->SetPort(1, http.port(), &port), S_OK);
    }
    void TearDown() override
    {
        if (viewer != nullptr) {
            endControl();
        }
        sink->Release();
    }
    // Ends the control with the sink still connected: whatever it fired after its end would be heard.
    void endControl()
    {
        point->Release();
        viewer->DestroyWindow();
        viewer->Release();
        viewer = nullptr;
    }

    void put(HRESULT (MediaViewer::*property)(BSTR), const std::string& text)
    {
        BSTR value = newBstr(std::wstring(text.begin(), text.end()));
        (viewer->*property)(value);
        SysFreeString(value);
    }
    int32_t request(const std::wstring& path, const std::wstring& body = L"")
    {
        BSTR uri = newBstr(path);
        BSTR text = newBstr(body);
        int32_t uid = -1;
        EXPECT_EQ(viewer->RequestService(uri, text, &uid), S_OK);
        SysFreeString(uri);
        SysFreeString(text);
        return uid;
    }
    bool play()
    {
        VARIANT_BOOL result = 0;
        viewer->Play(&result);
        return result == VARIANT_TRUE && processEventsUntil([this] {
                   int32_t status = 0;
                   viewer->get_status(&status);
                   return status == 3;
               });
    }
    void stop()
    {
        VARIANT_BOOL result = 0;
        viewer->Stop(&result);
        // The uids restart once the tear-down has run.
        ASSERT_TRUE(processEventsUntil([this] {
            int32_t status = 0;
            viewer->get_status(&status);
            return status == 1;
        }));
    }
    bool answered(size_t count)
    {
        return processEventsUntil([&] { return answers.size() >= count; });
    }

    simcam::Server server;
    simcam::HttpServer http;
    QWidget host;
    MediaViewer* viewer = nullptr;
    EventSink* sink = nullptr;
    IConnectionPoint* point = nullptr;
    uint32_t cookie = 0; // the sink stays connected until the control ends
    int heard = 0;
    std::vector<Answer> answers;
};

TEST_F(MediaViewerRequests, UidsCountFromOneAfterEachStopAndTheCameraGetsPathBodyAndCredentials)
{
    ASSERT_TRUE(play());
    EXPECT_EQ(request(L"/ptz.cgi?move=left", L"speed=5"), 1);
    EXPECT_EQ(request(L"/ptz.cgi?move=right"), 2);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers[0].uid, 1);
    EXPECT_EQ(answers[1].uid, 2);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, L"done");
    }
    // Each tick of the 100 ms timer fires one answer at most.
    EXPECT_GE(answers[1].at - answers[0].at, std::chrono::milliseconds(90));

    const std::vector<simcam::HttpRecord> received = http.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/ptz.cgi?move=left");
    EXPECT_EQ(received[0].body, "speed=5");
    // base64 of "operator:pa:ss"
    EXPECT_NE(received[0].head.find("\r\nAuthorization: Basic b3BlcmF0b3I6cGE6c3M=\r\n"), std::string::npos)
        << received[0].head;
    EXPECT_NE(received[0].head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(received[1].body, "");

    stop();
    ASSERT_TRUE(play());
    EXPECT_EQ(request(L"/ptz.cgi?move=up"), 1);
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers[2].uid, 1);
}

TEST_F(MediaViewerRequests, FailuresAnswerWithTheirStatusAndRefusalsSendNothing)
{
    http.setScript("/refused.cgi", simcam::scriptedAnswer(401, "who are you"));
    http.setScript("/stall.cgi", simcam::scriptedAction(simcam::HttpAction::Stall));
    EXPECT_EQ(request(L"/refused.cgi"), 1);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers[0].status, 401);
    EXPECT_EQ(answers[0].body, L"who are you");

    // A camera that never answers: the request fails with status 0 and no text.
    EXPECT_EQ(request(L"/stall.cgi"), 2);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers[1].uid, 2);
    EXPECT_EQ(answers[1].status, 0);
    EXPECT_EQ(answers[1].body, L"");

    // A path with a line break goes nowhere and fails; a body over 255 bytes is refused at once.
    const size_t sent = http.requests().size();
    EXPECT_EQ(request(L"/ptz.cgi\r\nX-Injected: 1"), 3);
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers[2].uid, 3);
    EXPECT_EQ(answers[2].status, 0);
    EXPECT_EQ(answers[2].body, L"");
    EXPECT_EQ(request(L"/ptz.cgi", std::wstring(128, L'\u00e9')), 0); // 256 bytes in UTF-8
    EXPECT_EQ(request(L"/ptz.cgi", std::wstring(255, L'x')), 4);
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(answers[3].uid, 4);
    const std::vector<simcam::HttpRecord> received = http.requests();
    ASSERT_EQ(received.size(), sent + 1);
    EXPECT_EQ(received.back().body, std::string(255, 'x'));
}

TEST_F(MediaViewerRequests, NoAnswerReachesTheHostAfterTheControlsEnd)
{
    http.setScript("/stall.cgi", simcam::scriptedAction(simcam::HttpAction::Stall));
    EXPECT_EQ(request(L"/stall.cgi"), 1);
    ASSERT_TRUE(http.waitForRequests(1, 5000));
    const auto start = Clock::now();
    endControl();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    const int before = heard;
    testsupport::processEventsFor(std::chrono::milliseconds(2000));
    EXPECT_EQ(heard, before);
}

} // namespace
