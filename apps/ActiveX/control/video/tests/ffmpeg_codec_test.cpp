/*
 * Checks FFMPEGCodec end to end with pictures from a test encoder. A key frame of a known picture
 * is encoded, the codec is opened by numeric id and decodes it, and convert writes the result into
 * caller buffers in each renderer format; sampled pixels are then compared with the source colours
 * within a tolerance. Every CodecTest runs once per kCodecs row, which pairs the id passed to open
 * with the encoder that makes the input. The calls always come in the same order: open, decode
 * until it reports a picture, pictureBytes to size a buffer, then convert into it. keepPicture
 * hands out a picture that must stay valid after the codec is gone.
 */
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/ffmpeg_codec.h"
#include "apps/ActiveX/control/video/tests/test_video_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using video_test::BgraPicture;
using video_test::Colour;
using video_test::TestVideoEncoder;
using Status = FFMPEGCodec::DecodeStatus;

namespace {

// One parameter set: the label for the instantiated test, the id passed to FFMPEGCodec::open, the
// test encoder's name, and the picture size it encodes at.
struct CodecCase {
    const char* name;
    int32_t codecId;
    const char* encoder;
    int width;
    int height;
};

const CodecCase kCodecs[] = {
    {"Mpeg4", 1, "mpeg4", 320, 240},
    {"Mjpeg", 2, "mjpeg", 320, 240},
    {"H263", 3, "h263p", 352, 288},
    {"H264", 4, "libx264", 320, 240},
};

// Colours that tell the byte order apart and show a wrong colour range (the dark and light
// greys move by more than the tolerance when full range is read as video range).
const Colour kBlockColours[12] = {
    {0, 0, 255},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255}, {0, 0, 0},    {128, 128, 128},
    {0, 255, 255}, {255, 255, 0}, {255, 0, 255}, {0, 128, 255},   {20, 20, 20}, {230, 230, 230},
};
// Twelve blocks in a 4 x 3 grid, one for each entry of kBlockColours.
constexpr int kBlockColumns = 4;
constexpr int kBlockRows = 3;

// Fills the grid left to right, then top to bottom, so block 5 lands at column 1, row 1. Sizes
// come from integer division: 80 x 80 blocks at 320 x 240, and 88 x 96 at 352 x 288.
BgraPicture blockPicture(int width, int height)
{
    BgraPicture picture(width, height);
    const int blockWidth = width / kBlockColumns;
    const int blockHeight = height / kBlockRows;
    for (int block = 0; block < 12; ++block)
        picture.fillRect(block % kBlockColumns * blockWidth, block / kBlockColumns * blockHeight, blockWidth,
                         blockHeight, kBlockColours[block]);
    return picture;
}

// Sizes the buffer from pictureBytes and expects convert to report exactly that many bytes. A
// mismatch fails the test, but the buffer is still returned.
std::vector<uint8_t> convertPicture(FFMPEGCodec& codec, int32_t format)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(codec.pictureBytes(format)));
    EXPECT_EQ(codec.convert(buffer.data(), static_cast<int64_t>(buffer.size()), format),
              static_cast<int64_t>(buffer.size()));
    return buffer;
}

// Labels the scoped trace, so a failing block can be told apart by its colour.
std::string describe(const Colour& c)
{
    return "B" + std::to_string(c.b) + " G" + std::to_string(c.g) + " R" + std::to_string(c.r);
}

class CodecTest : public testing::TestWithParam<CodecCase> {
protected:
    // A key frame of the block picture, decoded.
    void decodeBlocks(FFMPEGCodec& codec)
    {
        const CodecCase& c = GetParam();
        auto encoder = TestVideoEncoder::open(c.encoder, c.width, c.height);
        ASSERT_NE(encoder, nullptr) << c.encoder;
        const std::vector<uint8_t> unit = encoder->encode(blockPicture(c.width, c.height), true);
        ASSERT_FALSE(unit.empty());
        // Any id from kCodecs must be accepted; the test stops here if one is refused.
        ASSERT_TRUE(codec.open(c.codecId));
        // One key frame must be enough for a picture, since no further input is fed.
        ASSERT_EQ(codec.decode(unit.data(), static_cast<int32_t>(unit.size())), Status::Picture);
    }
};

