// Camera sound through libpavexa.so as a host sees it: the stand-in camera's audio is played into
// an ALSA file device (this machine has no sound card) and compared with what the camera sent,
// decoded by the camera's own decoders; the host's audio and video frames keep in step.
#include "apps/ActiveX/audio/echo_canceller.h"
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "apps/ActiveX/res/tests/av_marks.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/audio_decoder.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform::com;
using testsupport::processEventsUntil;

constexpr DISPID kMediaUrl = 0x01, kMute = 0x04, kPlay = 0x65, kStop = 0x66, kStartRecord = 0x68,
                 kStopRecord = 0x69, kMediaFilePath = 0x00FF0005, kAxC = 0x00FF000A,
                 kMediaFileFormat = 0x00FF0017, kEnableGetAudio = 0x00FF002B, kEnableGetVideo = 0x00FF002C;

// The audio payloads a camera sent, in order.
struct SentAudio {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> payloads;

    std::vector<std::vector<uint8_t>> copy()
    {
        std::lock_guard lock(mutex);
        return payloads;
    }
};

struct SoundCase {
    const char* path;
    simcam::AudioCodec codec;
    int bitRate; // of G.722 and G.726
    int sampleRate;
};

// A-law comes before u-law: one control plays them in turn.
const SoundCase kCases[] = {
    {"pcma", simcam::AudioCodec::Pcma, 64000, 8000},
    {"pcmu", simcam::AudioCodec::Pcmu, 64000, 8000},
    {"g726-32", simcam::AudioCodec::G726_32, 32000, 8000},
    {"g726-24", simcam::AudioCodec::G726_24, 24000, 8000},
    {"g722-64", simcam::AudioCodec::G722, 64000, 16000},
    {"g722-56", simcam::AudioCodec::G722, 56000, 16000},
    {"g722-48", simcam::AudioCodec::G722, 48000, 16000},
    {"l16", simcam::AudioCodec::L16, 128000, 8000},
};

// What the camera's own decoders (libavcodec, spandsp for G.726) make of count payloads from first.
std::vector<int16_t> cameraDecoding(const SoundCase& c, const std::vector<std::vector<uint8_t>>& payloads,
                                    size_t first, size_t count)
{
    auto decoder = simcam::AudioDecoder::open(c.codec, c.bitRate);
    std::vector<int16_t> pcm;
    for (size_t i = first; decoder && i < first + count && i < payloads.size(); ++i)
        decoder->decode(payloads[i], pcm);
    return pcm;
}

// What the station plays against the camera's decoding: the same samples; for G.722 the station
// plays half the level (one step apart at most), and where libavcodec saturates, at least half scale.
// A G.726 decoder that starts mid-stream, short of a click, overshoots on it until it has adapted:
// where four times the reconstructed signal leaves the 16-bit range the station holds full scale and
// spandsp wraps around to the opposite sign.
bool samePlayed(const SoundCase& c, int16_t played, int16_t peer)
{
    switch (c.codec) {
    case simcam::AudioCodec::G722:
        if (peer == 32767 || peer == -32768)
            return (peer > 0 ? played : -1 - played) >= 16383;
        return std::abs(played - (peer >> 1)) <= 1;
    case simcam::AudioCodec::G726_24:
    case simcam::AudioCodec::G726_32:
        return played == peer || (played == 32767 && peer < 0) || (played == -32768 && peer >= 0);
    default:
        return played == peer;
    }
}

std::vector<int16_t> samplesOf(const std::string& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PavexaSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("KLV_REGISTRY", folder_.path("registry.reg").c_str(), 1);
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        host_.resize(320, 240);
        host_.show();
    }
    void TearDown() override { ::unsetenv("KLV_REGISTRY"); }

    simcam::CameraConfig camera(const std::string& path, simcam::AudioCodec codec, int g722Bitrate = 64000,
                                int fps = 25)
    {
        simcam::CameraConfig config;
        config.path = path;
        config.video = simcam::VideoCodec::H264;
        config.width = 176;
        config.height = 144;
        config.fps = fps;
        config.audio = codec;
        config.g722Bitrate = g722Bitrate;
        config.syncMarks = true;
        auto sent = std::make_shared<SentAudio>();
        sent_.push_back(sent);
        config.audioSent = [sent](std::span<const uint8_t> payload) {
            std::lock_guard lock(sent->mutex);
            sent->payloads.emplace_back(payload.begin(), payload.end());
        };
        return config;
    }
    std::unique_ptr<HostedControl> createControl(EventHandler handler = {})
    {
        HRESULT error = E_FAIL;
        auto control = HostedControl::create(pavexa::kProgId, &host_, 7, &error);
        EXPECT_TRUE(control) << hresultText(error);
        if (control && handler) {
            EXPECT_EQ(control->connectEvents(pavexa::DIID__IMediaViewerEvents, std::move(handler)), S_OK);
        }
        return control;
    }
    bool play(HostedControl& control, const std::string& path)
    {
        const std::string url = server_.url(path);
        putProperty(control.dispatch(), kMediaUrl, Variant(std::wstring(url.begin(), url.end())));
        Variant result;
        return callMethod(control.dispatch(), kPlay, &result) == S_OK && result.boolVal == VARIANT_TRUE;
    }
    void stop(HostedControl& control)
    {
        Variant result;
        callMethod(control.dispatch(), kStop, &result);
    }
    // Waits until the file device holds at least bytes.
    static bool waitForPlayed(const std::string& file, uintmax_t bytes)
    {
        return processEventsUntil(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(file, error) >= bytes && !error;
            },
            std::chrono::seconds(40));
    }

    TempFolder folder_;
    AlsaTestConfig alsa_{folder_.root()};
    simcam::Server server_;
    QWidget host_;
    std::vector<std::shared_ptr<SentAudio>> sent_;
};

