// Talk-back distribution to viewers hosting the recording stand-in control.
#include "apps/station/liveview/talkback_distribution.h"

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/liveview/viewer.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using KLV::GrabberCBEx;
using KLV::Viewer;
using platform::com::Variant;

namespace {

constexpr platform::com::DISPID kAudioTransmitType = 0x00FF002A;
constexpr platform::com::DISPID kIsConnected = 0x00FF0030;

class TalkbackDistributionTest : public ::testing::Test {
protected:
    TalkbackDistributionTest() { fake_media_viewer::registerControl(); }
    ~TalkbackDistributionTest() override
    {
        for (Viewer* viewer : viewers_)
            if (viewer != nullptr)
                viewer->destroy();
    }

    // A viewer whose control reports the talk-back type and the connection given.
    Viewer* addViewer(int32_t transmitType, bool connected)
    {
        Viewer* viewer = Viewer::createControl(static_cast<int32_t>(viewers_.size()) + 1, &parent_);
        EXPECT_NE(viewer, nullptr);
        fake_media_viewer::answerFor(*viewer, kAudioTransmitType, Variant(transmitType));
        fake_media_viewer::answerFor(*viewer, kIsConnected, Variant(connected ? 1 : 0));
        fake_media_viewer::calls(*viewer);
        viewers_.push_back(viewer);
        frames_.emplace_back();
        return viewer;
    }
    // The first samples of the frames each viewer's control has received so far.
    const std::vector<std::vector<int>>& frames()
    {
        for (size_t i = 0; i < viewers_.size(); ++i) {
            if (viewers_[i] == nullptr)
                continue;
            std::wistringstream log(fake_media_viewer::calls(*viewers_[i]));
            for (std::wstring line; std::getline(log, line);) {
                const std::wstring prefix = L"SetAudioTransmitData(320:";
                if (line.rfind(prefix, 0) == 0)
                    frames_[i].push_back(std::stoi(line.substr(prefix.size())));
            }
        }
        return frames_;
    }
    bool waitForFrames(size_t viewer, size_t count)
    {
        return testsupport::processEventsUntil([&] { return frames()[viewer].size() >= count; });
    }
    // One 20 ms capture buffer whose first sample is its number.
    static int32_t deliver(GrabberCBEx& grabber, int number, int32_t actual = 320)
    {
        std::vector<int16_t> samples(160, static_cast<int16_t>(number));
        return grabber.SampleCB(0, {reinterpret_cast<const uint8_t*>(samples.data()), actual, 320});
    }
    static std::vector<int> numbers(int first, int last)
    {
        std::vector<int> out;
        for (int n = first; n <= last; ++n)
            out.push_back(n);
        return out;
    }

    TempHome home_;
    QWidget parent_;
    std::vector<Viewer*> viewers_;
    std::vector<std::vector<int>> frames_;
};

TEST_F(TalkbackDistributionTest, EveryConnectedTalkingViewerGetsEveryBlockOnceInOrder)
{
    addViewer(1, true);
    addViewer(1, false); // lost its connection: skipped, still in talk-back mode
    addViewer(0, true);  // not talking
    viewers_.push_back(nullptr);
    frames_.emplace_back();
    addViewer(1, true);
    GrabberCBEx grabber(viewers_);
    for (int block = 0; block < 20; ++block) {
        ASSERT_EQ(deliver(grabber, block), 0);
        if (block == 10) {
            EXPECT_EQ(deliver(grabber, 99, 100), 1) << "a buffer only partly filled";
        }
    }
    ASSERT_TRUE(waitForFrames(4, 20));
    ASSERT_TRUE(waitForFrames(0, 20));
    EXPECT_EQ(frames()[0], numbers(0, 19));
    EXPECT_EQ(frames()[4], numbers(0, 19));
    EXPECT_TRUE(frames()[1].empty());
    EXPECT_TRUE(frames()[2].empty());
    EXPECT_EQ(grabber.queuedBlocks(), 20);
    EXPECT_EQ(grabber.droppedBlocks(), 0);
}

TEST_F(TalkbackDistributionTest, SlowControlsHoldTheQueueAtOneSecondDroppingTheOldestBlocks)
{
    for (int i = 0; i < 2; ++i)
        fake_media_viewer::setTransmitDelay(*addViewer(1, true), 30);
    GrabberCBEx grabber(viewers_);
    // Four seconds of microphone at once: far more than the controls take.
    for (int block = 0; block < 200; ++block)
        deliver(grabber, block);
    EXPECT_GE(grabber.droppedBlocks(), 200 - 50 - 2);
    ASSERT_TRUE(waitForFrames(0, 3));
    const std::vector<int> received = frames()[0];
    for (size_t i = 1; i < received.size(); ++i)
        ASSERT_GT(received[i], received[i - 1]) << "in order, each once";
    // What is delivered after the first blocks are the newest 50.
    EXPECT_GE(received.back(), 150);
}

TEST_F(TalkbackDistributionTest, SwitchingOffDropsTheBlocksStillQueued)
{
    // Forty blocks would take the control eight seconds.
    fake_media_viewer::setTransmitDelay(*addViewer(1, true), 200);
    {
        GrabberCBEx grabber(viewers_);
        for (int block = 0; block < 40; ++block)
            deliver(grabber, block);
        ASSERT_TRUE(waitForFrames(0, 1));
    }
    const size_t atSwitchOff = frames()[0].size();
    EXPECT_LT(atSwitchOff, 40u);
    testsupport::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(frames()[0].size(), atSwitchOff);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