TEST_P(CodecTest, DecodesPicturesIntoEveryRendererFormat)
{
    const CodecCase& c = GetParam();
    FFMPEGCodec codec;
    decodeBlocks(codec);
    ASSERT_EQ(codec.getWidth(), c.width);
    ASSERT_EQ(codec.getHeight(), c.height);

    // Every format is converted from the same decoded picture, and convertPicture checks each size
    // against pictureBytes.
    const std::vector<uint8_t> bgr = convertPicture(codec, kOutputBgr24);
    const std::vector<uint8_t> bgra = convertPicture(codec, kOutputBgra32);
    const std::vector<uint8_t> yv12 = convertPicture(codec, kOutputYv12);
    const std::vector<uint8_t> i420 = convertPicture(codec, kOutputI420);
    // BGRA rows carry no padding, and both planar formats take 12 bits per pixel: at 320 x 240
    // that is 307200 and 115200 bytes.
    EXPECT_EQ(bgra.size(), static_cast<size_t>(c.width * c.height * 4));
    EXPECT_EQ(yv12.size(), static_cast<size_t>(c.width * c.height * 3 / 2));
    const PictureLayout yv12Layout = pictureLayout(kOutputYv12, c.width, c.height);
    const PictureLayout i420Layout = pictureLayout(kOutputI420, c.width, c.height);

    const int blockWidth = c.width / kBlockColumns;
    const int blockHeight = c.height / kBlockRows;
    for (int block = 0; block < 12; ++block) {
        const Colour expected = kBlockColours[block];
        SCOPED_TRACE(describe(expected));
        // Samples the centre of each block, away from its edges. For example, block 6 at 320 x 240
        // is read at (200, 120).
        const int x = block % kBlockColumns * blockWidth + blockWidth / 2;
        const int y = block / kBlockColumns * blockHeight + blockHeight / 2;
        // BGR24 rows are addressed with packedRowStride, which can pad a row. BGRA rows are
        // exactly width * 4 bytes.
        const uint8_t* packed[2] = {&bgr[static_cast<size_t>(y) * packedRowStride(c.width, 3) + x * 3],
                                    &bgra[(static_cast<size_t>(y) * c.width + x) * 4]};
        for (const uint8_t* pixel : packed) {
            // Bytes are in blue, green, red order; the tolerance of 10 allows for lossy coding.
            EXPECT_NEAR(pixel[0], expected.b, 10);
            EXPECT_NEAR(pixel[1], expected.g, 10);
            EXPECT_NEAR(pixel[2], expected.r, 10);
        }
        // Expected planar values are the video-range conversion of the source colour.
        const video_test::Yuv yuv = video_test::videoRangeYuv(expected);
        // Chroma is halved in both directions. The index is computed once from YV12's chroma
        // stride and reused for I420's planes.
        const size_t chroma = static_cast<size_t>(y / 2) * yv12Layout.stride[1] + x / 2;
        for (const auto& [buffer, layout] : {std::pair{&yv12, &yv12Layout}, std::pair{&i420, &i420Layout}}) {
            // Luma is read at width stride in both layouts, and chroma at each layout's own plane
            // offsets. A swapped plane order in either format therefore shows up as U and V
            // exchanged.
            EXPECT_NEAR((*buffer)[static_cast<size_t>(y) * c.width + x], yuv.y, 8);
            EXPECT_NEAR((*buffer)[layout->offset[1] + chroma], yuv.u, 8);
            EXPECT_NEAR((*buffer)[layout->offset[2] + chroma], yuv.v, 8);
        }
    }
}

