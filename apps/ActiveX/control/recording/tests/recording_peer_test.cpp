// Recordings of stand-in cameras made through the real client, checked by an independent decoder
// (ffmpeg, ffprobe) and by our own RIFF and MP4 readers: every codec in both formats (H.263 in AVI
// only), with and without linear PCM sound; and the sound of every audio codec, recorded with and
// without a device to play it on, as other players decode it.
#include "apps/ActiveX/audio/tests/tone_fit.h"
#include "apps/ActiveX/control/recording/mp4_recorder.h"
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/control/streaming/client_sound.h"
#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "libs/mp4/fourcc.h"
#include "libs/mp4/reader.h"
#include "libs/mp4/tests/sound_players.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"
#include "platform/media/audio_devices.h"
#include "platform/media/tests/alsa_test_config.h"
#include "tools/simcam/server.h"
#include "tools/testsupport/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

using control_test::eventually;
using control_test::FakeHost;

constexpr int kFps = 25;
// Each file in the first test is stopped only once at least this many frames have been handed to
// its recorder.
constexpr int kFramesPerFile = 30;

// A recorder that counts the frames it was handed while recording, from the file's first key
// frame on: what the camera sent in that time.
template <typename Base> class Counting final : public Base {
public:
    using Base::Base;
    // Counts under the recorder's guard, then passes the frame on unchanged, so counting never
    // changes what is written.
    void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                    int32_t microseconds, int64_t arrivalUs) override
    {
        // reset takes the same guard, so a reset cannot fall between the key test and the
        // increment.
        ThreadSyncGuard guard(*this);
        if (this->isRecording()) {
            // keySeen latches on the first frame of type 1 while recording. For types 0, 1, 0 the
            // first frame is not counted and handed ends at 2, which matches a file that starts at
            // its key frame.
            keySeen = keySeen || frameType == 1;
            // The bool adds 0 or 1, so the key frame itself is counted.
            handed += keySeen;
        }
        Base::writeVideo(data, size, frameType, seconds, microseconds, arrivalUs);
    }
    // Called before each startRecord so the count belongs to the next file alone.
    void reset()
    {
        ThreadSyncGuard guard(*this);
        keySeen = false;
        handed = 0;
    }
    bool keySeen = false;
    // Atomic because the test thread polls it inside eventually without taking the guard.
    std::atomic<int> handed{0};
};

// A sound output that reports itself opened and drops every frame, so the client's sound path runs
// without a device.
class NoSound final : public AudioOutput {
public:
    bool configureEchoCanceller() override { return true; }
    int32_t open(int32_t, int32_t) override { return kOpened; }
    void close() override {}
    void putAudioFrame(const uint8_t*, int32_t, int64_t, int32_t, int32_t, bool, bool) override {}
};

struct Camera {
    std::string path;
    simcam::VideoCodec video;
    // nullopt makes a camera without sound.
    std::optional<simcam::AudioCodec> sound;
    // Passed on as parameterSetsInSdpOnly.
    bool setsInSdpOnly = false;
};

// One client recording one camera.
struct Recording {
    Camera camera;
    FakeHost host;
    // Raw pointers to recorders whose ownership moves into the client, valid while the client
    // exists.
    Counting<MP4Recorder>* mp4 = nullptr;
    Counting<Recorder>* avi = nullptr;
    MediaClient* client = nullptr;
    // Keyed by the record format passed to setRecordFormat, 1 or 2 in these tests.
    std::map<int32_t, std::string> files; // by format
    // The handed count taken when each format's file was stopped.
    std::map<int32_t, int> frames;
};

// Runs a program and returns what it printed; the exit code is stored only when a place for it is
// given.
std::string run(const std::vector<std::string>& arguments, int* exitCode = nullptr)
{
    const auto result = testsupport::runProgram(arguments);
    if (exitCode)
        *exitCode = result.exitCode;
    return result.output;
}

// What ffmpeg decodes of a file.
std::string decode(const std::string& file, const std::vector<std::string>& output, int* exitCode)
{
    // With -v error ffmpeg prints only errors, so empty output means it found nothing to complain
    // about.
    std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-i", file};
    arguments.insert(arguments.end(), output.begin(), output.end());
    return run(arguments, exitCode);
}

