/*
 * Tests PcmCapture against an ALSA capture PCM that reads a raw file, declared afresh for each
 * test, so no sound hardware is needed. The sink copies every buffer into a CaptureCollector, and
 * the test thread waits on it. Resetting the capture before reading the collector ends delivery
 * first. The cases cover buffer sizes and content in three formats, pacing to real time, pause and
 * resume, and open failing when there is no device or the format is refused.
 */
#include "platform/media/pcm_capture.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"
#include "platform/media/tests/capture_collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::media::CapturedBuffer;
using platform::media::PcmCapture;

PcmCapture::Sink sinkInto(CaptureCollector& collector)
{
    // The lambda holds a reference, so the collector must outlive the capture; each test declares
    // the collector first.
    return [&collector](const CapturedBuffer& buffer) {
        collector.add(buffer.data, buffer.bytes, buffer.bufferBytes, buffer.timeUs);
    };
}

class PcmCaptureTest : public ::testing::Test {
protected:
    void useMicrophone(const std::string& content)
    {
        writeFile(folder_.path("mic.raw"), content);
        alsa_.use(AlsaTestConfig::capture("microphone", folder_.path("mic.raw")));
    }
    TempFolder folder_;
    // folder_ is declared first so that its root exists before alsa_ is built, and it outlives
    // alsa_, whose destructor unsets the variable.
    AlsaTestConfig alsa_{folder_.root()};
};

struct FormatCase {
    int channels;
    int sampleRate;
    size_t bufferBytes;
};

TEST_F(PcmCaptureTest, DeliversWhole20MillisecondBuffersEqualToWhatTheDeviceRecorded)
{
    for (const FormatCase format :
         {FormatCase{1, 8000, 320}, FormatCase{1, 16000, 640}, FormatCase{2, 8000, 640}}) {
        SCOPED_TRACE(format.bufferBytes);
        // 8000 samples make 16000 bytes, which is 50 whole buffers of 320 bytes or 25 of 640.
        const std::string recorded = distinctSamples(8000);
        useMicrophone(recorded);
        CaptureCollector collector;
        auto capture = PcmCapture::open(format.channels, format.sampleRate, sinkInto(collector));
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->bufferBytes(), format.bufferBytes);
        ASSERT_TRUE(capture->start());
        const size_t whole = recorded.size() / format.bufferBytes;
        ASSERT_TRUE(collector.waitForBuffers(whole));
        // Resetting ends delivery, so the collector no longer changes while it is read.
        capture.reset();
        const std::vector<size_t> sizes = collector.sizes();
        // Only the whole buffers are compared; anything delivered after them is not checked.
        for (size_t i = 0; i < whole; ++i)
            ASSERT_EQ(sizes[i], format.bufferBytes) << "buffer " << i;
        EXPECT_EQ(collector.bytes().substr(0, whole * format.bufferBytes),
                  recorded.substr(0, whole * format.bufferBytes));
    }
}

TEST_F(PcmCaptureTest, HandsOutAFastDeviceNoFasterThanRealTime)
{
    useMicrophone(distinctSamples(8000));
    CaptureCollector collector;
    auto capture = PcmCapture::open(1, 8000, sinkInto(collector));
    ASSERT_NE(capture, nullptr);
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(25));
    capture.reset();
    // The check allows 1 ms of slack below k x 20 ms: buffer 10 must arrive at least 199000
    // microseconds after the first.
    const std::vector<int64_t> times = collector.times();
    // Buffer k is handed out no earlier than k x 20 ms after the first one.
    for (size_t k = 1; k < 25; ++k)
        EXPECT_GE(times[k] - times[0], static_cast<int64_t>(k) * 20000 - 1000) << "buffer " << k;
}

TEST_F(PcmCaptureTest, PauseEndsDeliveryAndStartResumesIt)
{
    useMicrophone(distinctSamples(16000));
    CaptureCollector collector;
    auto capture = PcmCapture::open(1, 8000, sinkInto(collector));
    ASSERT_NE(capture, nullptr);
    // No buffer may arrive before start.
    EXPECT_EQ(collector.buffers(), 0u) << "built stopped";
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(3));
    ASSERT_TRUE(capture->pause());
    // pause has returned, so no buffer is being delivered, and the count must hold over the next
    // 100 ms.
    const size_t paused = collector.buffers();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collector.buffers(), paused);
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(paused + 3));
    ASSERT_TRUE(capture->stop());
    // stop has the same effect as pause on delivery.
    const size_t stopped = collector.buffers();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collector.buffers(), stopped);
}

TEST_F(PcmCaptureTest, IsNotBuiltWithoutADeviceOrWhenTheDeviceRefusesTheFormat)
{
    // An empty configuration leaves no announced capture device.
    alsa_.use("");
    CaptureCollector collector;
    EXPECT_EQ(PcmCapture::open(1, 8000, sinkInto(collector)), nullptr) << "no capture device";
    writeFile(folder_.path("mic.raw"), distinctSamples(8000));
    // The u-law converter hands u-law only to its user.
    alsa_.use("pcm.microphone { type mulaw slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" "
              "infile \"" +
              folder_.path("mic.raw") + "\" } format S16_LE } hint { show on description \"mic\" } }\n");
    // The device exists, but open must still fail here.
    EXPECT_EQ(PcmCapture::open(1, 8000, sinkInto(collector)), nullptr) << "refused format";
}

} // namespace