// The played file holds, from its first block on, ten seconds of what the camera sent after the
// payload that block came from: nothing missing, nothing repeated.
void expectPlayedAsSent(const SoundCase& c, const std::string& file,
                        const std::vector<std::vector<uint8_t>>& sent)
{
    SCOPED_TRACE(c.path);
    const std::vector<int16_t> played = samplesOf(readFile(file).value_or(""));
    const size_t blockSamples = static_cast<size_t>(c.sampleRate / 50);
    const size_t tenSeconds = static_cast<size_t>(c.sampleRate) * 10;
    ASSERT_GE(played.size(), tenSeconds);
    size_t first = sent.size();
    for (size_t candidate = 0; candidate < std::min<size_t>(sent.size(), 250) && first == sent.size();
         ++candidate) {
        const std::vector<int16_t> block = cameraDecoding(c, sent, candidate, 1);
        bool same = block.size() >= blockSamples;
        for (size_t i = 0; same && i < blockSamples; ++i)
            same = samePlayed(c, played[i], block[i]);
        if (same)
            first = candidate;
    }
    ASSERT_LT(first, sent.size()) << "the first block played is none the camera sent";
    const std::vector<int16_t> expected = cameraDecoding(c, sent, first, tenSeconds / blockSamples);
    ASSERT_GE(expected.size(), tenSeconds);
    for (size_t i = 0; i < tenSeconds; ++i)
        ASSERT_TRUE(samePlayed(c, played[i], expected[i]))
            << "sample " << i << " (block " << i / blockSamples << "): played " << played[i] << ", sent "
            << expected[i];
}

TEST_F(PavexaSound, EachCodecPlaysWhatTheCameraSentFromTheFirstBlockWithoutGapsOrRepeats)
{
    std::string error;
    for (const SoundCase& c : kCases)
        ASSERT_TRUE(server_.addCamera(
            camera(c.path, c.codec, c.codec == simcam::AudioCodec::G722 ? c.bitRate : 64000, 10), error))
            << error;
    ASSERT_TRUE(server_.start(error)) << error;
    alsa_.use(AlsaTestConfig::defaultPlaybackNamedBy("ZV_PLAYED_FILE"));
    const auto fileOf = [&](const SoundCase& c) { return folder_.path(std::string(c.path) + ".raw"); };
    const auto tenSecondsOf = [](const SoundCase& c) { return static_cast<uintmax_t>(c.sampleRate) * 20; };

    // Every codec but u-law at once, each control into a file of its own: a device takes the
    // file name when it opens.
    std::vector<std::unique_ptr<HostedControl>> controls;
    for (const SoundCase& c : kCases) {
        if (c.codec == simcam::AudioCodec::Pcmu)
            continue;
        ::setenv("ZV_PLAYED_FILE", fileOf(c).c_str(), 1);
        controls.push_back(createControl());
        ASSERT_TRUE(controls.back() && play(*controls.back(), c.path));
        ASSERT_TRUE(waitForPlayed(fileOf(c), 1)) << c.path;
    }
    for (const SoundCase& c : kCases) {
        if (c.codec != simcam::AudioCodec::Pcmu) {
            ASSERT_TRUE(waitForPlayed(fileOf(c), tenSecondsOf(c))) << c.path;
        }
    }
    // A-law then u-law on one control: u-law is decoded as such from its first frame.
    HostedControl& alaw = *controls.front();
    stop(alaw);
    const SoundCase& ulaw = kCases[1];
    ::setenv("ZV_PLAYED_FILE", fileOf(ulaw).c_str(), 1);
    ASSERT_TRUE(play(alaw, ulaw.path));
    ASSERT_TRUE(waitForPlayed(fileOf(ulaw), tenSecondsOf(ulaw)));
    controls.clear();
    ::unsetenv("ZV_PLAYED_FILE");

    for (size_t index = 0; index < std::size(kCases); ++index)
        expectPlayedAsSent(kCases[index], fileOf(kCases[index]), sent_[index]->copy());
}