TEST_P(CodecTest, SolidRedShowsThePlaneOrderOfYv12AndI420)
{
    const CodecCase& c = GetParam();
    auto encoder = TestVideoEncoder::open(c.encoder, c.width, c.height);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> unit = encoder->encode(BgraPicture(c.width, c.height, {0, 0, 255}), true);
    FFMPEGCodec codec;
    ASSERT_TRUE(codec.open(c.codecId));
    ASSERT_EQ(codec.decode(unit.data(), static_cast<int32_t>(unit.size())), Status::Picture);

    // With even sizes, each chroma plane holds a quarter of the luma samples: 76800 and 19200 at
    // 320 x 240.
    const size_t luma = static_cast<size_t>(c.width) * c.height;
    const size_t chroma = luma / 4;
    // Y 81, U 90, V 240 for red in video range.
    const std::vector<uint8_t> yv12 = convertPicture(codec, kOutputYv12);
    // luma / 2 + width / 2 is the centre pixel of the luma plane. chroma / 2 is the start of a
    // chroma plane's middle row; any sample would do in a solid picture.
    EXPECT_NEAR(yv12[luma / 2 + c.width / 2], 81, 4);
    EXPECT_NEAR(yv12[luma + chroma / 2], 240, 4) << "V plane second";
    EXPECT_NEAR(yv12[luma + chroma + chroma / 2], 90, 4) << "U plane third";
    // I420 keeps U before V, so the same two offsets read 90, then 240.
    const std::vector<uint8_t> i420 = convertPicture(codec, kOutputI420);
    EXPECT_NEAR(i420[luma + chroma / 2], 90, 4);
    EXPECT_NEAR(i420[luma + chroma + chroma / 2], 240, 4);
}

TEST_P(CodecTest, TruncatedAndRandomInputGivesNoCrashAndTheNextKeyFrameDecodes)
{
    const CodecCase& c = GetParam();
    auto encoder = TestVideoEncoder::open(c.encoder, c.width, c.height);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> key = encoder->encode(blockPicture(c.width, c.height), true);
    FFMPEGCodec codec;
    ASSERT_TRUE(codec.open(c.codecId));
    // Large enough for a BGRA picture at the stream's size, so every convert in the loops below
    // has room.
    std::vector<uint8_t> buffer(static_cast<size_t>(c.width) * c.height * 4);

    // A fixed seed makes a failing round repeat.
    std::mt19937 random(7);
    // Feeds prefixes of the key frame, from one byte to one byte short of the whole. Each is
    // followed by a convert that may or may not find a picture.
    for (size_t length : {size_t{1}, size_t{4}, size_t{17}, key.size() / 3, key.size() / 2, key.size() - 1}) {
        codec.decode(key.data(), static_cast<int32_t>(length));
        codec.convert(buffer.data(), static_cast<int64_t>(buffer.size()), kOutputBgra32);
    }
    for (int round = 0; round < 40; ++round) {
        // Between 1 and 4000 random bytes.
        std::vector<uint8_t> noise(1 + random() % 4000);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        if (round % 2 == 0) // noise behind a valid start: the decoder gets further in
            std::copy(key.begin(), key.begin() + std::min(key.size(), noise.size()) / 2, noise.begin());
        codec.decode(noise.data(), static_cast<int32_t>(noise.size()));
        codec.convert(buffer.data(), static_cast<int64_t>(buffer.size()), kOutputBgra32);
    }
    // After all of that, the next complete key frame must still decode, and at the original size.
    EXPECT_EQ(codec.decode(key.data(), static_cast<int32_t>(key.size())), Status::Picture);
    EXPECT_EQ(codec.getWidth(), c.width);
    EXPECT_GT(codec.convert(buffer.data(), static_cast<int64_t>(buffer.size()), kOutputBgra32), 0);
}