int decodedFrames(const std::string& file)
{
    // The framecrc muxer writes one line per video frame after header lines that begin with '#'.
    std::istringstream lines(decode(file, {"-map", "0:v", "-f", "framecrc", "-"}, nullptr));
    int frames = 0;
    // Counts only non-empty lines not starting with '#', so the result is the number of decoded
    // frames.
    for (std::string line; std::getline(lines, line);)
        frames += !line.empty() && line[0] != '#';
    return frames;
}

class RecordingPeer : public ::testing::Test {
protected:
    void addCamera(const Camera& camera)
    {
        simcam::CameraConfig config;
        config.path = camera.path;
        config.video = camera.video;
        config.audio = camera.sound;
        config.parameterSetsInSdpOnly = camera.setsInSdpOnly;
        // 176x144 is the size the MPEG-4 AVI header is later expected to carry.
        config.width = 176;
        config.height = 144;
        config.fps = kFps;
        std::string error;
        // A failed ASSERT here returns only from this helper; the test is still marked failed.
        ASSERT_TRUE(server.addCamera(config, error)) << error;
    }

    // A client that has started playing the camera inside the RTSP connection (nothing is lost),
    // recording through counting recorders, with the sound output made by makeSound.
    std::unique_ptr<Recording> connect(const Camera& camera,
                                       std::function<std::unique_ptr<AudioOutput>(MediaClient&)> makeSound)
    {
        auto recording = std::make_unique<Recording>();
        recording->camera = camera;
        MediaClientParts parts;
        // Decoded pictures are dropped: only the recorders matter here.
        parts.makeVideoQueue = [](MediaClient&) { return std::make_unique<control_test::DiscardingQueue>(); };
        parts.makeAudioOutput = std::move(makeSound);
        auto mp4 = std::make_unique<Counting<MP4Recorder>>();
        auto avi = std::make_unique<Counting<Recorder>>();
        // Pointers are kept before the unique_ptrs are moved into parts, after which these locals
        // are empty.
        recording->mp4 = mp4.get();
        recording->avi = avi.get();
        parts.mp4Recorder = std::move(mp4);
        parts.aviRecorder = std::move(avi);
        recording->client = MediaClient::create(0, std::move(parts));
        // Host and client are attached to each other, in both directions.
        recording->host.attach(recording->client);
        recording->client->attachHost(&recording->host);
        recording->client->setTransportType(2);
        recording->client->setUrl(platform::utf8::toWide(server.url(camera.path)).c_str());
        // EXPECT rather than ASSERT, so the recording is still returned; a failed start then also
        // shows as a failed isPlaying wait.
        EXPECT_TRUE(recording->client->start()) << camera.path;
        return recording;
    }

    TempFolder folder;
    simcam::Server server;
};

