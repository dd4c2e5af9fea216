/*
 * End-to-end tests that start a Server with several cameras and check its RTSP URLs with FFmpeg's
 * tools and libraries. probe and decode run ffprobe and ffmpeg through popen and parse their text
 * output. receiveVideo reads one camera's video through libavformat and libavcodec and records
 * packet times and decoded pictures. For each picture it reads the frame counter with
 * TestPicture::readFrameCounter and tests the brightness of the sync mark. Clients run at the same
 * time through std::async, so several sessions against one server overlap. The external timeout,
 * ffprobe and ffmpeg programs must be on the PATH.
 */
#include "tools/simcam/server.h"
#include "tools/simcam/test_picture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace simcam {
namespace {

// An empty size or rate means that field is not checked by expectStream.
struct StreamExpectation {
    std::string codec;
    std::string size;  // "WxH" for video
    std::string clock; // the RTP clock as ffprobe's time base
    std::string rate;  // sample rate for audio
};

struct CameraCase {
    const char* path;
    VideoCodec video;
    AudioCodec audio;
    StreamExpectation videoStream;
    StreamExpectation audioStream;
};

// Every video and audio codec once.
const CameraCase kCameras[] = {
    {"h264",
     VideoCodec::H264,
     AudioCodec::Pcmu,
     {"h264", "320x240", "1/90000", ""},
     {"pcm_mulaw", "", "1/8000", "8000"}},
    {"mpeg4",
     VideoCodec::Mpeg4,
     AudioCodec::Pcma,
     {"mpeg4", "320x240", "1/90000", ""},
     {"pcm_alaw", "", "1/8000", "8000"}},
    {"jpeg",
     VideoCodec::Jpeg,
     AudioCodec::G726_24,
     {"mjpeg", "320x240", "1/90000", ""},
     {"adpcm_g726le", "", "1/8000", "8000"}},
    {"h263",
     VideoCodec::H263,
     AudioCodec::G726_32,
     {"h263", "352x288", "1/90000", ""},
     {"adpcm_g726le", "", "1/8000", "8000"}},
    {"g722",
     VideoCodec::H264,
     AudioCodec::G722,
     {"h264", "320x240", "1/90000", ""},
     {"adpcm_g722", "", "1/8000", "16000"}},
    {"l16",
     VideoCodec::Jpeg,
     AudioCodec::L16,
     {"mjpeg", "320x240", "1/90000", ""},
     {"pcm_s16be", "", "1/8000", "8000"}},
};

// ffprobe's streams of a URL, one key=value map per stream; empty when ffprobe failed.
std::vector<std::map<std::string, std::string>> probe(const std::string& url, const std::string& transport)
{
    // The outer timeout kills a hung ffprobe after 40 s. compact=p=0:nk=0 prints each stream on
    // one line of key=value pairs separated by '|'. The URL is single-quoted for the shell and
    // stderr is discarded, so a failure shows only as missing streams.
    const std::string command = "timeout 40 ffprobe -v error -rtsp_transport " + transport +
                                " -timeout 10000000 -show_entries "
                                "stream=codec_type,codec_name,width,height,sample_rate,time_base "
                                "-of compact=p=0:nk=0 '" +
                                url + "' 2>/dev/null";
    std::vector<std::map<std::string, std::string>> streams;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return streams;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::map<std::string, std::string> fields;
        // The newline is cut off first so the last value does not end in it; items without '=' are
        // ignored.
        std::istringstream items(std::string(line).substr(0, std::string(line).find('\n')));
        std::string item;
        while (std::getline(items, item, '|'))
            if (const size_t equals = item.find('='); equals != std::string::npos)
                fields[item.substr(0, equals)] = item.substr(equals + 1);
        streams.push_back(fields);
    }
    pclose(pipe);
    return streams;
}

void expectStream(const std::map<std::string, std::string>& stream, const StreamExpectation& expected)
{
    // at() throws on a missing key; the caller asserts codec_type, codec_name and time_base before
    // calling.
    EXPECT_EQ(stream.at("codec_name"), expected.codec);
    EXPECT_EQ(stream.at("time_base"), expected.clock);
    if (!expected.size.empty()) {
        EXPECT_EQ(stream.at("width") + "x" + stream.at("height"), expected.size);
    }
    if (!expected.rate.empty()) {
        EXPECT_EQ(stream.at("sample_rate"), expected.rate);
    }
}