// While muted, blocks are consumed at their times: sound resumes with the block due then, and the
// silence is as long as the mute.
TEST_F(PavexaSound, MutedSoundKeepsItsPace)
{
    std::string error;
    ASSERT_TRUE(server_.addCamera(camera("pcmu", simcam::AudioCodec::Pcmu), error)) << error;
    ASSERT_TRUE(server_.start(error)) << error;
    const std::string played = folder_.path("played.raw");
    alsa_.use(AlsaTestConfig::defaultPlayback(played));
    auto control = createControl();
    ASSERT_TRUE(control && play(*control, "pcmu"));
    ASSERT_TRUE(waitForPlayed(played, 2 * 16000));
    const auto muted = [&] {
        Variant value;
        getProperty(control->dispatch(), kMute, &value);
        return value.boolVal == VARIANT_TRUE;
    };
    EXPECT_FALSE(muted());
    putProperty(control->dispatch(), kMute, Variant(-1));
    EXPECT_TRUE(muted());
    const auto mutedAt = std::chrono::steady_clock::now();
    const auto hasSent = [&](size_t more) {
        const size_t now = sent_[0]->copy().size();
        return processEventsUntil([&] { return sent_[0]->copy().size() >= now + more; });
    };
    ASSERT_TRUE(hasSent(100)); // two seconds
    putProperty(control->dispatch(), kMute, Variant(0));
    const auto mutedFor = std::chrono::steady_clock::now() - mutedAt;
    ASSERT_TRUE(hasSent(100));
    stop(*control);

    // Each played block is the payload it came from: the sequence runs on by one, except once.
    const std::vector<std::vector<uint8_t>> sent = sent_[0]->copy();
    std::map<std::vector<int16_t>, size_t> payloadOf;
    for (size_t i = 0; i < sent.size(); ++i)
        payloadOf[cameraDecoding(kCases[1], sent, i, 1)] = i;
    const std::vector<int16_t> file = samplesOf(readFile(played).value_or(""));
    std::vector<size_t> sequence;
    for (size_t start = 0; start + 160 <= file.size(); start += 160) {
        const auto found = payloadOf.find(std::vector<int16_t>(
            file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(start + 160)));
        ASSERT_NE(found, payloadOf.end()) << "block " << start / 160 << " is none the camera sent";
        sequence.push_back(found->second);
    }
    std::vector<size_t> jumps;
    for (size_t i = 1; i < sequence.size(); ++i) {
        ASSERT_GT(sequence[i], sequence[i - 1]) << "block " << i << " repeats or goes back";
        if (sequence[i] != sequence[i - 1] + 1)
            jumps.push_back(sequence[i] - sequence[i - 1] - 1);
    }
    ASSERT_EQ(jumps.size(), 1u);
    const auto silence = std::chrono::milliseconds(20 * static_cast<int64_t>(jumps[0]));
    EXPECT_LT(std::chrono::abs(silence - std::chrono::duration_cast<std::chrono::milliseconds>(mutedFor)),
              std::chrono::milliseconds(200));
}

// What the noise gate makes of count payloads from first, the gate started afresh at first.
std::vector<int16_t> gatedDecoding(const std::vector<std::vector<uint8_t>>& sent, size_t first, size_t count)
{
    auto gate = EchoCanceller::create();
    AecConfig config;
    config.noiseSuppressionOn = 1;
    gate->init(config);
    std::vector<int16_t> pcm = cameraDecoding(kCases[1], sent, first, count);
    for (size_t start = 0; start + 160 <= pcm.size(); start += 160) {
        const std::span<int16_t, 160> piece = std::span(pcm).subspan(start).first<160>();
        gate->process({}, piece, piece);
    }
    return pcm;
}

// The payload the first gated block played came from; sent.size() when none.
size_t firstGatedPayload(const std::vector<std::vector<uint8_t>>& sent, const std::vector<int16_t>& played)
{
    size_t first = sent.size();
    for (size_t candidate = 0; candidate < std::min<size_t>(sent.size(), 250) && first == sent.size();
         ++candidate)
        if (played.size() >= 160 &&
            std::ranges::equal(std::span(played).first(160), gatedDecoding(sent, candidate, 1)))
            first = candidate;
    return first;
}

