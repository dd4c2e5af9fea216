// Loading a full configuration of 36 channels key by key through the profile functions, against one
// parse of the same file.
#include "platform/base/profile.h"
#include "platform/base/tests/temp_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Key {
    std::wstring section;
    std::wstring name;
    bool number;
};

// A configuration as the station keeps it: the fundamental settings, two accounts, 36 channels with their
// settings, eight event definitions and a week of schedules each, and 100 audio-upload groups.
class FullConfiguration {
public:
    FullConfiguration()
    {
        section(L"FOUNDAMENTAL");
        entry(L"Name", L"site", false);
        entry(L"Ver", L"1", true);
        entry(L"ViewerLayout", L"36", true);
        entry(L"ReservedSpace", L"2048", true);
        entry(L"ReservedSpacePercentage", L"5", true);
        for (int path = 1; path <= 5; ++path) {
            entry(L"MediaPath" + std::to_wstring(path), L"/srv/recordings/disk" + std::to_wstring(path),
                  false);
        }
        entry(L"ArchiveOverwritable", L"1", true);
        entry(L"PlayKeyFrameOnly", L"0", true);
        entry(L"RenderFPSFactor", L"1", true);
        entry(L"JoystickPort", L"0", true);
        for (int user = 1; user <= 2; ++user) {
            section(L"USER" + std::to_wstring(user));
            entry(L"LoginID", user == 1 ? L"admin" : L"guest", false);
            entry(L"Password", L"0123456789abcdef0123456789abcdef", false);
        }
        const wchar_t* events[] = {L"EventBoot", L"EventHWInput", L"EventMD1", L"EventMD2",
                                   L"EventMD3",  L"EventBD1",     L"EventBD2", L"EventBD3"};
        for (int channel = 1; channel <= 36; ++channel) {
            const std::wstring number = std::to_wstring(channel);
            section(L"CHANNEL" + number);
            entry(L"IP", L"192.168.10." + number, false);
            entry(L"ControlPort", L"80", true);
            entry(L"StreamingPort", L"554", true);
            entry(L"StreamingURL", L"/live/stream1", false);
            entry(L"LoginID", L"operator", false);
            entry(L"Password", std::wstring(44, L'Q'), false);
            entry(L"MediaType", L"TCP", false);
            entry(L"Jitter", L"300", true);
            entry(L"ZoomInLimit", L"800", true);
            entry(L"AudioUploadCodec", L"2", true);
            entry(L"RecLimitType", L"1", true);
            entry(L"RecLimitValue", L"60", true);
            entry(L"MediaFileFormat", L"1", true);
            for (int event = 0; event < 8; ++event) {
                entry(events[event], std::to_wstring(event) + L"|ch[" + number + L"] event|T|0|xxxx|3|0|x|10",
                      false);
            }
            std::wstring schedules;
            for (int day = 0; day < 7; ++day) {
                schedules += L"1," + std::to_wstring(day) + L",08:00:00,18:00:00;";
            }
            entry(L"RecSchedule", schedules, false);
        }
        for (int group = 0; group < 100; ++group) {
            section(L"BROADCAST" + std::wstring(group < 10 ? L"0" : L"") + std::to_wstring(group));
            entry(L"Name", L"group " + std::to_wstring(group), false);
            entry(L"Channels", L"1,2,3,4,5,6,7,8", false);
        }
        writeFile(path_, toUtf8(text_));
    }

    const std::wstring& path() const { return widePath_; }
    const std::vector<Key>& keys() const { return keys_; }
    std::string bytes() const { return std::to_string(text_.size()); }

    // A new modification time, long past: the next read sees a changed file and parses it again.
    void touch()
    {
        const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000 + ++touches_, 0}};
        ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
    }

private:
    static std::string toUtf8(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    void section(const std::wstring& name)
    {
        text_ += L"\n[" + name + L"]\n";
        section_ = name;
    }
    void entry(const std::wstring& name, const std::wstring& value, bool number)
    {
        text_ += name + L"=" + value + L"\n";
        keys_.push_back({section_, name, number});
    }

    TempFolder folder_;
    std::string path_ = folder_.path("config.ini");
    std::wstring widePath_{path_.begin(), path_.end()};
    std::wstring text_;
    std::wstring section_;
    std::vector<Key> keys_;
    long touches_ = 0;
};

