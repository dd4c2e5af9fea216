/*
 * Draws frame counters into TestPicture's luma plane at three widths and checks that
 * readFrameCounter reads each back modulo one million. A flat plane of value 16 must yield no
 * counter at all.
 */
#include "tools/simcam/test_picture.h"

#include <gtest/gtest.h>

namespace simcam {
namespace {

TEST(SimcamTestPictureTest, TheFrameCounterReadsBackAtEveryTextScale)
{
    for (const int width : {176, 320, 640}) {
        SCOPED_TRACE(width);
        TestPicture picture(width, width * 3 / 4);
        const auto luma = [&](int x, int y) { return int{picture.plane(0)[y * picture.stride(0) + x]}; };
        for (const int64_t counter : {0, 7, 123456, 1000042}) {
            picture.draw(counter, 86399999);
            EXPECT_EQ(TestPicture::readFrameCounter(width, luma), counter % 1000000);
        }
        EXPECT_EQ(TestPicture::readFrameCounter(width, [](int, int) { return 16; }), std::nullopt);
    }
}

} // namespace
} // namespace simcam
