// GetRGB reads the current picture through the member, packed or planar.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "platform/com/dispatch_call.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::com;

constexpr DISPID kGetRgb = 0x00FF001E;

class MediaViewerPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewerEnvironment environment;
        environment.makeClient = [this] { return client = MediaClient::create(0); };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
    }
    void TearDown() override { viewer->Release(); }
    int32_t rgb(int32_t x, int32_t y)
    {
        Variant result;
        EXPECT_EQ(callMethod(viewer, kGetRgb, &result, Variant(x), Variant(y)), S_OK);
        return result.lVal;
    }

    MediaClient* client = nullptr;
    MediaViewer* viewer = nullptr;
};

TEST_F(MediaViewerPicture, GetRgbReadsPackedAndPlanarPictures)
{
    EXPECT_EQ(rgb(0, 0), -1) << "no picture yet";

    // 3 x 2 BGR24, rows padded to 12 bytes: pixel (2, 1) is B 0x11, G 0x22, R 0x33.
    std::vector<uint8_t> packed(24, 0);
    packed[12 + 6] = 0x11;
    packed[12 + 7] = 0x22;
    packed[12 + 8] = 0x33;
    client->setCurrentImage(packed.data(), int64_t(packed.size()), 3, 2, 24, kOutputBgr24);
    EXPECT_EQ(rgb(2, 1), 0x332211);
    EXPECT_EQ(rgb(0, 0), 0);
    EXPECT_EQ(rgb(3, 1), -1);
    EXPECT_EQ(rgb(0, -1), -1);

    // 4 x 2 YV12: luma 235 and neutral chroma is white, luma 16 black; V before U in memory.
    const PictureLayout layout = pictureLayout(kOutputYv12, 4, 2);
    std::vector<uint8_t> planar(size_t(layout.totalBytes), 128);
    for (int x = 0; x < 4; ++x) {
        planar[size_t(layout.offset[0] + x)] = x < 2 ? 235 : 16;
        planar[size_t(layout.offset[0] + layout.stride[0] + x)] = 81; // with U 90, V 240: red
    }
    planar[size_t(layout.offset[1] + 1)] = 90;  // U of the right half
    planar[size_t(layout.offset[2] + 1)] = 240; // V of the right half
    client->setCurrentImage(planar.data(), layout.totalBytes, 4, 2, 24, kOutputYv12);
    EXPECT_EQ(rgb(0, 0), 0xFFFFFF);
    const int32_t red = rgb(3, 1);
    EXPECT_GE(red >> 16 & 0xFF, 250);
    EXPECT_LE(red >> 8 & 0xFF, 5);
    EXPECT_LE(red & 0xFF, 5);
}

} // namespace