TEST_F(RecordingPeer, EveryCodecRecordsDecodableFilesInBothFormats)
{
    std::vector<Camera> cameras;
    // Each name becomes a camera path; every codec gets a camera without sound and one with L16
    // sound.
    const std::pair<simcam::VideoCodec, const char*> codecs[] = {{simcam::VideoCodec::H264, "h264"},
                                                                 {simcam::VideoCodec::Mpeg4, "mpeg4"},
                                                                 {simcam::VideoCodec::Jpeg, "jpeg"},
                                                                 {simcam::VideoCodec::H263, "h263"}};
    for (const auto& [codec, name] : codecs) {
        cameras.push_back({name, codec, std::nullopt});
        cameras.push_back({std::string(name) + "_l16", codec, simcam::AudioCodec::L16});
    }
    // Cameras that send their parameter sets only in the SDP, for H.264 and MPEG-4.
    cameras.push_back({"h264_sdp_sets", simcam::VideoCodec::H264, std::nullopt, true});
    cameras.push_back({"mpeg4_sdp_sets", simcam::VideoCodec::Mpeg4, std::nullopt, true});
    for (const Camera& camera : cameras)
        addCamera(camera);
    std::string error;
    // The server starts only after all cameras are added.
    ASSERT_TRUE(server.start(error)) << error;

    std::vector<std::unique_ptr<Recording>> recordings;
    for (const Camera& camera : cameras)
        recordings.push_back(connect(camera, [](MediaClient&) { return std::make_unique<NoSound>(); }));
    for (auto& recording : recordings)
        ASSERT_TRUE(eventually([&] { return recording->client->isPlaying(); })) << recording->camera.path;

    // Every client records MP4 (not for H.263), then AVI, at the same time.
    for (int32_t format : {1, 2}) {
        for (auto& recording : recordings) {
            MediaClient& client = *recording->client;
            // H.263 clients skip format 1, so they are not recording this round and the next loop
            // passes them by.
            if (format == 1 && recording->camera.video == simcam::VideoCodec::H263)
                continue;
            client.setRecordFormat(format);
            client.setRecordFolder(platform::utf8::toWide(folder.path(recording->camera.path)));
            // Both counters are reset, so the count for this format starts at zero whatever the
            // last round left.
            recording->mp4->reset();
            recording->avi->reset();
            ASSERT_TRUE(client.startRecord()) << recording->camera.path;
        }
        for (auto& recording : recordings) {
            if (!recording->client->isRecording())
                continue;
            // The counter of the recorder that matches the format being written.
            auto& counter = format == 1 ? recording->mp4->handed : recording->avi->handed;
            // EXPECT, so a slow camera still gets its recording stopped and its file collected.
            EXPECT_TRUE(eventually([&] { return counter >= kFramesPerFile; })) << recording->camera.path;
            recording->client->stopRecord();
            // Read after stopRecord, so frames handed between the wait and the stop are counted
            // too.
            recording->frames[format] = counter;
            auto finished = recording->client->popFinishedFiles();
            // Each stopped recording must yield exactly one finished file.
            ASSERT_EQ(finished.size(), 1u);
            recording->files[format] = platform::utf8::fromWide(finished[0]);
        }
    }
    // Clients are shut down before any file is read.
    for (auto& recording : recordings)
        recording->client->shutdown();

    for (auto& recording : recordings) {
        for (const auto& [format, file] : recording->files) {
            SCOPED_TRACE(file);
            int exitCode = -1;
            // -f null decodes the whole file and writes nothing.
            const std::string complaints = decode(file, {"-f", "null", "-"}, &exitCode);
            EXPECT_EQ(exitCode, 0);
            EXPECT_EQ(complaints, "") << "decoded silently";
            // Decoded frames must equal the frames counted from the first key frame on.
            EXPECT_EQ(decodedFrames(file), recording->frames[format]) << "every frame the camera sent";
            const auto video = recording_test::readVideo(file);
            ASSERT_EQ(video.error, "");
            EXPECT_EQ(int(video.frames.size()), recording->frames[format]);
            ASSERT_FALSE(video.keys.empty());
            EXPECT_TRUE(video.keys.front());
            // Start times must rise strictly from sample to sample.
            for (size_t i = 1; i < video.startTimes.size(); ++i)
                EXPECT_GT(video.startTimes[i], video.startTimes[i - 1]) << "sample " << i;
            if (format == 2) {
                const auto avi = riff_test::parseAvi(recording_test::fileBytes(file));
                const std::map<simcam::VideoCodec, std::string> fourcc = {{simcam::VideoCodec::H264, "H264"},
                                                                          {simcam::VideoCodec::Mpeg4, "XVID"},
                                                                          {simcam::VideoCodec::Jpeg, "MJPG"},
                                                                          {simcam::VideoCodec::H263, "H263"}};
                EXPECT_EQ(avi.compression, fourcc.at(recording->camera.video));
                // With a scale of 1000000, videoRate / 1e6 is pictures a second: 2 * 25 = 50,
                // within 3, and 1e6 / 25 / 2 = 20000 us a picture, within 1500.
                EXPECT_EQ(avi.videoScale, 1000000u);
                // Two slots a picture: a camera that doubles its rate still finds one at its time.
                EXPECT_NEAR(avi.videoRate / 1e6, 2 * kFps, 3);
                EXPECT_NEAR(avi.microsecondsPerFrame, 1e6 / kFps / 2, 1500);
                // Expected even for cameras without sound.
                EXPECT_EQ(avi.hasAudio, true) << "the stream's audio type decides the format";
                if (recording->camera.video == simcam::VideoCodec::Mpeg4) {
                    // Before any picture is decoded, from the configuration in the SDP.
                    EXPECT_EQ(avi.width, 176u);
                    EXPECT_EQ(avi.height, 144u);
                }
                if (recording->camera.sound) {
                    // Format tag 1 is plain PCM in a WAVE format header; 16 bits match L16.
                    EXPECT_EQ(avi.formatTag, 1);
                    EXPECT_EQ(avi.bitsPerSample, 16);
                    // 01wb chunks hold the data of stream 1 as audio.
                    EXPECT_GT(avi.count("01wb"), 0u);
                }
            } else if (recording->camera.sound) {
                mp4::Reader reader;
                ASSERT_TRUE(reader.open(file));
                const mp4::Track* sound = reader.findTrack(mp4::fourcc("soun"));
                ASSERT_NE(sound, nullptr);
                // sowt is the sample entry for little-endian signed PCM.
                EXPECT_EQ(sound->sampleEntry, mp4::fourcc("sowt"));
                EXPECT_EQ(sound->channels, 1);
                EXPECT_GT(sound->samples.count(), 0u);
            }
        }
    }
}

