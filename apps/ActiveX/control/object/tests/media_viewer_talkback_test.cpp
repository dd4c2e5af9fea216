// Talk-back through the control's members, with uploaders that record what they are asked.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform::com;
using testsupport::processEventsUntil;

// Shared by both recording uploaders and the test. calls is read and written only under the mutex,
// so lines added by the uploaders can be read while the client runs; connects and starts are set
// by the test between calls and decide what connect and start return.
struct UploaderJournal {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool connects = true;
    bool starts = true;

    void add(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        // Empties the journal, so each take returns only the calls made since the previous take.
        return std::exchange(calls, {});
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// Records each call as one line prefixed with the uploader's name, so a test can tell which
// uploader the client chose and in what order it was driven.
class RecordingUploader final : public TalkbackUploader {
public:
    RecordingUploader(std::string name, std::shared_ptr<UploaderJournal> journal)
        : name_(std::move(name)), journal_(std::move(journal))
    {
    }
    bool connect(const std::string& host, int32_t port, const std::string& path, int32_t codecIndex) override
    {
        journal_->add(name_ + " connect " + host + ":" + std::to_string(port) + path + " codec " +
                      std::to_string(codecIndex));
        return journal_->connects;
    }
    bool start() override
    {
        journal_->add(name_ + " start");
        return journal_->starts;
    }
    bool disconnect() override
    {
        journal_->add(name_ + " disconnect");
        return true;
    }
    bool sendFrame(const uint8_t* pcm, int32_t bytes) override
    {
        // Logs the byte count and the first 16-bit sample; 160 samples starting with 1234 give
        // "send 320 from 1234". pcm must hold at least two bytes.
        journal_->add(name_ + " send " + std::to_string(bytes) + " from " +
                      std::to_string(reinterpret_cast<const int16_t*>(pcm)[0]));
        return true;
    }

private:
    const std::string name_;
    const std::shared_ptr<UploaderJournal> journal_;
};

using Calls = std::vector<std::string>;

class MediaViewerTalkback : public ::testing::Test {
protected:
    // By default the control has one capture device and both uploaders.
    void SetUp() override { create(1, true); }
    void TearDown() override { release(); }

    // Rebuilds the control with a given capture-device count and with or without uploaders. The
    // URL's port is 5554, but every connect line shows 8081, the port given by SetPort(1, ...),
    // with the host taken from the URL.
    void create(int captureDevices, bool withUploaders)
    {
        ViewerEnvironment environment;
        environment.makeClient = [this, captureDevices, withUploaders] {
            MediaClientParts parts;
            if (withUploaders) {
                parts.microphoneUploader = std::make_unique<RecordingUploader>("mic", journal);
                parts.hostFedUploader = std::make_unique<RecordingUploader>("host", journal);
            }
            parts.captureDeviceCount = [captureDevices] { return captureDevices; };
            return client = MediaClient::create(0, std::move(parts));
        };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
        const std::wstring url = L"rtsp://127.0.0.1:5554/cam";
        // The BSTR is freed right after the put, so the viewer must not keep this pointer.
        BSTR text = newBstr(url);
        viewer->put_MediaURL(text);
        SysFreeString(text);
        int32_t port = 0;
        viewer->SetPort(1, 8081, &port);
    }
    // Safe to call twice: viewer is nulled, so a test can release, create again, and still let
    // TearDown release the new control.
    void release()
    {
        if (viewer != nullptr) {
            viewer->DestroyWindow();
            viewer->Release();
        }
        viewer = nullptr;
    }
    // The HRESULT is expected to be S_OK even when talk-back fails; the boolean result alone
    // reports success.
    bool start()
    {
        VARIANT_BOOL result = 0;
        EXPECT_EQ(viewer->AudioTransmitStart(&result), S_OK);
        return result == VARIANT_TRUE;
    }
    bool stop()
    {
        VARIANT_BOOL result = 0;
        EXPECT_EQ(viewer->AudioTransmitStop(&result), S_OK);
        return result == VARIANT_TRUE;
    }

    // Created per test and shared with the uploaders, so the journal outlives them even after the
    // client is destroyed.
    std::shared_ptr<UploaderJournal> journal = std::make_shared<UploaderJournal>();
    MediaClient* client = nullptr;
    MediaViewer* viewer = nullptr;
};

TEST_F(MediaViewerTalkback, AudioTransEncChoosesTheUploadersCodec)
{
    // Before any put the client's codec is 4: G.726 32 kbit/s A-law.
    ASSERT_TRUE(start());
    ASSERT_TRUE(stop());
    EXPECT_EQ(journal->take(), (Calls{"mic connect 127.0.0.1:8081/audio/transmit.cgi codec 2", "mic start",
                                      "mic disconnect"}));
    // Each pair maps a put AudioTransEnc value to the codec index the uploader receives; 5 gives
    // 4, skipping 3 and 5.
    const std::pair<int32_t, int32_t> codecs[] = {{2, 0}, {3, 1}, {4, 2}, {5, 4}, {6, 6}, {7, 7}, {8, 8}};
    for (const auto& [audioTransEnc, index] : codecs) {
        SCOPED_TRACE(audioTransEnc);
        ASSERT_EQ(viewer->put_AudioTransEnc(audioTransEnc), S_OK);
        ASSERT_TRUE(start());
        ASSERT_TRUE(stop());
        const Calls calls = journal->take();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "mic connect 127.0.0.1:8081/audio/transmit.cgi codec " + std::to_string(index));
    }
}

// A second start while talking adds no calls, and a second stop when nothing runs still returns
// true. Changing AudioTransmitType while talking does not change which uploader stop disconnects.
TEST_F(MediaViewerTalkback, StartsOnceAndStopsTheUploaderThatStartedWhateverTheTypeSaysNow)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(start()); // already talking: nothing more
    ASSERT_EQ(viewer->put_AudioTransmitType(1), S_OK);
    ASSERT_TRUE(stop());
    ASSERT_TRUE(stop()); // nothing runs any more
    EXPECT_EQ(journal->take(), (Calls{"mic connect 127.0.0.1:8081/audio/transmit.cgi codec 2", "mic start",
                                      "mic disconnect"}));

