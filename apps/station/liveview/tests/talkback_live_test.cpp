// Talk-back to a group of cameras with the real control library: the station's microphone (an
// ALSA file device) captured once, distributed to the talking viewers, encoded by each control
// with its camera's codec and decoded by the stand-in cameras.
#include "apps/ActiveX/audio/tests/talkback_round_trip.h"
#include "apps/ActiveX/audio/tests/test_signals.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/talkback_distribution.h"
#include "apps/station/liveview/viewer.h"
#include "platform/media/tests/alsa_test_config.h"
#include "shared/audio_capture.h"
#include "tools/simcam/server.h"
#include "tools/simcam/talkback_receiver.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using KLV::Viewer;
using testsupport::processEventsUntil;

namespace {

struct CameraSetup {
    const char* path;
    int32_t audioTransEnc; // the control's codec for talk-back
    int codecIndex;        // what the uploader sends it as
    simcam::TalkbackBehaviour behaviour = simcam::TalkbackBehaviour::Read;
};

// A camera: its stream and its talk-back endpoint.
struct Camera {
    CameraSetup setup;
    simcam::HttpServer http;
    std::unique_ptr<simcam::TalkbackReceiver> talkback;
};

class TalkbackLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        microphone_ = makeNoise(8000, 1.0, 9000, 21);
        writeFile(folder_.path("mic.raw"),
                  std::string(reinterpret_cast<const char*>(microphone_.data()), microphone_.size() * 2));
        alsa_.use(AlsaTestConfig::capture("microphone", folder_.path("mic.raw")));
        parent_.resize(640, 480);
        parent_.show();
    }
    void TearDown() override
    {
        for (Viewer* viewer : viewers_)
            if (viewer != nullptr)
                viewer->destroy();
    }

    // Starts the stand-in cameras and a playing viewer for each.
    void connect(const std::vector<CameraSetup>& setups)
    {
        std::string error;
        for (const CameraSetup& setup : setups) {
            simcam::CameraConfig config;
            config.path = setup.path;
            config.width = 176;
            config.height = 144;
            config.fps = 10;
            ASSERT_TRUE(server_.addCamera(config, error)) << error;
            auto camera = std::make_unique<Camera>();
            camera->setup = setup;
            ASSERT_TRUE(camera->http.start(0, 4096));
            camera->talkback = std::make_unique<simcam::TalkbackReceiver>(camera->http);
            camera->talkback->setBehaviour(setup.behaviour);
            cameras_.push_back(std::move(camera));
        }
        ASSERT_TRUE(server_.start(error)) << error;
        for (const std::unique_ptr<Camera>& owned : cameras_) {
            const Camera& camera = *owned;
            Viewer* viewer = Viewer::createControl(static_cast<int32_t>(viewers_.size()) + 1, &parent_);
            ASSERT_NE(viewer, nullptr);
            viewers_.push_back(viewer);
            viewer->setHost(L"127.0.0.1");
            viewer->setPort(Viewer::RtspPortIndex, server_.port());
            viewer->setPort(Viewer::HttpPortIndex, camera.http.port());
            const std::string path = std::string("/") + camera.setup.path;
            viewer->setStreamPath(std::wstring(path.begin(), path.end()).c_str());
            viewer->SetAudioTransEnc(camera.setup.audioTransEnc);
            ASSERT_TRUE(viewer->connect());
        }
        ASSERT_TRUE(processEventsUntil([&] {
            for (Viewer* viewer : viewers_)
                if (!viewer->IsConnected())
                    return false;
            return true;
        }));
    }
    bool packetsAtLeast(size_t camera, size_t count) const
    {
        const auto sessions = cameras_[camera]->talkback->sessions();
        return !sessions.empty() && sessions.back().packets.size() >= count;
    }
    simcam::TalkbackSession lastSession(size_t camera) const
    {
        return cameras_[camera]->talkback->sessions().back();
    }

    TempHome home_;
    TempFolder folder_;
    AlsaTestConfig alsa_{folder_.root()};
    simcam::Server server_;
    QWidget parent_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<Viewer*> viewers_;
    std::vector<int16_t> microphone_;
};

TEST_F(TalkbackLiveTest, TheStationsMicrophoneReachesEveryTalkingCameraInItsCodec)
{
    connect({{"cam1", 2, 0},
             {"cam2", 5, 4},
             {"cam3", 6, 6},
             {"cam4", 2, 0, simcam::TalkbackBehaviour::StopReading}});
    for (Viewer* viewer : viewers_) {
        viewer->SetAudioTransmitType(1);
        ASSERT_TRUE(viewer->AudioTransmitStart());
    }

    auto grabber = std::make_unique<KLV::GrabberCBEx>(viewers_);
    auto capture = KLV::AudioCapture::create(*grabber, 8000, 1);
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->start());
    const size_t frames = microphone_.size() / 160;
    for (size_t c = 0; c < 3; ++c)
        ASSERT_TRUE(processEventsUntil([&] { return packetsAtLeast(c, frames); })) << cameras_[c]->setup.path;
    capture.reset();
    grabber.reset();

    for (size_t c = 0; c < 3; ++c) {
        const TalkbackCodec& codec = *talkbackCodec(cameras_[c]->setup.codecIndex);
        SCOPED_TRACE(codec.xCodec);
        const simcam::TalkbackSession session = lastSession(c);
        EXPECT_EQ(session.codec, codec.xCodec);
        const std::vector<int16_t> sent(
            session.pcm.begin(),
            session.pcm.begin() + static_cast<long>(std::min(
                                      session.pcm.size(), microphone_.size() * (codec.captureRate / 8000))));
        size_t where = 0;
        EXPECT_TRUE(sameTalkbackSound(
            codec, sent,
            talkbackRoundTrip(codec, codec.captureRate == 8000 ? microphone_ : raisedTo16kHz(microphone_)),
            where))
            << "sample " << where;
    }
    // The camera that stopped reading stalled only its own upload.
    EXPECT_TRUE(viewers_[3]->IsConnected());
    for (Viewer* viewer : viewers_)
        EXPECT_TRUE(viewer->AudioTransmitStop());
}

TEST_F(TalkbackLiveTest, AControlTalksFromTheComputersMicrophoneItself)
{
    connect({{"cam1", 6, 6}});
    viewers_[0]->SetAudioTransmitType(0);
    ASSERT_TRUE(viewers_[0]->AudioTransmitStart());
    // The microphone at the codec's 16 kHz: the file's samples are read at that rate.
    const size_t frames = microphone_.size() / 320;
    ASSERT_TRUE(processEventsUntil([&] { return packetsAtLeast(0, frames); }));
    ASSERT_TRUE(viewers_[0]->AudioTransmitStop());
    ASSERT_TRUE(processEventsUntil([&] { return lastSession(0).ended; }));
    const simcam::TalkbackSession session = lastSession(0);
    const TalkbackCodec& codec = *talkbackCodec(6);
    const std::vector<int16_t> sent(session.pcm.begin(),
                                    session.pcm.begin() +
                                        static_cast<long>(std::min(session.pcm.size(), microphone_.size())));
    size_t where = 0;
    EXPECT_TRUE(sameTalkbackSound(codec, sent, talkbackRoundTrip(codec, microphone_), where))
        << "sample " << where;
    EXPECT_EQ(session.packets.back().payloadBytes, 0u) << "the last packet is empty";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
