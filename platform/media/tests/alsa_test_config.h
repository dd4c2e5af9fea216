#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// Points ALSA at PCMs of the test's own, declared in a configuration read on top of the system's
// alsa.conf (ALSA_CONFIG_PATH), for machines without sound hardware. A PCM of type file over the
// "null" sink records what is played into a file; one with an infile captures from a file. The
// variable is removed again at the end.
class AlsaTestConfig {
public:
    explicit AlsaTestConfig(std::string folder) : folder_(std::move(folder)) {}
    ~AlsaTestConfig() { ::unsetenv("ALSA_CONFIG_PATH"); }
    AlsaTestConfig(const AlsaTestConfig&) = delete;
    AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

    // A new file each time: ALSA reloads its configuration when the list of files changes.
    void use(const std::string& pcms)
    {
        const std::string config = folder_ + "/alsa" + std::to_string(++configs_) + ".conf";
        std::ofstream(config) << pcms;
        const std::string path = "/usr/share/alsa/alsa.conf:" + config;
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }

    // The default playback PCM writing what is played, raw, into output.
    static std::string defaultPlayback(const std::string& output)
    {
        return "pcm.!default { type file slave.pcm \"null\" file \"" + output +
               "\" format raw hint { show on description \"speaker\" } }\n";
    }
    // The same writing into the file named by the environment variable when the device is opened,
    // so that devices opened one after the other write files of their own.
    static std::string defaultPlaybackNamedBy(const std::string& variable)
    {
        return "pcm.!default { type file slave.pcm \"null\" file { @func getenv vars [ " + variable +
               " ] default \"/dev/null\" } format raw hint { show on description \"speaker\" } }\n";
    }
    // An announced PCM named name whose capture reads input, raw.
    static std::string capture(const std::string& name, const std::string& input)
    {
        return "pcm." + name + " { type file slave.pcm \"null\" file \"/dev/null\" infile \"" + input +
               "\" format raw hint { show on description \"" + name + "\" } }\n";
    }

private:
    std::string folder_;
    int configs_ = 0;
};