// Names each instance after its case, such as
// Codecs/CodecTest.SolidRedShowsThePlaneOrderOfYv12AndI420/H264.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FFMPEGCodecTest, FullRangeMotionJpegComesOutInVideoRangeAsYuvAndFullRangeAsRgb)
{
    // Grey levels 0, 64, 128, 192 and 255 in full range.
    BgraPicture picture(160, 32);
    // Five grey bars, each 32 pixels wide, across a 160 x 32 picture.
    const uint8_t levels[5] = {0, 64, 128, 192, 255};
    for (int i = 0; i < 5; ++i)
        picture.fillRect(i * 32, 0, 32, 32, {levels[i], levels[i], levels[i]});
    auto encoder = TestVideoEncoder::open("mjpeg", 160, 32);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> unit = encoder->encode(picture, true);
    FFMPEGCodec codec;
    // Id 2 is the mjpeg row of kCodecs.
    ASSERT_TRUE(codec.open(2));
    ASSERT_EQ(codec.decode(unit.data(), static_cast<int32_t>(unit.size())), Status::Picture);
    const std::vector<uint8_t> yv12 = convertPicture(codec, kOutputYv12);
    const std::vector<uint8_t> bgr = convertPicture(codec, kOutputBgr24);
    for (int i = 0; i < 5; ++i) {
        const int x = i * 32 + 16;
        // Luma must be mapped into video range: level 128 expects 16 + 128 * 219 / 255, about
        // 125.9. The green byte of BGR, in contrast, keeps the full-range level.
        EXPECT_NEAR(yv12[16 * 160 + x], 16 + levels[i] * 219.0 / 255, 3) << int(levels[i]);
        EXPECT_NEAR(bgr[16 * packedRowStride(160, 3) + x * 3 + 1], levels[i], 3) << int(levels[i]);
    }
}

TEST(FFMPEGCodecTest, OddSizesUseTheSharedRowStrideAndRoundedUpChroma)
{
    constexpr int kWidth = 33, kHeight = 17;
    auto encoder = TestVideoEncoder::open("mjpeg", kWidth, kHeight);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> unit = encoder->encode(BgraPicture(kWidth, kHeight, {0, 0, 255}), true);
    FFMPEGCodec codec;
    ASSERT_TRUE(codec.open(2));
    ASSERT_EQ(codec.decode(unit.data(), static_cast<int32_t>(unit.size())), Status::Picture);

    EXPECT_EQ(codec.pictureBytes(kOutputBgr24), 100 * kHeight); // 99 bytes padded to 100
    EXPECT_EQ(codec.pictureBytes(kOutputBgra32), kWidth * kHeight * 4);
    // Chroma planes round up, giving 17 x 9 samples each at 33 x 17.
    EXPECT_EQ(codec.pictureBytes(kOutputYv12), kWidth * kHeight + 2 * 17 * 9);
    // YUYV rounds the width up to 34 pixels of two bytes each, 68 bytes per row.
    EXPECT_EQ(codec.pictureBytes(kOutputYuyv), 68 * kHeight);
    // Rows read at the shared stride start and end on a red pixel (a skew would rotate bytes).
    const std::vector<uint8_t> bgr = convertPicture(codec, kOutputBgr24);
    for (int y = 0; y < kHeight; ++y) {
        for (int x : {0, kWidth - 1}) {
            // Rows are read at 100 bytes, and column 32 ends at byte 98. A wrong stride would
            // shift later rows, so their end pixels would no longer be red.
            const uint8_t* pixel = &bgr[static_cast<size_t>(y) * 100 + x * 3];
            EXPECT_LT(pixel[0], 30) << x << "," << y;
            EXPECT_GT(pixel[2], 220) << x << "," << y;
        }
    }
    const std::vector<uint8_t> yv12 = convertPicture(codec, kOutputYv12);
    // Index of the last sample of the second plane, which in YV12 is V.
    EXPECT_GT(yv12[kWidth * kHeight + 17 * 9 - 1], 180) << "last V sample (U would be near 90)";
}

