#include "shared/audio_capture.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"
#include "platform/media/tests/capture_collector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sample callback, collecting what the capture thread delivers.
class Collector final : public KLV::SampleGrabberCallback {
public:
    int32_t SampleCB(double sampleTime, const KLV::MediaSample& sample) override
    {
        buffers.add(sample.data, static_cast<size_t>(sample.actualLength),
                    static_cast<size_t>(sample.bufferSize), static_cast<int64_t>(sampleTime * 1e6));
        return 0;
    }
    CaptureCollector buffers;
};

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
        size_t bufferBytes;
    };
    for (const FactoryCase c :
         {FactoryCase{"station, 8 kHz mono", 8000, 1, 320},
          FactoryCase{"station, 8 kHz stereo", 8000, 2, 640}, FactoryCase{"control, 8 kHz", 8000, 0, 320},
          FactoryCase{"control, 16 kHz", 16000, 0, 640}}) {
        SCOPED_TRACE(c.name);
        const std::string recorded = distinctSamples(4000);
        writeFile(folder_.path("mic.raw"), recorded);
        alsa_.use(AlsaTestConfig::capture("microphone", folder_.path("mic.raw")));
        Collector collector;
        auto capture = c.channels == 0 ? KLV::AudioCapture::create(collector, c.sampleRate)
                                       : KLV::AudioCapture::create(collector, c.sampleRate, c.channels);
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(capture->start());
        const size_t whole = recorded.size() / c.bufferBytes;
        ASSERT_TRUE(collector.buffers.waitForBuffers(whole));
        ASSERT_TRUE(capture->stop());
        for (size_t size : collector.buffers.bufferSizes())
            EXPECT_EQ(size, c.bufferBytes);
        const size_t compared = whole * c.bufferBytes;
        EXPECT_TRUE(collector.buffers.bytes().substr(0, compared) == recorded.substr(0, compared));
    }
}

TEST_F(AudioCaptureTest, ThereIsNoCaptureWithoutAMicrophoneOrWhenItRefusesTheFormat)
{
    Collector collector;
    alsa_.use("");
    EXPECT_EQ(KLV::AudioCapture::create(collector, 8000), nullptr);
    writeFile(folder_.path("mic.raw"), distinctSamples(800));
    alsa_.use("pcm.microphone { type mulaw slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" "
              "infile \"" +
              folder_.path("mic.raw") + "\" } format S16_LE } hint { show on description \"mic\" } }\n");
    EXPECT_EQ(KLV::AudioCapture::create(collector, 8000, 1), nullptr);
}

} // namespace