TEST(SimcamFfprobeTest, ReadsEveryCodecOverEveryTransport)
{
    Server server;
    std::string error;
    for (const CameraCase& c : kCameras) {
        CameraConfig config;
        config.path = c.path;
        config.video = c.video;
        config.audio = c.audio;
        // H.263 cameras get 352x288 because kCameras expects that size for them; the others get
        // 320x240.
        config.width = c.video == VideoCodec::H263 ? 352 : 320;
        config.height = c.video == VideoCodec::H263 ? 288 : 240;
        config.fps = 10;
        config.events = true; // the event medium must not disturb a standard client
        ASSERT_TRUE(server.addCamera(config, error)) << error;
    }
    ASSERT_TRUE(server.start(error)) << error;

    struct Run {
        const CameraCase* camera;
        std::string transport;
        std::future<std::vector<std::map<std::string, std::string>>> streams;
    };
    std::vector<Run> runs;
    // Six cameras times three transports start 18 probes before any result is collected, so they
    // all run against the server at once. The futures from std::async wait in their destructors,
    // so an ASSERT that returns early still waits for the probes left.
    for (const CameraCase& c : kCameras)
        for (const char* transport : {"udp", "tcp", "http"})
            runs.push_back(
                {&c, transport, std::async(std::launch::async, probe, server.url(c.path), transport)});
    for (Run& run : runs) {
        SCOPED_TRACE(std::string(run.camera->path) + " over " + run.transport);
        const auto streams = run.streams.get();
        // Exactly two streams, video and audio, are expected even with events on.
        ASSERT_EQ(streams.size(), 2u);
        for (const auto& stream : streams) {
            ASSERT_TRUE(stream.contains("codec_type") && stream.contains("codec_name") &&
                        stream.contains("time_base"));
            expectStream(stream, stream.at("codec_type") == "video" ? run.camera->videoStream
                                                                    : run.camera->audioStream);
        }
    }
}

// FFmpeg's decode of the first frames of a URL: one line per frame ("frame" lines of framemd5)
// and what it said about errors.
struct Decoded {
    int frames = 0;
    std::string errors;
};

Decoded decode(const std::string& url, int frames)
{
    // The outer timeout bounds a hung ffmpeg; stderr is merged into the pipe so FFmpeg's error
    // messages reach errors.
    const std::string command = "timeout 40 ffmpeg -nostdin -v error -rtsp_transport tcp -i '" + url +
                                "' -frames:v " + std::to_string(frames) + " -f framemd5 - 2>&1";
    Decoded decoded;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return decoded;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // Lines starting with '#' are framemd5's header; a line starting with '0' that holds ", "
        // is counted as a frame, and any other line is kept as error text.
        if (line[0] == '#')
            continue;
        if (std::string(line).find(", ") != std::string::npos && line[0] == '0')
            ++decoded.frames;
        else
            decoded.errors += line;
    }
    pclose(pipe);
    return decoded;
}

// Cameras of the same stream share its encoding: every viewer still gets a stream that starts at
// a key picture and decodes without a gap, also one that joins while another camera sends.
TEST(SimcamFfprobeTest, CamerasOfOneStreamEachDecodeCleanly)
{
    Server server;
    std::string error;
    for (const char* path : {"a", "b", "c"}) {
        CameraConfig config;
        config.path = path;
        config.width = 320;
        config.height = 240;
        config.slices = 4;
        ASSERT_TRUE(server.addCamera(config, error)) << error;
    }
    ASSERT_TRUE(server.start(error)) << error;
    // The first viewer asks for 75 frames, so it is still receiving when the other two join 700 ms
    // later and ask for 50.
    auto first = std::async(std::launch::async, decode, server.url("a"), 75);
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // joins between key pictures
    auto second = std::async(std::launch::async, decode, server.url("b"), 50);
    auto third = std::async(std::launch::async, decode, server.url("c"), 50);
    for (auto* run : {&first, &second, &third}) {
        const Decoded decoded = run->get();
        EXPECT_GE(decoded.frames, 50);
        EXPECT_EQ(decoded.errors, "");
    }
}

// What FFmpeg's RTSP client makes of a camera's video (over TCP): its packets' presentation times in
// the order they came, and the pictures decoded from them, in presentation order.
struct ReceivedVideo {
    struct Picture {
        int64_t pts = 0; // on the RTP clock
        char type = '?';
        std::optional<int64_t> counter; // the frame counter drawn on it
        bool marked = false;            // its sync mark is bright
    };
    std::vector<int64_t> packetPts;
    std::vector<Picture> pictures;
};