TEST(FFMPEGCodecTest, ALargerPictureMidStreamIsNeverWrittenIntoTheSmallerBuffer)
{
    // MJPEG and H.264 each switch from 176 x 144 to 640 x 480 on one open codec.
    for (const auto& [encoderName, codecId] : {std::pair{"mjpeg", 2}, std::pair{"libx264", 4}}) {
        SCOPED_TRACE(encoderName);
        auto small = TestVideoEncoder::open(encoderName, 176, 144);
        auto large = TestVideoEncoder::open(encoderName, 640, 480);
        ASSERT_TRUE(small && large);
        FFMPEGCodec codec;
        ASSERT_TRUE(codec.open(codecId));
        const std::vector<uint8_t> first = small->encode(blockPicture(176, 144), true);
        ASSERT_EQ(codec.decode(first.data(), static_cast<int32_t>(first.size())), Status::Picture);
        const int64_t smallBytes = codec.pictureBytes(kOutputBgra32);
        constexpr uint8_t kGuard = 0xa5;
        // 64 guard bytes after the small picture catch any write past the size passed to convert.
        std::vector<uint8_t> buffer(static_cast<size_t>(smallBytes) + 64, kGuard);
        ASSERT_EQ(codec.convert(buffer.data(), smallBytes, kOutputBgra32), smallBytes);

        const std::vector<uint8_t> second = large->encode(blockPicture(640, 480), true);
        ASSERT_EQ(codec.decode(second.data(), static_cast<int32_t>(second.size())), Status::Picture);
        EXPECT_EQ(codec.getWidth(), 640);
        EXPECT_EQ(codec.getHeight(), 480);
        // Once the picture is larger than the size given, convert must return 0 and leave the
        // guard bytes as they were.
        EXPECT_EQ(codec.convert(buffer.data(), smallBytes, kOutputBgra32), 0);
        for (size_t i = static_cast<size_t>(smallBytes); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kGuard) << i;

        // After resizing from the new pictureBytes, the same call gets the full 640 * 480 * 4 =
        // 1228800 bytes.
        buffer.assign(static_cast<size_t>(codec.pictureBytes(kOutputBgra32)), 0);
        EXPECT_EQ(codec.convert(buffer.data(), static_cast<int64_t>(buffer.size()), kOutputBgra32),
                  640 * 480 * 4);
    }
}

// Annex B units of an access unit, split at their start codes.
std::vector<std::vector<uint8_t>> splitNalUnits(const std::vector<uint8_t>& unit)
{
    // Records the position just after each 00 00 01. This also matches the last three bytes of a
    // four-byte start code.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Each unit ends where the next start code begins. Trailing zeros are trimmed, which drops
        // the extra leading zero of a four-byte start code, along with any zero bytes that end a
        // payload.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
        while (end > starts[k] && unit[end - 1] == 0)
            --end;
        // Every unit is written out behind a four-byte start code, so its header byte sits at
        // index 4.
        std::vector<uint8_t> nal{0, 0, 0, 1};
        nal.insert(nal.end(), unit.begin() + static_cast<ptrdiff_t>(starts[k]),
                   unit.begin() + static_cast<ptrdiff_t>(end));
        units.push_back(std::move(nal));
    }
    return units;
}

TEST(FFMPEGCodecTest, ParameterSetsAloneGiveNoPictureButNotAnError)
{
    auto encoder = TestVideoEncoder::open("libx264", 320, 240);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> key = encoder->encode(blockPicture(320, 240), true);
    std::vector<uint8_t> parameterSets;
    std::vector<uint8_t> slices;
    for (const std::vector<uint8_t>& nal : splitNalUnits(key)) {
        // The low five bits of the header give the H.264 unit type: 7 and 8 are sequence and
        // picture parameter sets, and 6 is SEI.
        const int type = nal[4] & 0x1f;
        std::vector<uint8_t>& target = type == 7 || type == 8 ? parameterSets : slices;
        if (type != 6) // leave the encoder's SEI out
            target.insert(target.end(), nal.begin(), nal.end());
    }
    ASSERT_FALSE(parameterSets.empty());
    FFMPEGCodec codec;
    ASSERT_TRUE(codec.open(4));
    // Parameter sets alone must give NoPicture rather than Error.
    EXPECT_EQ(codec.decode(parameterSets.data(), static_cast<int32_t>(parameterSets.size())),
              Status::NoPicture);
    EXPECT_EQ(codec.convert(slices.data(), 1 << 20, kOutputBgra32), 0) << "no picture to convert";
    // The slices then decode using the parameter sets the codec already took in.
    EXPECT_EQ(codec.decode(slices.data(), static_cast<int32_t>(slices.size())), Status::Picture);
}

