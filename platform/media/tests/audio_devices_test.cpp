#include "platform/media/audio_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One ALSA configuration per case, read on top of the system's alsa.conf: a machine without
// sound hardware plus the PCMs the case declares.
struct DeviceCase {
    const char* name;
    std::string pcms;
    int playback;
    int capture;
};

// A PCM over the file plugin: what is played goes to output, what is captured comes from input
// (from the slave when none is given). A file that cannot be opened fails that direction.
std::string filePcm(const std::string& name, const std::string& slave, const fs::path& output,
                    const fs::path& input = {})
{
    return "pcm." + name + " { type file slave.pcm \"" + slave + "\" file \"" + output.string() + "\"" +
           (input.empty() ? "" : " infile \"" + input.string() + "\"") +
           " format raw hint { show on description \"" + name + "\" } }\n";
}

class AudioDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("audio_devices_test_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        ::unsetenv("ALSA_CONFIG_PATH");
        fs::remove_all(folder_);
    }
    void useConfig(const std::string& pcms)
    {
        // A new file each time: ALSA reloads its configuration when the list of files changes.
        const fs::path config = folder_ / ("test" + std::to_string(++configs_) + ".conf");
        std::ofstream(config) << pcms;
        const std::string path = "/usr/share/alsa/alsa.conf:" + config.string();
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    fs::path folder_;
    int configs_ = 0;
};

TEST_F(AudioDevicesTest, CountsThePcmsOfEachDirectionThatOpen)
{
    const fs::path out = folder_ / "played.raw";
    const fs::path in = folder_ / "spoken.raw";
    std::ofstream(in) << std::string(3200, '\0');
    const DeviceCase cases[] = {
        {"only the null sink", "", 0, 0},
        {"one file device for both directions", filePcm("speaker", "null", out), 1, 1},
        {"two file devices", filePcm("speaker", "null", out) + filePcm("headset", "null", out), 2, 2},
        {"a microphone that reads a file", filePcm("mic", "null", out, in), 1, 1},
        {"a speaker whose capture file is missing", filePcm("speaker", "null", out, folder_ / "none.raw"), 1,
         0},
        {"a device whose card is missing", filePcm("broken", "hw:7", out), 0, 0},
        {"a device hidden from the hints",
         "pcm.hidden { type file slave.pcm \"null\" file \"" + out.string() +
             "\" format raw hint.show off }\n",
         0, 0},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        useConfig(c.pcms);
        EXPECT_EQ(platform::media::playbackDeviceCount(), c.playback);
        EXPECT_EQ(platform::media::captureDeviceCount(), c.capture);
    }
}

} // namespace
