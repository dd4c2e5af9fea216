#include "tools/simcam/camera.h"
#include "tools/simcam/packetizers.h"
#include "tools/simcam/video_damage.h"

#include <gtest/gtest.h>

namespace simcam {
namespace {

// A damaged picture still leaves the camera as its codec's packets, with the bytes a decoder needs to
// take it for a picture (start code, picture header, JPEG tables) whole: otherwise the damage would be a
// lost picture instead.
TEST(SimcamVideoDamageTest, EachDamageKeepsThePicturesHeaderAndIsSentAsPackets)
{
    // The start code and the unit or picture header; a JPEG picture's tables are proved whole by its
    // packetizer, which sends nothing without them.
    constexpr size_t kHeader = 4;
    for (const VideoCodec codec : {VideoCodec::H264, VideoCodec::Mpeg4, VideoCodec::H263, VideoCodec::Jpeg}) {
        CameraConfig config;
        config.video = codec;
        config.width = 160;
        config.height = 120;
        std::string error;
        const auto source = VideoSource::open(config, error);
        ASSERT_TRUE(source) << error;
        const auto picture = source->pictureAt(0, 0, false);
        ASSERT_TRUE(picture && picture->key);
        const std::vector<uint8_t> original(picture->data.begin(), picture->data.end());
        for (const VideoDamage kind : {VideoDamage::FlipBytes, VideoDamage::Truncate, VideoDamage::Garbage}) {
            VideoDamager damager(codec);
            damager.request(kind);
            const VideoDamager::Outcome sent = damager.apply(original, false, 41);
            SCOPED_TRACE(std::to_string(int(codec)) + " damage " + std::to_string(int(kind)));
            EXPECT_FALSE(sent.lost);
            EXPECT_EQ(damager.lastDamagedFrame(), 41);
            ASSERT_GT(sent.picture.size(), kHeader);
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + kHeader, sent.picture.begin()));
            EXPECT_FALSE(
                std::equal(original.begin(), original.end(), sent.picture.begin(), sent.picture.end()));
            size_t packets = 0;
            makeVideoPacketizer(codec, source->headers())
                ->packetize(sent.picture, false, [&](std::span<const uint8_t>, bool) { ++packets; });
            EXPECT_GT(packets, 0u);
            // Done once: the next picture goes out whole.
            const VideoDamager::Outcome next = damager.apply(original, false, 42);
            EXPECT_TRUE(
                std::equal(original.begin(), original.end(), next.picture.begin(), next.picture.end()));
        }
    }
}

TEST(SimcamVideoDamageTest, ALostKeyFrameIsTheNextKeyPicture)
{
    VideoDamager damager(VideoCodec::H264);
    const std::vector<uint8_t> picture = {0, 0, 0, 1, 0x41, 1, 2, 3};
    damager.request(VideoDamage::LoseKeyFrame);
    EXPECT_FALSE(damager.apply(picture, false, 7).lost);
    EXPECT_EQ(damager.lastDamagedFrame(), -1);
    EXPECT_TRUE(damager.apply(picture, true, 8).lost);
    EXPECT_EQ(damager.lastDamagedFrame(), 8);
    EXPECT_FALSE(damager.apply(picture, true, 9).lost);
}

} // namespace
} // namespace simcam