// Each camera sends a 440 Hz tone at 8000 in its codec; the MP4 holds it as 16-bit PCM, played
// through the control's own sound output on an ALSA device, or with no device at all.
TEST_F(RecordingPeer, TheSoundOfEveryCodecIsRecordedWithAndWithoutADevice)
{
    // amplitude is the level expected from fitting a tone to the decoded track.
    struct SoundCase {
        const char* path;
        simcam::AudioCodec codec;
        uint32_t rate;
        double amplitude; // of the decoded tone
    };
    // rate is the expected time scale of the sound track: 8000 for all codecs but G.722 at 16000.
    const SoundCase cases[] = {
        {"pcmu", simcam::AudioCodec::Pcmu, 8000, 8000},  {"pcma", simcam::AudioCodec::Pcma, 8000, 8000},
        {"l16", simcam::AudioCodec::L16, 8000, 8000},    {"g726", simcam::AudioCodec::G726_32, 8000, 8000},
        {"g722", simcam::AudioCodec::G722, 16000, 4000}, // our G.722 decoder gives half the camera's level
    };
    // Every sound camera sends JPEG pictures.
    for (const SoundCase& c : cases)
        addCamera({c.path, simcam::VideoCodec::Jpeg, c.codec});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    AlsaTestConfig alsa(folder.root());
    for (bool device : {true, false}) {
        SCOPED_TRACE(device ? "with a device" : "without a device");
        // With a device, the default playback goes to /dev/null; without one, the configuration is
        // empty.
        alsa.use(device ? AlsaTestConfig::defaultPlayback("/dev/null") : "");
        // A real sound card would still be counted, so the case without a device cannot be set up.
        if (!device && platform::media::playbackDeviceCount() > 0) {
            std::printf("this machine has a sound card: the recording without a device is left out\n");
            continue;
        }
        // Checks the ALSA configuration took effect before any client opens sound.
        ASSERT_EQ(platform::media::playbackDeviceCount(), device ? 1 : 0);
        std::vector<std::unique_ptr<Recording>> recordings;
        for (const SoundCase& c : cases)
            recordings.push_back(connect({c.path, simcam::VideoCodec::Jpeg, c.codec}, makeClientSound));
        for (auto& recording : recordings) {
            MediaClient& client = *recording->client;
            ASSERT_TRUE(eventually([&] { return client.isPlaying(); })) << recording->camera.path;
            client.setRecordFormat(1);
            client.setRecordFolder(platform::utf8::toWide(folder.path(recording->camera.path)));
            ASSERT_TRUE(client.startRecord()) << recording->camera.path;
        }
        for (auto& recording : recordings) {
            // 3 * 25 = 75 frames, about 3 s of pictures.
            EXPECT_TRUE(eventually([&] { return recording->mp4->handed >= 3 * kFps; }))
                << recording->camera.path;
            recording->client->stopRecord();
            auto finished = recording->client->popFinishedFiles();
            ASSERT_EQ(finished.size(), 1u);
            recording->files[1] = platform::utf8::fromWide(finished[0]);
        }
        for (auto& recording : recordings)
            recording->client->shutdown();

        // recordings were made in the order of cases, so index i pairs each file with its case.
        for (size_t i = 0; i < recordings.size(); ++i) {
            const SoundCase& c = cases[i];
            const std::string& file = recordings[i]->files[1];
            SCOPED_TRACE(file);
            mp4::Reader reader;
            ASSERT_TRUE(reader.open(file));
            const mp4::Track* sound = reader.findTrack(mp4::fourcc("soun"));
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(sound->sampleEntry, mp4::fourcc("sowt"));
            // The time scale equals the sample rate, one tick a sample.
            EXPECT_EQ(sound->timeScale, c.rate);
            EXPECT_EQ(sound->channels, 1);

            const mp4::testing::PlayedSound decoded = mp4::testing::soundByFfmpeg(file);
            EXPECT_EQ(decoded.complaints, "");
            // At 8000 this asks for at least 16000 samples.
            ASSERT_GE(decoded.samples.size(), 2 * c.rate) << "at least 2 s of sound in 3 s of pictures";
            // One tone of one phase through the whole track: no piece lost, doubled or garbled. The
            // sound still queued to be played when the recording stopped is not in the file: the
            // track ends with the pictures in silence, as long as the playing delay at most.
            auto toneEnd = decoded.samples.end();
            // Steps back over trailing zero samples so the fit sees only the tone.
            while (toneEnd != decoded.samples.begin() && *(toneEnd - 1) == 0)
                --toneEnd;
            // Trailing silence must stay under 0.3 s: 2400 samples at 8000, 4800 at 16000.
            EXPECT_LT(decoded.samples.end() - toneEnd, long(c.rate) * 3 / 10) << "silence at the end";
            const ToneFit fit =
                fitTone(std::vector<int16_t>(decoded.samples.begin(), toneEnd), int(c.rate), 440);
            // Within a tenth of the expected level: 8000 plus or minus 800, or 4000 plus or minus
            // 400 for G.722.
            EXPECT_NEAR(fit.amplitude, c.amplitude, c.amplitude / 10);
            EXPECT_LT(fit.residualRms, c.amplitude / 10);
            // A player that is not available gives an empty optional and is passed over; any that
            // runs must give exactly ffmpeg's samples.
            for (const auto& played :
                 {mp4::testing::soundByGStreamer(file), mp4::testing::soundByVlc(file, 1)}) {
                if (!played)
                    continue;
                EXPECT_EQ(played->complaints, "");
                EXPECT_EQ(played->samples, decoded.samples);
            }
        }
    }
}