// With bit 0 of AxC every block passes the noise gate before it is played and recorded, in pieces of
// 160 samples, the gate started afresh with the stream; a muted block is recorded all the same.
TEST_F(PavexaSound, WithAxCThePlayedAndRecordedSoundIsTheNoiseGatesOutputMutedOrNot)
{
    std::string error;
    ASSERT_TRUE(server_.addCamera(camera("pcmu", simcam::AudioCodec::Pcmu), error)) << error;
    ASSERT_TRUE(server_.start(error)) << error;
    const std::string played = folder_.path("gated.raw");
    alsa_.use(AlsaTestConfig::defaultPlayback(played));
    auto control = createControl();
    ASSERT_TRUE(control);
    const std::string videoFolder = folder_.path("video");
    putProperty(control->dispatch(), kMediaFilePath,
                Variant(std::wstring(videoFolder.begin(), videoFolder.end())));
    putProperty(control->dispatch(), kMediaFileFormat, Variant(1));
    putProperty(control->dispatch(), kAxC, Variant(1));
    ASSERT_TRUE(play(*control, "pcmu"));
    ASSERT_TRUE(waitForPlayed(played, 2 * 16000));
    const auto payloadsLater = [&](size_t more) {
        const size_t now = sent_[0]->copy().size();
        return processEventsUntil([&] { return sent_[0]->copy().size() >= now + more; });
    };
    Variant recording;
    ASSERT_EQ(callMethod(control->dispatch(), kStartRecord, &recording, Variant(std::wstring())), S_OK);
    ASSERT_EQ(recording.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(payloadsLater(50));
    putProperty(control->dispatch(), kMute, Variant(-1));
    ASSERT_TRUE(payloadsLater(50));
    putProperty(control->dispatch(), kMute, Variant(0));
    ASSERT_TRUE(payloadsLater(50));
    ASSERT_EQ(callMethod(control->dispatch(), kStopRecord, &recording), S_OK);
    stop(*control);

    const std::vector<std::vector<uint8_t>> sent = sent_[0]->copy();
    const std::vector<int16_t> file = samplesOf(readFile(played).value_or(""));
    const size_t first = firstGatedPayload(sent, file);
    ASSERT_LT(first, sent.size()) << "the first block played is no gated block the camera sent";
    const std::vector<int16_t> gated = gatedDecoding(sent, first, sent.size() - first);
    // Played: the gated blocks up to the mute.
    EXPECT_TRUE(std::ranges::equal(std::span(file).first(2 * 8000), std::span(gated).first(2 * 8000)));

    // Recorded: the gated blocks, the muted second among them, one after the other.
    std::vector<std::string> recordings;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(videoFolder))
        if (entry.path().extension() == ".mp4")
            recordings.push_back(entry.path().string());
    ASSERT_EQ(recordings.size(), 1u);
    const testsupport::ProgramResult decoded = testsupport::runProgram(
        {"ffmpeg", "-v", "error", "-i", recordings[0], "-map", "0:a", "-f", "s16le", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    // From the first picture the recorder takes to the blocks still waiting at the stop: the
    // muted second lies well inside. After the last block the recorder took, silence brings the
    // sound to the end of the pictures.
    const std::vector<int16_t> recorded = samplesOf(decoded.output);
    ASSERT_GE(recorded.size(), 120u * 160);
    const auto start = std::search(gated.begin(), gated.end(), recorded.begin(), recorded.begin() + 160);
    ASSERT_NE(start, gated.end()) << "the recording begins with no gated block";
    auto taken = recorded.end();
    while (taken != recorded.begin() && *(taken - 1) == 0)
        --taken;
    EXPECT_LT(recorded.end() - taken, 8000 * 3 / 10) << "more than the last picture's silence at the end";
    ASSERT_LE(taken - recorded.begin(), gated.end() - start);
    EXPECT_TRUE(std::equal(recorded.begin(), taken, start));
}

TEST_F(PavexaSound, ClicksAndMarkedFramesReachTheHostTogether)
{
    std::string error;
    ASSERT_TRUE(server_.addCamera(camera("marks", simcam::AudioCodec::Pcmu), error)) << error;
    ASSERT_TRUE(server_.start(error)) << error;
    alsa_.use(AlsaTestConfig::defaultPlayback(folder_.path("played.raw")));
    AvMarks journal;
    auto control = createControl(journal.handler());
    ASSERT_TRUE(control);
    putProperty(control->dispatch(), kEnableGetAudio, Variant(1));
    putProperty(control->dispatch(), kEnableGetVideo, Variant(1));
    ASSERT_TRUE(play(*control, "marks"));
    // Past the start, where sound and picture settle on the camera's clock.
    ASSERT_TRUE(processEventsUntil([&] { return journal.marks() >= 8 && journal.clicks() >= 8; },
                                   std::chrono::seconds(30)));
    stop(*control);
    const std::vector<double> offsets = journal.offsetsMs(3);
    ASSERT_FALSE(offsets.empty());
    for (size_t m = 0; m < offsets.size(); ++m)
        EXPECT_LE(std::abs(offsets[m]), 100.0)
            << "mark " << m + 3 << ": the click is " << offsets[m] << " ms off";
}

} // namespace