// The current image keeps the decoder's picture by reference: later pictures, and the decoder's
// end, leave it as it was, and it lays out as the picture did.
TEST(FFMPEGCodecTest, AKeptPictureOutlivesTheNextPicturesAndTheDecoder)
{
    auto encoder = TestVideoEncoder::open("libx264", 320, 240);
    ASSERT_TRUE(encoder);
    auto codec = std::make_unique<FFMPEGCodec>();
    ASSERT_TRUE(codec->open(4));
    const std::vector<uint8_t> first = encoder->encode(blockPicture(320, 240), true);
    ASSERT_EQ(codec->decode(first.data(), static_cast<int32_t>(first.size())), Status::Picture);
    // Taken right after the first picture; expected is that same picture converted by the codec at
    // this moment.
    const std::shared_ptr<const StillPicture> kept = codec->keepPicture();
    ASSERT_TRUE(kept);
    const std::vector<uint8_t> expected = convertPicture(*codec, kOutputYv12);
    for (int frame = 0; frame < 5; ++frame) {
        // Five red pictures follow, with frame 2 a key frame, so the codec's current picture
        // changes several times.
        const std::vector<uint8_t> next = encoder->encode(BgraPicture(320, 240, {0, 0, 255}), frame == 2);
        ASSERT_EQ(codec->decode(next.data(), static_cast<int32_t>(next.size())), Status::Picture);
    }
    // Destroys the codec before the kept picture is read.
    codec.reset();
    ASSERT_EQ(kept->bytes(kOutputYv12), static_cast<int64_t>(expected.size()));
    std::vector<uint8_t> copied(expected.size());
    // With one byte too few, copyTo returns false.
    EXPECT_FALSE(kept->copyTo(copied.data(), static_cast<int64_t>(copied.size()) - 1, kOutputYv12));
    ASSERT_TRUE(kept->copyTo(copied.data(), static_cast<int64_t>(copied.size()), kOutputYv12));
    EXPECT_EQ(copied, expected);
    // BGR24 still uses packedRowStride: 960 bytes for 320 pixels, times 240 rows.
    EXPECT_EQ(kept->bytes(kOutputBgr24), packedRowStride(320, 3) * 240);
}

TEST(FFMPEGCodecTest, RefusesUnknownCodecsEmptyInputAndUseWhileClosed)
{
    FFMPEGCodec codec;
    // 0, 5 and -1 fall outside the ids 1 to 4 used above, and each must be refused.
    for (int32_t id : {0, 5, -1})
        EXPECT_FALSE(codec.open(id)) << id;
    EXPECT_FALSE(codec.isOpen());
    const uint8_t byte = 0;
    // decode on a codec that is not open reports Error.
    EXPECT_EQ(codec.decode(&byte, 1), Status::Error);

    ASSERT_TRUE(codec.open(4));
    // Zero length and a null pointer are both errors, even on an open codec.
    EXPECT_EQ(codec.decode(&byte, 0), Status::Error);
    EXPECT_EQ(codec.decode(nullptr, 10), Status::Error);
    // No picture has been decoded yet, so the width reads 0.
    EXPECT_EQ(codec.getWidth(), 0);
    EXPECT_TRUE(codec.close());
    // close also succeeds on a codec that is already closed.
    EXPECT_TRUE(codec.close());
}

} // namespace