// A-law and u-law reach AVI files only through direct writes (the stream's sound is linear PCM):
// ffmpeg decodes them as what the header says.
TEST_F(RecordingPeer, AviHoldsALawAndULawSound)
{
    // Type 2 is expected to come out as pcm_alaw and type 3 as pcm_mulaw.
    for (int32_t type : {2, 3}) {
        Recorder recorder;
        recorder.setFolder(platform::utf8::toWide(folder.path("direct")));
        recorder.setVideoCodec(2);
        recorder.setAudioType(type);
        recorder.setSampleRate(8000);
        recorder.setChannels(1);
        ASSERT_TRUE(recorder.openFile(true, 0, 0));
        // ffmpeg's lavfi color source makes one gray 16x16 picture, written as JPEG to standard
        // output.
        const std::string picture = run({"ffmpeg", "-v", "quiet", "-f", "lavfi", "-i", "color=c=gray:s=16x16",
                                         "-frames:v", "1", "-f", "mjpeg", "-"});
        const std::vector<uint8_t> frame(picture.begin(), picture.end());
        // 160 bytes are 160 samples, 20 ms at 8000 Hz.
        const std::vector<uint8_t> sound(160, type == 2 ? 0xD5 : 0xFF); // silence
        // 50 pieces 20000 us apart, each picture marked frameType 1, make one second of file.
        for (int n = 0; n < 50; ++n) {
            recorder.writeVideo(frame.data(), int32_t(frame.size()), 1, 0, n * 20000, n * 20000);
            recorder.writeAudio(sound.data(), int32_t(sound.size()), 0, n * 20000, n * 20000);
        }
        // The file becomes available to popFinishedFile only after closeFile.
        recorder.closeFile(true);
        const std::string file = platform::utf8::fromWide(recorder.popFinishedFile());
        // csv=p=0 prints the three values comma-separated on one line, ending in a newline.
        const std::string codec = run({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                       "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file});
        EXPECT_EQ(codec, type == 2 ? "pcm_alaw,8000,1\n" : "pcm_mulaw,8000,1\n");
        int exitCode = -1;
        EXPECT_EQ(run({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}, &exitCode), "");
        EXPECT_EQ(exitCode, 0);
        const std::string samples =
            run({"ffmpeg", "-v", "quiet", "-i", file, "-map", "0:a", "-f", "s16le", "-"});
        // 50 * 160 samples at 2 bytes each in s16le is 16000 bytes.
        EXPECT_EQ(samples.size(), 50u * 160 * 2) << "every sample decoded";
    }
}

} // namespace
