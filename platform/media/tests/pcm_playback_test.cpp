/*
 * Checks that a playback device from openPlayback passes PCM blocks through to an ALSA file sink
 * byte for byte, and that opening fails on configurations it cannot use. Each case points the ALSA
 * default device at a file in a temporary folder through AlsaTestConfig and opens the device. It
 * then writes, releases the device and only then compares the file's bytes.
 */
#include "platform/media/pcm_playback.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/media/tests/alsa_test_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::media::openPlayback;

// Views the samples as raw bytes, two per sample in the host's byte order, so 3 samples give 6
// bytes.
std::string bytesOf(const std::vector<int16_t>& samples)
{
    return {reinterpret_cast<const char*>(samples.data()), samples.size() * 2};
}

class PcmPlaybackTest : public ::testing::Test {
protected:
    TempFolder folder_;
    // Declared after folder_ because members are initialised in declaration order, and it needs
    // the folder's root.
    AlsaTestConfig alsa_{folder_.root()};
};

struct FormatCase {
    int channels;
    int sampleRate;
};

TEST_F(PcmPlaybackTest, WritesEveryBlockInOrderInTheOpenedFormat)
{
    for (const FormatCase format : {FormatCase{1, 8000}, FormatCase{1, 16000}, FormatCase{2, 8000}}) {
        SCOPED_TRACE(std::to_string(format.channels) + " x " + std::to_string(format.sampleRate));
        const std::string played = folder_.path("played" + std::to_string(format.sampleRate) + "_" +
                                                std::to_string(format.channels) + ".raw");
        alsa_.use(AlsaTestConfig::defaultPlayback(played));
        auto device = openPlayback(format.channels, format.sampleRate);
        ASSERT_NE(device, nullptr);
        // One block is 20 ms of interleaved samples: 2 channels at 8000 Hz give 8000 / 50 * 2 =
        // 320.
        const size_t blockSamples = static_cast<size_t>(format.sampleRate / 50 * format.channels);
        std::string expected;
        for (int block = 0; block < 60; ++block) {
            std::vector<int16_t> samples(blockSamples);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(block * 1000 + static_cast<int>(i));
            const std::string bytes = bytesOf(samples);
            ASSERT_TRUE(device->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            expected += bytes;
            // The reset comes midway, and expected still holds all 60 blocks, so data written
            // before it must reach the file.
            if (block == 30) {
                EXPECT_TRUE(device->reset()); // the sink has played everything: nothing is lost
            }
        }
        // Releases the device so the file is read only after playback has ended.
        device.reset();
        EXPECT_EQ(readFile(played), expected);
    }
}

TEST_F(PcmPlaybackTest, RefusesADeviceThatCannotTakeTheFormatOrIsMissing)
{
    const std::string played = folder_.path("played.raw");
    // The u-law converter takes u-law only from its user.
    alsa_.use("pcm.!default { type mulaw slave { pcm { type file slave.pcm \"null\" file \"" + played +
              "\" } format S16_LE } }\n");
    // The first configuration's converter cannot take the S16_LE the device asks for, so opening
    // must yield null.
    EXPECT_EQ(openPlayback(1, 8000), nullptr);
    // The second names hw:7 as the slave, which the test expects to be missing.
    alsa_.use("pcm.!default { type file slave.pcm \"hw:7\" file \"" + played + "\" }\n");
    EXPECT_EQ(openPlayback(1, 8000), nullptr);
}

} // namespace