void readKey(const Key& key, const std::wstring& file)
{
    wchar_t buffer[256];
    if (key.number) {
        benchmark::DoNotOptimize(
            platform::profile::getInt(key.section.c_str(), key.name.c_str(), 0, file.c_str()));
    } else {
        benchmark::DoNotOptimize(platform::profile::getString(key.section.c_str(), key.name.c_str(), L"",
                                                              buffer, 256, file.c_str()));
    }
}

// One read of a changed file: the whole file is read and parsed once.
void BM_OneParse(benchmark::State& state)
{
    FullConfiguration configuration;
    const Key& key = configuration.keys().back();
    for (auto _ : state) {
        configuration.touch();
        readKey(key, configuration.path());
    }
    state.SetLabel(configuration.bytes() + " bytes");
}
BENCHMARK(BM_OneParse)->Unit(benchmark::kMicrosecond);

// Every key of a changed file, in the order of the file, each read looking at the file.
void BM_LoadFullConfiguration(benchmark::State& state)
{
    FullConfiguration configuration;
    for (auto _ : state) {
        configuration.touch();
        for (const Key& key : configuration.keys()) {
            readKey(key, configuration.path());
        }
    }
    state.SetLabel(std::to_string(configuration.keys().size()) + " keys");
}
BENCHMARK(BM_LoadFullConfiguration)->Unit(benchmark::kMicrosecond);

// The same as the station loads a configuration: the fundamental settings in a batch, the accounts
// key by key, all channels in a batch, the audio-upload groups in a batch.
void BM_LoadFullConfigurationInBatches(benchmark::State& state)
{
    FullConfiguration configuration;
    std::vector<std::vector<Key>> batches;
    std::wstring loader;
    for (const Key& key : configuration.keys()) {
        const std::wstring keyLoader =
            key.section.starts_with(L"USER") ? key.section : key.section.substr(0, 4);
        if (batches.empty() || keyLoader != loader) {
            batches.emplace_back();
            loader = keyLoader;
        }
        batches.back().push_back(key);
    }
    for (auto _ : state) {
        configuration.touch();
        for (const std::vector<Key>& keys : batches) {
            std::optional<platform::profile::ReadBatch> batch;
            if (!keys.front().section.starts_with(L"USER")) {
                batch.emplace(configuration.path().c_str());
            }
            for (const Key& key : keys) {
                readKey(key, configuration.path());
            }
        }
    }
    state.SetLabel(std::to_string(configuration.keys().size()) + " keys");
}
BENCHMARK(BM_LoadFullConfigurationInBatches)->Unit(benchmark::kMicrosecond);

// Every key of the configuration written in one write batch: one atomic rewrite of the file.
void BM_SaveFullConfigurationInBatch(benchmark::State& state)
{
    FullConfiguration configuration;
    const std::wstring& file = configuration.path();
    long round = 0;
    for (auto _ : state) {
        const std::wstring value = std::to_wstring(++round);
        platform::profile::WriteBatch batch(file.c_str());
        for (const Key& key : configuration.keys()) {
            platform::profile::writeString(key.section.c_str(), key.name.c_str(), value.c_str(),
                                           file.c_str());
        }
        if (!batch.commit()) {
            state.SkipWithError("the batch was not committed");
        }
    }
    state.SetLabel(std::to_string(configuration.keys().size()) + " keys");
}
BENCHMARK(BM_SaveFullConfigurationInBatch)->Unit(benchmark::kMicrosecond);

// The floor of any save: one atomic rewrite (write, flush to disk, rename) of the same file.
void BM_OneAtomicRewrite(benchmark::State& state)
{
    FullConfiguration configuration;
    const std::wstring& file = configuration.path();
    long round = 0;
    for (auto _ : state) {
        const std::wstring value = std::to_wstring(++round);
        platform::profile::writeString(L"FOUNDAMENTAL", L"Name", value.c_str(), file.c_str());
    }
    state.SetLabel(configuration.bytes() + " bytes");
}
BENCHMARK(BM_OneAtomicRewrite)->Unit(benchmark::kMicrosecond);

} // namespace