    // Type 1: the host-fed uploader, which takes the host's frames.
    ASSERT_TRUE(start());
    const int16_t pcm[160] = {1234};
    AudioFrameRef frame;
    frame.samples = pcm;
    frame.byteCount = sizeof pcm;
    // The host frame is passed as a by-reference variant that points at an AudioFrameRef holding
    // 160 samples, which is 320 bytes.
    Variant reference = Variant::reference(reinterpret_cast<uint8_t*>(&frame));
    VARIANT_BOOL sent = VARIANT_TRUE;
    ASSERT_EQ(viewer->SetAudioTransmitData(&reference, &sent), S_OK);
    EXPECT_EQ(sent, VARIANT_FALSE); // whatever happened
    Variant number(5);
    // A plain number and a null pointer produce no send line; the journal below holds exactly one
    // send.
    ASSERT_EQ(viewer->SetAudioTransmitData(&number, &sent), S_OK);
    ASSERT_EQ(viewer->SetAudioTransmitData(nullptr, &sent), S_OK);
    ASSERT_EQ(viewer->put_AudioTransmitType(0), S_OK);
    ASSERT_TRUE(stop());
    EXPECT_EQ(journal->take(), (Calls{"host connect 127.0.0.1:8081/audio/transmit.cgi codec 2", "host start",
                                      "host send 320 from 1234", "host disconnect"}));
}

// The journal ends with five lines: the failed connect alone, then connect and start for the
// failed start, then connect and start. A failed start records no disconnect.
TEST_F(MediaViewerTalkback, AFailedConnectOrStartLeavesTalkBackOff)
{
    journal->connects = false;
    EXPECT_FALSE(start());
    journal->connects = true;
    journal->starts = false;
    EXPECT_FALSE(start());
    journal->starts = true;
    EXPECT_TRUE(start());
    EXPECT_EQ(journal->take().size(), 5u); // connect; connect, start; connect, start
}

// Each call queues exactly one warning, and the second pop finds the queue empty; no uploader is
// ever called.
TEST_F(MediaViewerTalkback, WithoutACaptureDeviceEachCallQueuesOneWarning)
{
    release();
    create(0, true);
    for (int call = 0; call < 2; ++call) {
        EXPECT_FALSE(start());
        const std::optional<ClientMessage> message = client->messages().pop();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->level, kMessageWarning);
        EXPECT_EQ(message->text, L"no audio input device in the system");
        EXPECT_FALSE(client->messages().pop());
    }
    EXPECT_EQ(journal->size(), 0u);
}

// Without uploaders, start fails without queuing any message, and stop still reports success.
TEST_F(MediaViewerTalkback, WithoutUploadersStartFailsAfterTheDeviceCheck)
{
    release();
    create(1, false);
    EXPECT_FALSE(start());
    EXPECT_FALSE(client->messages().pop());
    EXPECT_TRUE(stop());
}

// Talk-back started during playback records connect and start. After the stream is stopped and
// played again, the client disconnects and reconnects the same uploader unprompted, and talk-back
// is transmitting afterwards.
TEST_F(MediaViewerTalkback, ARunningTalkBackStartsAgainAfterTheStreamReconnects)
{
    simcam::CameraConfig camera;
    camera.path = "cam";
    camera.width = 176;
    camera.height = 144;
    camera.fps = 10;
    simcam::Server server;
    std::string error;
    ASSERT_TRUE(server.addCamera(camera, error)) << error;
    ASSERT_TRUE(server.start(error)) << error;
    QWidget host;
    host.resize(176, 144);
    QWidget* window = nullptr;
    ASSERT_EQ(viewer->CreateWindow(&host, 3, &window), S_OK);
    const std::string url = server.url("cam");
    BSTR text = newBstr(std::wstring(url.begin(), url.end()));
    viewer->put_MediaURL(text);
    SysFreeString(text);
    const auto playing = [&] { return client->isPlaying(); };
    VARIANT_BOOL result = 0;
    ASSERT_EQ(viewer->Play(&result), S_OK);
    ASSERT_TRUE(processEventsUntil(playing));
    ASSERT_TRUE(start());
    ASSERT_EQ(journal->take().size(), 2u);

    viewer->Stop(&result);
    ASSERT_TRUE(processEventsUntil([&] { return client->getState() == kClientIdle; }));
    ASSERT_EQ(viewer->Play(&result), S_OK);
    // Waits for at least three new lines: a disconnect, a connect and a start.
    ASSERT_TRUE(processEventsUntil([&] { return journal->size() >= 3; }));
    const std::string connect =
        "mic connect 127.0.0.1:" + std::to_string(8081) + "/audio/transmit.cgi codec 2";
    EXPECT_EQ(journal->take(), (Calls{"mic disconnect", connect, "mic start"}));
    EXPECT_TRUE(client->talkback().isTransmitting());
}

} // namespace
