#include "platform/media/pcm_capture.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::media::CapturedBuffer;
using platform::media::PcmCapture;

// What a capture delivered.
class Collector {
public:
    PcmCapture::Sink sink()
    {
        return [this](const CapturedBuffer& buffer) {
            std::lock_guard lock(mutex_);
            bytes_.append(reinterpret_cast<const char*>(buffer.data), buffer.bytes);
            sizes_.push_back(buffer.bytes);
            times_.push_back(buffer.timeUs);
            changed_.notify_all();
        };
    }
    bool waitForBuffers(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sizes_.size() >= count; });
    }
    size_t buffers()
    {
        std::lock_guard lock(mutex_);
        return sizes_.size();
    }
    std::string bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<size_t> sizes()
    {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    std::vector<int64_t> times()
    {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    std::vector<size_t> sizes_;
    std::vector<int64_t> times_;
};

// Distinct 16-bit samples, so that a lost, repeated or shifted buffer shows.
std::string countingSamples(size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(i * 7 + 3);
        bytes.push_back(static_cast<char>(sample & 0xFF));
        bytes.push_back(static_cast<char>(sample >> 8));
    }
    return bytes;
}

class PcmCaptureTest : public ::testing::Test {
protected:
    void useMicrophone(const std::string& content)
    {
        writeFile(folder_.path("mic.raw"), content);
        alsa_.use(AlsaTestConfig::capture("microphone", folder_.path("mic.raw")));
    }
    TempFolder folder_;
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
        const std::string recorded = countingSamples(8000);
        useMicrophone(recorded);
        Collector collector;
        auto capture = PcmCapture::open(format.channels, format.sampleRate, collector.sink());
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->bufferBytes(), format.bufferBytes);
        ASSERT_TRUE(capture->start());
        const size_t whole = recorded.size() / format.bufferBytes;
        ASSERT_TRUE(collector.waitForBuffers(whole));
        capture.reset();
        const std::vector<size_t> sizes = collector.sizes();
        for (size_t i = 0; i < whole; ++i)
            ASSERT_EQ(sizes[i], format.bufferBytes) << "buffer " << i;
        EXPECT_EQ(collector.bytes().substr(0, whole * format.bufferBytes),
                  recorded.substr(0, whole * format.bufferBytes));
    }
}

TEST_F(PcmCaptureTest, HandsOutAFastDeviceNoFasterThanRealTime)
{
    useMicrophone(countingSamples(8000));
    Collector collector;
    auto capture = PcmCapture::open(1, 8000, collector.sink());
    ASSERT_NE(capture, nullptr);
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(25));
    capture.reset();
    const std::vector<int64_t> times = collector.times();
    // Buffer k is handed out no earlier than k x 20 ms after the first one.
    for (size_t k = 1; k < 25; ++k)
        EXPECT_GE(times[k] - times[0], static_cast<int64_t>(k) * 20000 - 1000) << "buffer " << k;
}

TEST_F(PcmCaptureTest, PauseEndsDeliveryAndStartResumesIt)
{
    useMicrophone(countingSamples(16000));
    Collector collector;
    auto capture = PcmCapture::open(1, 8000, collector.sink());
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(collector.buffers(), 0u) << "built stopped";
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(3));
    ASSERT_TRUE(capture->pause());
    const size_t paused = collector.buffers();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collector.buffers(), paused);
    capture->start();
    ASSERT_TRUE(collector.waitForBuffers(paused + 3));
    ASSERT_TRUE(capture->stop());
    const size_t stopped = collector.buffers();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collector.buffers(), stopped);
}

TEST_F(PcmCaptureTest, IsNotBuiltWithoutADeviceOrWhenTheDeviceRefusesTheFormat)
{
    alsa_.use("");
    Collector collector;
    EXPECT_EQ(PcmCapture::open(1, 8000, collector.sink()), nullptr) << "no capture device";
    writeFile(folder_.path("mic.raw"), countingSamples(8000));
    // The u-law converter hands u-law only to its user.
    alsa_.use("pcm.microphone { type mulaw slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" "
              "infile \"" +
              folder_.path("mic.raw") + "\" } format S16_LE } hint { show on description \"mic\" } }\n");
    EXPECT_EQ(PcmCapture::open(1, 8000, collector.sink()), nullptr) << "refused format";
}

} // namespace
