#include "shared/audio_capture.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Collects what the capture thread delivers.
class Collector final : public KLV::SampleGrabberCallback {
public:
    int32_t SampleCB(double, const KLV::MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        bytes_.append(reinterpret_cast<const char*>(sample.data), static_cast<size_t>(sample.actualLength));
        sizes_.push_back(sample.bufferSize);
        changed_.notify_all();
        return 0;
    }
    bool waitForBuffers(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sizes_.size() >= count; });
    }
    std::string bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<int32_t> sizes()
    {
        std::lock_guard lock(mutex_);
        return sizes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    std::vector<int32_t> sizes_;
};

std::string speechLikeBytes(size_t samples)
{
    std::string bytes;
    for (size_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<uint16_t>((i * 2654435761u) >> 16);
        bytes.push_back(static_cast<char>(sample & 0xFF));
        bytes.push_back(static_cast<char>(sample >> 8));
    }
    return bytes;
}

class AudioCaptureTest : public ::testing::Test {
protected:
    TempFolder folder_;
    AlsaTestConfig alsa_{folder_.root()};
};

TEST_F(AudioCaptureTest, BothFactoriesDeliverWhole20MillisecondBuffersOfTheMicrophone)
{
    struct FactoryCase {
        const char* name;
        int sampleRate;
        int channels; // 0: the control's factory
        int32_t bufferBytes;
    };
    for (const FactoryCase c :
         {FactoryCase{"station, 8 kHz mono", 8000, 1, 320},
          FactoryCase{"station, 8 kHz stereo", 8000, 2, 640}, FactoryCase{"control, 8 kHz", 8000, 0, 320},
          FactoryCase{"control, 16 kHz", 16000, 0, 640}}) {
        SCOPED_TRACE(c.name);
        const std::string recorded = speechLikeBytes(4000);
        writeFile(folder_.path("mic.raw"), recorded);
        alsa_.use(AlsaTestConfig::capture("microphone", folder_.path("mic.raw")));
        Collector collector;
        auto capture = c.channels == 0 ? KLV::AudioCapture::create(collector, c.sampleRate)
                                       : KLV::AudioCapture::create(collector, c.sampleRate, c.channels);
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(capture->start());
        const size_t whole = recorded.size() / static_cast<size_t>(c.bufferBytes);
        ASSERT_TRUE(collector.waitForBuffers(whole));
        ASSERT_TRUE(capture->stop());
        for (int32_t size : collector.sizes())
            EXPECT_EQ(size, c.bufferBytes);
        const size_t compared = whole * static_cast<size_t>(c.bufferBytes);
        EXPECT_TRUE(collector.bytes().substr(0, compared) == recorded.substr(0, compared));
    }
}

TEST_F(AudioCaptureTest, ThereIsNoCaptureWithoutAMicrophoneOrWhenItRefusesTheFormat)
{
    Collector collector;
    alsa_.use("");
    EXPECT_EQ(KLV::AudioCapture::create(collector, 8000), nullptr);
    writeFile(folder_.path("mic.raw"), speechLikeBytes(800));
    alsa_.use("pcm.microphone { type mulaw slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" "
              "infile \"" +
              folder_.path("mic.raw") + "\" } format S16_LE } hint { show on description \"mic\" } }\n");
    EXPECT_EQ(KLV::AudioCapture::create(collector, 8000, 1), nullptr);
}

} // namespace