ReceivedVideo receiveVideo(const std::string& url, size_t pictures)
{
    ReceivedVideo received;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "10000000", 0);
    AVFormatContext* format = nullptr;
    // On an open failure the result stays empty, which the caller's size assertion catches.
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return received;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // A decoder is made only when a video stream was found; without one the read loop is skipped
    // and the empty result is returned.
    AVCodecContext* decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        // Reading stops once enough pictures are decoded or the input ends; every packet of the
        // video stream is recorded in arrival order, which is decode order.
        while (received.pictures.size() < pictures && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                received.packetPts.push_back(packet->pts);
                if (avcodec_send_packet(decoder, packet) >= 0)
                    while (avcodec_receive_frame(decoder, frame) >= 0) {
                        const auto luma = [&](int x, int y) {
                            return int{frame->data[0][static_cast<ptrdiff_t>(y) * frame->linesize[0] + x]};
                        };
                        // The mark is sampled at the centre of a square in the bottom-right corner
                        // whose side is an eighth of the smaller dimension, at least 8: for
                        // 320x240 the side is 30, sampled at (305, 225).
                        const int mark = std::max(8, std::min(frame->width, frame->height) / 8);
                        received.pictures.push_back(
                            {frame->pts, av_get_picture_type_char(frame->pict_type),
                             TestPicture::readFrameCounter(frame->width, luma),
                             luma(frame->width - mark / 2, frame->height - mark / 2) > 128});
                        // Unreferencing lets the same frame be reused for the next receive.
                        av_frame_unref(frame);
                    }
            }
            // Packets of every stream are released here, not only video ones.
            av_packet_unref(packet);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return received;
}

// A camera with B-pictures, as FFmpeg receives it: packets in decode order whose presentation times go
// back, every picture presented at its capture time, the marked ones on whole seconds of it.
TEST(SimcamFfprobeTest, ReorderingCamerasSendBPicturesOnTheirCaptureTimes)
{
    const std::pair<const char*, VideoCodec> cameras[] = {{"h264", VideoCodec::H264},
                                                          {"mpeg4", VideoCodec::Mpeg4}};
    Server server;
    std::string error;
    for (const auto& [path, codec] : cameras) {
        CameraConfig config;
        config.path = path;
        config.video = codec;
        config.width = 320;
        config.height = 240;
        // Two B-pictures with sync marks on both reordering codecs, each received twice at once: a
        // clean decode of 50 frames and a capture of 60 pictures.
        config.bFrames = 2;
        config.syncMarks = true;
        ASSERT_TRUE(server.addCamera(config, error)) << error;
    }
    ASSERT_TRUE(server.start(error)) << error;
    constexpr int64_t kTicksPerPicture = 3600; // 25 pictures a second on the 90 kHz clock
    constexpr int64_t kTicksPerSecond = 90000;
    struct Run {
        const char* path;
        std::future<Decoded> decoded;
        std::future<ReceivedVideo> received;
    };
    std::vector<Run> runs;
    for (const auto& [path, codec] : cameras)
        runs.push_back({path, std::async(std::launch::async, decode, server.url(path), 50),
                        std::async(std::launch::async, receiveVideo, server.url(path), 60)});
    for (Run& run : runs) {
        SCOPED_TRACE(run.path);
        const ReceivedVideo received = run.received.get();
        ASSERT_EQ(received.pictures.size(), 60u);
        EXPECT_TRUE(std::any_of(received.pictures.begin(), received.pictures.end(),
                                [](const ReceivedVideo::Picture& picture) { return picture.type == 'B'; }));
        // With B-pictures, a later reference picture is sent before the pictures shown ahead of
        // it, so the packet times cannot all rise.
        EXPECT_FALSE(std::is_sorted(received.packetPts.begin(), received.packetPts.end()))
            << "no presentation time went back in decode order";

        // The capture time of the frame counter's origin, from the first picture whose counter reads.
        // FFmpeg gives the first packet no time.
        std::optional<int64_t> originPts;
        int marks = 0;
        // Starts at index 1, skipping the picture from the untimed first packet, and orders only
        // from index 2, so that picture's time is never compared.
        for (size_t i = 1; i < received.pictures.size(); ++i) {
            const ReceivedVideo::Picture& picture = received.pictures[i];
            SCOPED_TRACE(picture.counter.value_or(-1));
            if (i > 1) {
                EXPECT_GT(picture.pts, received.pictures[i - 1].pts) << "not in presentation order";
            }
            if (!picture.counter)
                continue;
            // The origin is fixed by the first readable counter, as counter n is captured at
            // origin + (n - 1) * 3600: counter 5 at pts 20000 gives origin 5600. Every later
            // readable picture must lie on the same line.
            originPts = originPts.value_or(picture.pts - (*picture.counter - 1) * kTicksPerPicture);
            EXPECT_EQ(picture.pts - *originPts, (*picture.counter - 1) * kTicksPerPicture)
                << "not presented at its capture time";
            if (picture.marked) {
                ++marks;
                // Marked pictures must sit on multiples of 90000 ticks from the origin, that is
                // every 25th picture.
                EXPECT_EQ((picture.pts - *originPts) % kTicksPerSecond, 0) << "marked off a whole second";
            }
        }
        // 60 pictures at 25 a second span 2.4 s, so at least two whole seconds and their marks
        // should appear.
        EXPECT_GE(marks, 2);
        const Decoded clean = run.decoded.get();
        EXPECT_GE(clean.frames, 50);
        EXPECT_EQ(clean.errors, "");
    }
}

} // namespace
} // namespace simcam
