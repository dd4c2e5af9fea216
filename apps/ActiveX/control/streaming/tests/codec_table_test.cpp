#include "apps/ActiveX/control/streaming/codec_table.h"
#include "libs/rtsp/sdp.h"
#include "tools/simcam/camera.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns nullopt when Camera::create refuses the configuration; the error text is dropped, and
// callers catch the empty result with ASSERT_TRUE.
std::optional<rtsp::SdpDescription>
simcamSdp(simcam::VideoCodec video, std::optional<simcam::AudioCodec> audio, int g722Bitrate = 64000)
{
    simcam::CameraConfig config;
    config.path = "cam";
    config.video = video;
    config.audio = audio;
    config.g722Bitrate = g722Bitrate;
    // Events are on, so each SDP also carries an "event" section;
    // SimcamEventStreamIsReceivedWithASmallBuffer depends on this.
    config.events = true;
    config.width = 176;
    config.height = 144;
    std::string error;
    auto camera = simcam::Camera::create(config, simcam::wallClockUs(), error);
    if (!camera)
        return std::nullopt;
    return rtsp::parseSdp(camera->sdp("127.0.0.1"));
}

// Returns the first section whose medium matches, or nullptr when there is none; the pointer
// refers into sdp and is only valid while sdp lives.
const rtsp::SdpMedia* findMedium(const rtsp::SdpDescription& sdp, const std::string& medium)
{
    for (const rtsp::SdpMedia& media : sdp.media)
        if (media.medium == medium)
            return &media;
    return nullptr;
}

struct VideoRow {
    simcam::VideoCodec codec;
    int32_t id;
};

// g722Bitrate only sets the three G.722 rows apart, and ulaw is 1 only for the PCMU row.
struct AudioRow {
    simcam::AudioCodec codec;
    int g722Bitrate;
    int32_t id;
    int32_t ulaw;
};

TEST(CodecTableTest, SimcamVideoStreamsMapToTheirIds)
{
    const VideoRow rows[] = {
        {simcam::VideoCodec::Mpeg4, kVideoMpeg4},
        {simcam::VideoCodec::Jpeg, kVideoMjpeg},
        {simcam::VideoCodec::H264, kVideoH264},
        {simcam::VideoCodec::H263, kVideoH263},
    };
    for (const VideoRow& row : rows) {
        auto sdp = simcamSdp(row.codec, std::nullopt);
        ASSERT_TRUE(sdp);
        const rtsp::SdpMedia* video = findMedium(*sdp, "video");
        ASSERT_NE(video, nullptr);
        SCOPED_TRACE(video->codecName);
        auto choice = chooseCodec(*video);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->kind, StreamKind::Video);
        EXPECT_EQ(choice->codecId, row.id);
        // Every video codec gets the same 2,000,000-byte receive buffer and a u-law flag of 0.
        EXPECT_EQ(choice->receiveBufferBytes, 2000000);
        EXPECT_EQ(choice->ulaw, 0);
    }
}

TEST(CodecTableTest, SimcamAudioStreamsMapToTheirIds)
{
    // The three G.722 rows differ only in bitrate and expect three different ids, so the bitrate
    // has to reach the SDP that chooseCodec reads.
    const AudioRow rows[] = {
        {simcam::AudioCodec::L16, 64000, kAudioL16, 0},
        {simcam::AudioCodec::Pcma, 64000, kAudioPcma, 0},
        {simcam::AudioCodec::Pcmu, 64000, kAudioPcmu, 1},
        {simcam::AudioCodec::G726_24, 64000, kAudioG726_24, 0},
        {simcam::AudioCodec::G726_32, 64000, kAudioG726_32, 0},
        {simcam::AudioCodec::G722, 64000, kAudioG722_64, 0},
        {simcam::AudioCodec::G722, 56000, kAudioG722_56, 0},
        {simcam::AudioCodec::G722, 48000, kAudioG722_48, 0},
    };
    for (const AudioRow& row : rows) {
        // A camera always has video, so JPEG video is paired with each audio codec under test.
        auto sdp = simcamSdp(simcam::VideoCodec::Jpeg, row.codec, row.g722Bitrate);
        ASSERT_TRUE(sdp);
        const rtsp::SdpMedia* audio = findMedium(*sdp, "audio");
        ASSERT_NE(audio, nullptr);
        SCOPED_TRACE(audio->codecName + " " + std::to_string(row.g722Bitrate));
        auto choice = chooseCodec(*audio);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->kind, StreamKind::Audio);
        EXPECT_EQ(choice->codecId, row.id);
        // Every audio codec gets a 100,000-byte receive buffer.
        EXPECT_EQ(choice->receiveBufferBytes, 100000);
        EXPECT_EQ(choice->ulaw, row.ulaw);
    }
}

TEST(CodecTableTest, SimcamEventStreamIsReceivedWithASmallBuffer)
{
    auto sdp = simcamSdp(simcam::VideoCodec::Jpeg, std::nullopt);
    ASSERT_TRUE(sdp);
    const rtsp::SdpMedia* event = findMedium(*sdp, "event");
    ASSERT_NE(event, nullptr);
    auto choice = chooseCodec(*event);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->kind, StreamKind::Event);
    // An event stream gets an 8,192-byte buffer.
    EXPECT_EQ(choice->receiveBufferBytes, 8192);
}

TEST(CodecTableTest, OtherNamesAndMediaAreIgnored)
{
    struct Row {
        const char* medium;
        const char* codec;
        bool used;
    };
    // The names must match exactly: lowercase "h264" and "H263-2000" are refused, H264 under
    // "audio" and JPEG under "application" are refused, and AMR, EVET under "event" and G722 with
    // no bitrate are used.
    const Row rows[] = {
        {"video", "H263-2000", false}, {"video", "h264", false},       {"audio", "H264", false},
        {"text", "EVET", false},       {"audio", "AMR", true},         {"event", "EVET", true},
        {"audio", "G722", true},       {"application", "JPEG", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.medium) + " " + row.codec);
        rtsp::SdpMedia media;
        media.medium = row.medium;
        media.codecName = row.codec;
        EXPECT_EQ(chooseCodec(media).has_value(), row.used);
    }
    // The table checks only whether a choice exists, so AMR's id is checked separately here.
    rtsp::SdpMedia amr;
    amr.medium = "audio";
    amr.codecName = "AMR";
    EXPECT_EQ(chooseCodec(amr)->codecId, kAudioAmr);
}

} // namespace
